/* The module's records that the image layout places itself, in console
 * memory, before the module's data. Given to the linker with -T after the
 * host data script: INSERT adds this to its default layout. */
SECTIONS
{
  /* The module's import table: the entries of the services the library
   * imports and of any a module imports itself (MIRL_IMPORT_SERVICE in
   * <mirl/services.h>), gathered from every object between a zero word
   * before and after, as the module information record wants them. It lies
   * in console memory, before the module's data. */
  .mirl_imports : ALIGN(4)
  {
    /* The module's data starts here: what lies before it in the writable
     * segment (the host's offset tables, the host's data kept in the
     * image) is never console memory. */
    PROVIDE_HIDDEN(__mirl_module_data_start = .);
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
