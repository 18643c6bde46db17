; A DOS executable's file: a 32-byte MZ header without relocations, then the load module, which
; DOS puts right after the process header: the resident unit when there is one (assembled with
; RESIDENT = its file), then the program unit (PROGRAM), whose first byte is its start, and
; the program's start-up image when there is one (STARTUP), which the program unit calls. The
; header's stack is a temporary one after the load module; the start-up sets the real one.

bits 16

HEADER_BYTES        equ 32
STACK_PARAGRAPHS    equ 0x20

header:
    dw 0x5A4D                   ; "MZ"
    dw file_bytes % 512         ; bytes in the last page
    dw (file_bytes + 511) / 512 ; pages
    dw 0                        ; relocations
    dw HEADER_BYTES / 16        ; header paragraphs
    dw STACK_PARAGRAPHS         ; minimum extra paragraphs
    dw STACK_PARAGRAPHS         ; maximum: not 0, which would load it high with all memory
    dw load_paragraphs          ; SS, relative to the load segment
    dw STACK_PARAGRAPHS * 16    ; SP
    dw 0                        ; checksum
    dw 0                        ; IP
    dw resident_paragraphs      ; CS
    dw 0x1C                     ; relocation table
    dw 0                        ; overlay
    dd 0

load_module:
%ifdef RESIDENT
    incbin RESIDENT
%endif
    align 16, db 0
program_unit:
    incbin PROGRAM
    align 16, db 0
%ifdef STARTUP
    incbin STARTUP              ; right above the program unit's data segment
    align 16, db 0
%endif
file_end:

file_bytes          equ file_end - header
load_paragraphs     equ (file_end - load_module) / 16
resident_paragraphs equ (program_unit - load_module) / 16
