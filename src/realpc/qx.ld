/* QX.EXE: a 32-byte MZ header without relocations, the code at CS:0, and the data segment
   (read-only data, data, the zeroed part and the stack) at DS:0 right after the code,
   DS = SS = CS + the code's paragraphs. The start-up's own code and texts come last, after the
   stack, so that what stays resident ends with the stack. Linked as ELF (so that unused
   sections can be collected) and then copied out as the bare file. */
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
    SHORT(0)                                /* minimum extra paragraphs */
    SHORT(1)                                /* maximum: not 0, which would load it high with all memory */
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
    EXCLUDE_FILE(*dos_main.cpp.o) *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;

  /* The zeroed part is in the file, so that the start-up can follow it. */
  .data 0 : AT(HEADER_BYTES + SIZEOF(.text)) {
    EXCLUDE_FILE(*dos_main.cpp.o) *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += STACK_BYTES;
    __stack_top = .;
    __bss_end = .;
    LONG(0)                                 /* keeps the zeroed part in the file */
    . = ALIGN(16);
  }
  __bss_bytes = __bss_end - __bss_start;
  /* Paragraphs from the process header to the end of the stack: what stays resident. */
  __image_paragraphs = 0x10 + __code_paragraphs + (__bss_end + 15) / 16;

  /* The start-up: its code in the code segment, its texts in the data segment. */
  .startup_text (SIZEOF(.text) + SIZEOF(.data)) : AT(HEADER_BYTES + SIZEOF(.text) + SIZEOF(.data)) {
    *dos_main.cpp.o(.text .text.*)
  }
  .startup_data (SIZEOF(.data) + SIZEOF(.startup_text)) : AT(HEADER_BYTES + SIZEOF(.text) + SIZEOF(.data) + SIZEOF(.startup_text)) {
    *dos_main.cpp.o(.rodata .rodata.*)
    LONG(0)
  }
  __file_bytes = HEADER_BYTES + SIZEOF(.text) + SIZEOF(.data) + SIZEOF(.startup_text) + SIZEOF(.startup_data);

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
