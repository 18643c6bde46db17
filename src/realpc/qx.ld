/* QX.EXE: a 32-byte MZ header without relocations, the code at CS:0, and the data segment
   (read-only data, data, then the zeroed part and the stack) at DS:0 right after the code,
   DS = SS = CS + the code's paragraphs. Linked as ELF (so that unused sections can be
   collected) and then copied out as the bare file. */
ENTRY(start)

STACK_BYTES = 0x0600;
HEADER_BYTES = 0x20;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)                           /* "MZ" */
    SHORT(__file_bytes % 512)               /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)       /* pages */
    SHORT(0)                                /* relocations */
    SHORT(HEADER_BYTES / 16)                /* header paragraphs */
    SHORT(__extra_paragraphs)               /* minimum extra paragraphs */
    SHORT(__extra_paragraphs)               /* maximum extra paragraphs */
    SHORT(__code_paragraphs)                /* SS, relative to the load segment */
    SHORT(__stack_top)                      /* SP */
    SHORT(0)                                /* checksum */
    SHORT(start)                            /* IP */
    SHORT(0)                                /* CS */
    SHORT(0x1C)                             /* relocation table */
    SHORT(0)                                /* overlay */
    LONG(0)
  }

  .text 0 : AT(HEADER_BYTES) {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;

  .data 0 : AT(HEADER_BYTES + SIZEOF(.text)) {
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  __file_bytes = HEADER_BYTES + SIZEOF(.text) + SIZEOF(.data);

  .bss ALIGN(SIZEOF(.data), 16) (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += STACK_BYTES;
    __stack_top = .;
    __bss_end = .;
  }
  __bss_bytes = __bss_end - __bss_start;
  __extra_paragraphs = (__bss_end - SIZEOF(.data) + 15) / 16;
  /* Paragraphs from the process header to the end of the stack: what stays resident. */
  __image_paragraphs = 0x10 + __code_paragraphs + (__bss_end + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
