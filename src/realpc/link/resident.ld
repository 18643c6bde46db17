/* QX.EXE's resident unit: one segment, the PSP's, for code, data and stack (DOS loads the unit
   at PSP:0100h). The code slots come first, then the kernel's records (the zero-filled object
   `kernel_records`, sized by the real PC's image layout), then the code, the data and the
   kernel stack. Copied out as a bare file for mz.asm. */
ENTRY(resident_slots)

STACK_BYTES = 0x0600;

SECTIONS
{
  /* The transfer of the swap files and its DOS calls come last: with expanded memory the unit
     ends before them. Listed first so that the resident part's patterns below do not take them;
     placed after it by address. */
  .disk_part __resident_ems_end : AT(__resident_ems_end - 0x100) {
    *(.text.*disk_transfer* .text.*bringing_back* .text.*mark_on* .text.*mark_off*
      .text.*dos_create* .text.*dos_open_read* .text.*dos_read* .text.*dos_write* .text.*dos_close*
      .text.*dos_delete* .text.*dos_transfer*)
    . = ALIGN(16);
  }
  __resident_end = .;

  .resident 0x100 : AT(0) {
    *(.slots)
    ASSERT(ABSOLUTE(.) == 0x180, "the code slots must end where the kernel state record begins");
    KEEP(*(.records))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += STACK_BYTES;
    __entry_stack_top = .;
    LONG(0)                                 /* keeps the stack in the file */
    . = ALIGN(16);
    __resident_ems_end = ABSOLUTE(.);
  }
  /* What stays resident with expanded memory, in paragraphs from the PSP (resident_slots.asm
     keeps the figure for the program unit). */
  __resident_ems_paragraphs = (__resident_ems_end + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
