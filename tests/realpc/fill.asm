; FILL.COM, a tool of the DOSBox tests: a program whose memory a pop-up's swap exchanges. It
; fills its memory above its code (its own segment below the stack, and the next 128 KB) with a
; pattern that differs from paragraph to paragraph, writes FILLED.TXT, waits for a key (the
; test pops QX up over it meanwhile), then checks every byte and writes FILL.TXT: "intact", or
; "changed at SSSS" with the first paragraph that differs.

bits 16
org 0x100

OWN_FIRST      equ 0x0040           ; paragraphs from the PSP: above this code
OWN_LAST       equ 0x0F00           ; below the stack at the segment's top
BEYOND_FIRST   equ 0x1000
BEYOND_LAST    equ 0x3000
TOP_OF_MEMORY  equ 0x0002           ; in the process header

start:
    mov bx, OWN_FIRST
    mov dx, OWN_LAST
    call fill
    mov bx, BEYOND_FIRST
    call beyond_end
    call fill
    mov dx, filled_name
    mov si, filled_text
    mov cx, filled_length
    call write_file
    xor ah, ah
    int 0x16                        ; wait for a key
    mov bx, OWN_FIRST
    mov dx, OWN_LAST
    call check
    jc .changed
    mov bx, BEYOND_FIRST
    call beyond_end
    call check
    jc .changed
    mov si, intact_text
    mov cx, intact_length
    jmp .report
.changed:
    mov di, changed_segment         ; the paragraph in AX, as four hex digits
    mov cx, 4
.digit:
    rol ax, 4
    mov bx, ax
    and bx, 0x000F
    mov bl, [hex_digits + bx]
    mov [di], bl
    inc di
    loop .digit
    mov si, changed_text
    mov cx, changed_length
.report:
    mov dx, result_name
    call write_file
    mov ax, 0x4C00
    int 0x21

; DX = the last paragraph (from the PSP) of the range above BEYOND_FIRST that DOS gave.
beyond_end:
    mov dx, [TOP_OF_MEMORY]
    mov ax, cs
    sub dx, ax
    cmp dx, BEYOND_LAST
    jbe .done
    mov dx, BEYOND_LAST
.done:
    ret

; Fills paragraphs BX..DX-1 (from the PSP) with their pattern: each paragraph's bytes count up
; by 17 from its segment's low byte.
fill:
    xor bp, bp
    jmp pattern

; Checks paragraphs BX..DX-1: CF and the paragraph's segment in AX at the first difference.
check:
    mov bp, 1
pattern:
    cmp bx, dx
    jae .done
    mov ax, cs
    add ax, bx
    mov es, ax
    xor di, di
    mov cx, 16
.byte:
    test bp, bp
    jnz .compare
    mov [es:di], al
    jmp .next
.compare:
    cmp [es:di], al
    jne .differs
.next:
    add al, 17
    inc di
    loop .byte
    inc bx
    jmp pattern
.done:
    clc
    ret
.differs:
    mov ax, es
    stc
    ret

%include "write_file.inc"

hex_digits:    db "0123456789ABCDEF"
filled_name:   db "FILLED.TXT", 0
result_name:   db "FILL.TXT", 0
filled_text:   db "filled"
filled_length  equ $ - filled_text
intact_text:   db "intact"
intact_length  equ $ - intact_text
changed_text:  db "changed at "
changed_segment: db "0000"
changed_length equ $ - changed_text
