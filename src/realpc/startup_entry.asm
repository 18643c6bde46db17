; The start of the program's start-up image: far-called from the program unit as an interrupt is
; (it returns with IRET), with ES:DI at the hand-over block in the caller's data segment. It
; runs on a stack of its own in its own data segment and returns on the caller's stack.

bits 16
cpu 386

extern realpc_startup_main    ; void realpc_startup_main(std::uint32_t segment, std::uint32_t offset)
extern kernel_data
extern __code_paragraphs, __stack_top, __bss_start, __bss_bytes

global start

section .text.start progbits alloc exec
start:
    mov [cs:caller_sp], sp
    mov [cs:caller_ss], ss
    mov [cs:block_offset], di
    mov [cs:block_segment], es
    mov ax, cs
    add ax, __code_paragraphs
    cli
    mov ss, ax
    mov sp, __stack_top
    sti
    mov ds, ax
    mov es, ax
    mov [cs:kernel_data], ax
    cld
    xor al, al
    mov di, __bss_start
    mov cx, __bss_bytes
    rep stosb
    movzx esp, sp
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
