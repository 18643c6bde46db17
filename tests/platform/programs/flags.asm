; Tells the processor by FLAGS bits 12-15, as programs check for a 386: prints which it found
; and ends with return code 0 for a 386 or later, 1 for an 8086 or a 286. PUSHFD must then
; push NT as POPFD left it, in the low word of the pushed doubleword.
        org 100h
        pushf
        pop ax
        or ax, 0F000h
        push ax
        popf
        pushf
        pop ax
        test ax, 0F000h
        jz older                ; all clear: a 286
        cmp ax, 0F000h
        jae older               ; all set: an 8086
        pushfd
        pop eax
        or eax, 4000h           ; NT
        push eax
        popfd
        pushfd
        pop ebx
        test ebx, 4000h
        jz older
        mov dx, found386
        mov ax, 4C00h
        jmp tell
older:  mov dx, found286
        mov ax, 4C01h
tell:   push ax
        mov ah, 09h
        int 21h
        pop ax
        int 21h
found386 db '386 OR LATER', 13, 10, '$'
found286 db '8086 OR 286', 13, 10, '$'
