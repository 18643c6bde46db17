; Prints a line through INT 21h function 09h and ends with 4Ch, return code 42.
        org 100h
        mov dx, text
        mov ah, 09h
        int 21h
        mov ax, 4C2Ah
        int 21h
text    db 'HELLO FROM A COM FILE', 13, 10, '$'
