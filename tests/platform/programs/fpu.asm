; Starts with the coprocessor's FNINIT, as a program probing for a 387 does: the machine, which
; has none, stops with a report instead of running on.
        org 100h
        fninit
        mov ax, 4C00h
        int 21h
