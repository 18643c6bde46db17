/* A DOS program unit (QX.EXE's program unit, CONCHK.EXE): the code at CS:0 with the start-up
   first, and the data segment (read-only data, data, the zeroed part, then the interrupt entries'
   stack and the program's stack) at DS:0 right after it, DS = SS = CS + the code's paragraphs.
   Copied out as a bare file for mz.asm. */
ENTRY(start)

ENTRY_STACK_BYTES = 0x0200;
STACK_BYTES = 0x0800;

SECTIONS
{
  .text 0 : AT(0) {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;

  /* The zeroed part is in the file, so that the program's data segment is all in its image. */
  .data 0 : AT(SIZEOF(.text)) {
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
    . = ALIGN(16);
    . += ENTRY_STACK_BYTES;
    __entry_stack_top = .;
    . += STACK_BYTES;
    __stack_top = .;
    LONG(0)
    . = ALIGN(16);
  }
  __bss_bytes = __bss_end - __bss_start;
  __data_paragraphs = SIZEOF(.data) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
