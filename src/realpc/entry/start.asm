; A DOS program's start-up (the program unit of QX.EXE, CONCHK.EXE): DOS gives CS:IP = its first
; byte and a temporary stack; DS = ES = the process header. The processor is checked before
; anything else. The data segment, which is also the stack segment, follows the code.

bits 16
cpu 8086

extern realpc_main            ; int realpc_main(std::uint16_t psp)
%include "own_data_segment.inc"
%include "processor_check.inc"

global start

section .text.start progbits alloc exec
start:
    jump_below_386 flags_written_and_read, below_386
cpu 386
    mov bx, es                  ; the process header's segment
    enter_own_data_segment
    movzx ebx, bx
    push ebx
    call dword realpc_main
    mov ah, 0x4C
    int 0x21

cpu 8086
below_386:
    refuse_below_386
