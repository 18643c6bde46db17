/* QX.EXE's resident unit: one segment, the PSP's, for code, data and stack (DOS loads the unit
   at PSP:0100h). The code slots come first, then the kernel's records (the zero-filled object
   `kernel_records`, sized by the real PC's image layout), then the code, the data and the
   kernel stack. Copied out as a bare file for mz.asm. */
ENTRY(resident_slots)

STACK_BYTES = 0x0600;

SECTIONS
{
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
  }
  __resident_end = .;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
