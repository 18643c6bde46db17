; EMSHOG.COM, a tool of the DOSBox tests: takes all but two of the free expanded-memory pages
; and ends without giving them back, so that a program started after it finds too little
; expanded memory for its swap.

bits 16
org 0x100

LEFT_FREE equ 2

start:
    mov ah, 0x42                    ; free pages in BX
    int 0x67
    test ah, ah
    jnz .done
    sub bx, LEFT_FREE
    jbe .done
    mov ah, 0x43                    ; allocate BX pages, never freed
    int 0x67
.done:
    mov ax, 0x4C00
    int 0x21
