; Hooks the timer interrupt (INT 08h) with a handler that notes CX and jumps on to the old one,
; then runs 200 INC CX in a row from CX = 0 with interrupts on, puts the vector back and ends
; with 4Ch, the CX the first interrupt saw as the return code (0FFh when none came): how many of
; the INCs had run when it came.
        org 100h
%include "timer_hook.inc"
        hook_timer tick
        xor cx, cx
        sti
        times 200 inc cx
        unhook_timer
        mov al, [seen]
        mov ah, 4Ch
        int 21h

tick:   cmp byte [cs:seen], 0FFh
        jne .on
        mov [cs:seen], cl
.on:    jmp far [cs:old]

old     dd 0
seen    db 0FFh
