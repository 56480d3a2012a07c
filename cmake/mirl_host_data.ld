/* Keeps the host's writable data apart from the module's.
 *
 * Every executable that contains a module also holds the console on a PC,
 * the command, test harnesses and the run-time libraries linked into it.
 * Their data and zero-filled data (and the copies of shared-library data
 * that a non-PIE executable carries) are gathered here, ahead of the
 * module's own data, between __mirl_host_data_start and
 * __mirl_host_data_end. The console's memory gate starts after that end, so
 * no console address the engine, a block transfer or a service is given
 * can reach a host object. The user partition's pool is a console object:
 * it stays with the module's zero-filled data.
 *
 * Given to the linker with -T: INSERT adds this to its default layout. */
SECTIONS
{
  .mirl_host_data :
  {
    PROVIDE_HIDDEN(__mirl_host_data_start = .);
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
    . = ALIGN(64);
    PROVIDE_HIDDEN(__mirl_host_data_end = .);
  }
  /* The module's import table: the entries of the services the library
   * imports and of any a module imports itself (MIRL_IMPORT_SERVICE in
   * <mirl/services.h>), gathered from every object between a zero word
   * before and after, as the module information record wants them. It
   * follows the host's data, so it lies in console memory. */
  .mirl_imports : ALIGN(4)
  {
    LONG(0)
    PROVIDE_HIDDEN(__mirl_import_start = .);
    KEEP(*(.mirl_import_entries))
    PROVIDE_HIDDEN(__mirl_import_end = .);
    LONG(0)
  }
  /* The offset table is the host's too. Where the layout puts it after the
   * module's data (MIPS), the memory gate leaves this range out. */
  PROVIDE_HIDDEN(__mirl_got_start = ADDR(.got));
  PROVIDE_HIDDEN(__mirl_got_end = ADDR(.got) + SIZEOF(.got));
}
INSERT BEFORE .data;
