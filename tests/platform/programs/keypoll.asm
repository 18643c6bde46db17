; Hooks the keyboard service (INT 16h) with a handler that, asked whether a key waits (AH=01h),
; first halts until an interrupt comes, as a resident program's idle keyboard poll does, then
; goes on to the old one; reads a key through DOS (08h, which polls with 01h while none waits),
; puts the vector back and ends with 4Ch, the key's character as the return code. With N as its
; command tail the handler calls the video service (0Fh) before it halts, as code that does more than poll.
        org 100h
        mov al, [82h]               ; the tail's first letter after its blank
        mov [mode], al
        mov ax, 3516h
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, poll
        mov ax, 2516h
        int 21h
        mov ah, 08h
        int 21h
        push ax
        push ds
        lds dx, [old]
        mov ax, 2516h
        int 21h
        pop ds
        pop ax
        mov ah, 4Ch
        int 21h

poll:   cmp ah, 01h
        jne .on
        cmp byte [cs:mode], 'N'
        jne .halt
        push ax
        push bx
        mov ah, 0Fh
        int 10h
        pop bx
        pop ax
.halt:  sti
        hlt
.on:    jmp far [cs:old]

old     dd 0
mode    db 0
