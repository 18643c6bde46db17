; Hooks the keyboard interrupt (INT 09h) with a handler that reads port 60h and jumps on to the
; old one, which reads it again, then reads two keys with INT 16h and ends with 4Ch, the second
; key's scan code as the return code: the keys typed reach the BIOS through the hook whole.
        org 100h
        mov ax, 3509h
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, key
        mov ax, 2509h
        int 21h
        xor ah, ah
        int 16h
        xor ah, ah
        int 16h
        mov al, ah
        mov ah, 4Ch
        int 21h

key:    push ax
        in al, 60h
        pop ax
        jmp far [cs:old]

old     dd 0
