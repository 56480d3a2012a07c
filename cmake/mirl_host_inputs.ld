/* The host's writable data: the input sections of the console on a PC, the
 * command, test harnesses and the run-time libraries linked into an
 * executable that contains a module, and the copies of shared-library data
 * that a non-PIE executable carries. Included into the host data section by
 * mirl_host_data.ld and mirl_host_data_apart.ld. The user partition's pool
 * is a console object: it stays with the module's zero-filled data. */
    *(.dynbss)
    EXCLUDE_FILE(*libmirl_emulator.a:user_pool.cpp.o) *libmirl_emulator.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libmirl_command.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libmirl_app_options.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libmirl_window.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libmirl_test_support.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libgtest*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libgmock*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libbenchmark*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libclang_rt*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libgcc*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libstdc++*.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libatomic.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libc.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libm.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libpthread.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *libdl.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *librt.a:*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON .scommon)
    *crt1.o(.data .data.* .bss .bss.*)
    *crti.o(.data .data.* .bss .bss.*)
    *crtn.o(.data .data.* .bss .bss.*)
    *crtbegin*.o(.data .data.* .bss .bss.*)
    *crtend*.o(.data .data.* .bss .bss.*)
