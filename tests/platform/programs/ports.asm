; Reads the keyboard controller's status port, then a port no device decodes: the first answers
; through the machine's port bus, the second stops the machine with a report.
        org 100h
        in al, 64h
        in al, 0E7h
        mov ax, 4C00h
        int 21h
