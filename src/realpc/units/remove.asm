; REMOVE.COM: the removal request on the kernel interrupt. A resident copy that takes it gives
; back its memory and vectors and ends this process itself after its notice; coming back means
; nobody answered.

bits 16
org 0x100

KERNEL_INTERRUPT equ 0x66
REMOVAL_REQUEST  equ 0xFFFE

    mov ax, 0x3500 | KERNEL_INTERRUPT
    int 0x21
    mov ax, es
    test ax, ax                 ; an empty vector has no handler behind it
    jz .nobody
    mov ax, REMOVAL_REQUEST
    mov bx, REMOVAL_REQUEST
    int KERNEL_INTERRUPT
.nobody:
    push cs
    pop ds
    mov dx, nobody_answered
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C00
    int 0x21

nobody_answered: db "No resident copy answered the removal request.", 13, 10, "$"
