; An MZ executable whose data segment is reached through a relocated segment number: without the
; loader's fix-up DS would point at the vector table. Ends with 4Ch, return code 7.
header:
        db 'MZ'
        dw file_end % 512           ; bytes in the last page
        dw (file_end + 511) / 512   ; pages
        dw 1                        ; relocations
        dw 2                        ; header paragraphs
        dw 40h                      ; least memory beyond the image, in paragraphs
        dw 0FFFFh                   ; most memory
        dw 3                        ; SS, relative to the load segment
        dw 100h                     ; SP
        dw 0                        ; checksum
        dw 0                        ; IP
        dw 1                        ; CS, relative to the load segment
        dw 1Ch                      ; relocation table
        dw 0                        ; overlay
        dw fixup - code + 1, 1      ; the word after MOV AX's opcode, in the code segment
        times 32 - ($ - header) db 0
module:
data    db 'RELOCATED', 13, 10, '$'
        times 16 - ($ - module) db 0
code:
fixup:  mov ax, 0                   ; the data segment, relative: 0
        mov ds, ax
        mov dx, data - module
        mov ah, 09h
        int 21h
        mov ax, 4C07h
        int 21h
        times 48 - ($ - module) db 0
file_end equ $ - header
