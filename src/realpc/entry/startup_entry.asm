; The start of the program's start-up image: far-called from the program unit as an interrupt is
; (it returns with IRET), with ES:DI at the hand-over block in the caller's data segment. It
; runs on a stack of its own in its own data segment and returns on the caller's stack.

bits 16
cpu 386

extern realpc_startup_main    ; void realpc_startup_main(std::uint32_t segment, std::uint32_t offset)
%include "own_data_segment.inc"

global start

section .text.start progbits alloc exec
start:
    mov [cs:caller_sp], sp
    mov [cs:caller_ss], ss
    mov [cs:block_offset], di
    mov [cs:block_segment], es
    enter_own_data_segment
    movzx eax, word [cs:block_offset]
    push eax
    movzx eax, word [cs:block_segment]
    push eax
    call dword realpc_startup_main
    cli
    mov ss, [cs:caller_ss]
    mov sp, [cs:caller_sp]
    iret

caller_sp:     dw 0
caller_ss:     dw 0
block_offset:  dw 0
block_segment: dw 0
