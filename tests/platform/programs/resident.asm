; Hooks INT 61h with a handler that counts its calls and returns the count in AX, then stays
; resident (31h) with the header and the handler, return code 3.
        org 100h
        jmp install

handler:
        inc word [cs:hits]
        mov ax, [cs:hits]
        iret
hits    dw 0

install:
        mov dx, handler
        mov ax, 2561h
        int 21h
        mov dx, (install - $$ + 100h + 15) / 16
        mov ax, 3103h
        int 21h
