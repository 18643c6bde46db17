; Hooks the timer interrupt (INT 08h) with a handler that counts and jumps on to the old one, then
; waits until five ticks have come, puts the vector back and ends with 4Ch, the count as the
; return code. It waits with HLT, or, with S as its command tail, in a loop that never halts.
        org 100h
%include "timer_hook.inc"
        hook_timer tick
        mov bl, [82h]               ; the tail's first letter after its blank
        sti
idle:   cmp bl, 'S'
        je .check
        hlt
.check: cmp word [count], 5
        jb idle
        unhook_timer
        mov al, [count]
        mov ah, 4Ch
        int 21h

tick:   inc word [cs:count]
        jmp far [cs:old]

old     dd 0
count   dw 0
