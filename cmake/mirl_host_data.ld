/* Keeps the host's writable data apart from the module's, inside the image:
 * for processors whose code reaches data only near it (the console's MIPS,
 * with its small-data pointer).
 *
 * Every executable that contains a module also holds the console on a PC,
 * the command, test harnesses and the run-time libraries linked into it.
 * Their data and zero-filled data (mirl_host_inputs.ld) are gathered here,
 * ahead of the module's own data, between __mirl_host_data_start and
 * __mirl_host_data_end. The console's memory gate starts after that end, so
 * no console address the engine, a block transfer or a service is given
 * can reach a host object.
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
INSERT BEFORE .data;
