; Hooks INT 21h: its handler counts the calls it passes on (PUSHF; CALL FAR to the old handler,
; then RETF 2 to keep DOS's flags) and answers function 99h itself with IRET. Prints a line
; twice through the hook, asks the count, puts the vector back, prints the count as a digit and
; ends with RET (INT 20h at the process header's start).
        org 100h
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, hook
        mov ax, 2521h
        int 21h
        mov dx, text
        mov ah, 09h
        int 21h
        mov dx, text
        mov ah, 09h
        int 21h
        mov ah, 99h
        int 21h
        push ax
        push ds
        lds dx, [old]
        mov ax, 2521h
        int 21h
        pop ds
        pop dx
        add dl, '0'
        mov ah, 02h
        int 21h
        ret

hook:   cmp ah, 99h
        jne .pass
        mov ax, [cs:count]
        iret
.pass:  inc word [cs:count]
        pushf
        call far [cs:old]
        retf 2

old     dd 0
count   dw 0
text    db 'CHAINED', 13, 10, '$'
