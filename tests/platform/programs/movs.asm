; Block moves as a program's copies use them, each checked against what a 386 leaves: the bytes
; moved, and SI, DI and CX after the move. Ends with return code 0 when every case held, else
; the number of the first case that did not; prints MOVES HELD when all did.
        org 100h
        cld
        push cs
        pop es
        ; 1: REP MOVSB, 100 bytes, apart
        mov byte [case], 1
        call fill_source
        mov si, source
        mov di, target
        mov cx, 100
        rep movsb
        mov bx, 100
        call check_target
        cmp si, source + 100
        jne failed
        cmp di, target + 100
        jne failed
        jcxz .c2
        jmp failed
.c2:    ; 2: REP MOVSW with a CS: override, 50 words
        mov byte [case], 2
        call clear_target
        mov si, source
        mov di, target
        mov cx, 50
        cs rep movsw
        mov bx, 100
        call check_target
        cmp di, target + 100
        jne failed
        ; 3: REP MOVSD, 25 doublewords
        mov byte [case], 3
        call clear_target
        mov si, source
        mov di, target
        mov cx, 25
        rep movsd
        mov bx, 100
        call check_target
        cmp si, source + 100
        jne failed
        ; 4: REP MOVSB into its own source one byte on: the first byte repeats
        mov byte [case], 4
        call fill_source
        mov si, source
        mov di, source + 1
        mov cx, 99
        rep movsb
        mov si, source
        mov cx, 100
.c4:    lodsb
        cmp al, 1
        jne failed
        loop .c4
        ; 5: REP MOVSW into its own source one byte on: each word read after the last write
        mov byte [case], 5
        call fill_source
        mov si, source
        mov di, source + 1
        mov cx, 3
        rep movsw
        mov si, source
        mov di, expect5
        mov cx, 7
        repe cmpsb
        jne failed
        ; 6: CX 0 moves nothing
        mov byte [case], 6
        call clear_target
        mov si, source
        mov di, target
        xor cx, cx
        rep movsb
        cmp di, target
        jne failed
        cmp byte [target], 0
        jne failed
        ; 7: with DF set the move goes down
        mov byte [case], 7
        call fill_source
        call clear_target
        mov si, source + 99
        mov di, target + 99
        mov cx, 100
        std
        rep movsb
        cld
        mov bx, 100
        call check_target
        cmp di, target - 1
        jne failed
        mov dx, held
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
failed: mov al, [case]
        mov ah, 4Ch
        int 21h

; source[i] = i + 1 for 100 bytes
fill_source:
        mov di, source
        mov al, 1
        mov cx, 100
.f:     stosb
        inc al
        loop .f
        ret
clear_target:
        mov di, target
        xor al, al
        mov cx, 100
.z:     stosb
        loop .z
        ret
; target[i] = i + 1 for BX bytes, else to failed; SI and CX kept
check_target:
        push si
        push cx
        mov si, target
        mov al, 1
        mov cx, bx
.k:     cmp [si], al
        jne .bad
        inc si
        inc al
        loop .k
        pop cx
        pop si
        ret
.bad:   add sp, 6               ; the kept SI and CX and the return address
        jmp failed

held    db 'MOVES HELD', 13, 10, '$'
case    db 0
expect5 db 1, 1, 2, 2, 4, 4, 6
source  times 100 db 0
target  times 100 db 0
