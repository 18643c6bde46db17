; Fills the first 200 cells of the colour text screen with 'X' without waiting for a retrace,
; then ends with 4Ch.
        org 100h
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov ax, 0758h
        mov cx, 200
        cld
        rep stosw
        mov ax, 4C00h
        int 21h
