; A DOS program's start-up (the program unit of QX.EXE, CONCHK.EXE): DOS gives CS:IP = its first
; byte and a temporary stack; DS = ES = the process header. The data segment, which is also the
; stack segment, follows the code.

bits 16
cpu 386

extern realpc_main            ; int realpc_main(std::uint16_t psp)
extern kernel_data
extern __code_paragraphs, __stack_top, __bss_start, __bss_bytes

global start

section .text.start progbits alloc exec
start:
    mov bx, es                  ; the process header's segment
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
    movzx ebx, bx
    push ebx
    call dword realpc_main
    mov ah, 0x4C
    int 0x21
