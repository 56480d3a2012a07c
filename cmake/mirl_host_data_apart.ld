/* Keeps the host's writable data out of console memory altogether: for
 * x86-64, whose code reaches data anywhere in the low 2 GiB.
 *
 * Every executable that contains a module also holds the console on a PC,
 * the command, test harnesses and the run-time libraries linked into it.
 * Their data and zero-filled data (mirl_host_inputs.ld), megabytes of it
 * under the sanitizers and libFuzzer, are gathered here, after the module's
 * zero-filled data, between __mirl_host_data_start and __mirl_host_data_end;
 * the image layout places the section at MIRL_HOST_DATA_ADDRESS, above
 * every console address range, so the console's user memory holds the
 * module's code and data only and no console address can reach a host
 * object.
 *
 * Given to the linker with -T, with mirl_imports.ld after it: INSERT adds
 * this to its default layout. */
SECTIONS
{
  .mirl_host_data :
  {
    PROVIDE_HIDDEN(__mirl_host_data_start = .);
    INCLUDE mirl_host_inputs.ld
    . = ALIGN(64);
    PROVIDE_HIDDEN(__mirl_host_data_end = .);
  }
}
INSERT AFTER .bss;
