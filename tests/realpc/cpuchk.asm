; CPUCHK.COM, a tool of the DOSBox tests: the processor check of our DOS programs with the
; processor's FLAGS behaviour as it is, or as an older processor's.
;   CPUCHK        the check as QX.EXE makes it
;   CPUCHK 8086   FLAGS bits 12-15 read back all set, as an 8086 keeps them
;   CPUCHK 286    FLAGS bits 12-15 read back all clear, as a 286 in real mode keeps them
; Below a 386 it refuses as QX.EXE does (the message, exit code 1); else it prints "386 or later".

bits 16
org 0x100
cpu 8086

%include "processor_check.inc"

COMMAND_TAIL equ 0x82           ; after the length and the blank

%macro as_an_8086 0
    flags_written_and_read
    or ax, 0xF000
%endmacro

%macro as_a_286 0
    flags_written_and_read
    and ax, 0x0FFF
%endmacro

start:
    mov al, [COMMAND_TAIL]
    cmp al, '8'
    je .as_an_8086
    cmp al, '2'
    je .as_a_286
    jump_below_386 flags_written_and_read, below_386
    jmp passed
.as_an_8086:
    jump_below_386 as_an_8086, below_386
    jmp passed
.as_a_286:
    jump_below_386 as_a_286, below_386
passed:
    mov dx, passed_text
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

below_386:
    refuse_below_386

passed_text: db "386 or later", 13, 10, "$"
