; SNAP.COM, a test tool: copies colour text memory exactly, pop-ups included.
;   SNAP     goes resident; from then on F12 copies the 80 x 25 text page and the cursor
;            (4000 bytes of characters and attributes, then column and row) into the next of
;            its slots, without passing the key on.
;   SNAP T   takes a copy as F12 does, at the prompt, then writes DOS's date and time to
;            TIME.TXT ("YYYY-MM-DD HH:MM:SS"): the test knows that the copy is taken once the
;            file is there, and which date and time DOS gives programs at that moment.
;   SNAP W   writes the copies taken so far to SNAP1.SCR, SNAP2.SCR, ... in the current
;            directory and empties the slots.
; F12 works at the prompt and inside another program's pop-up alike, since it is taken in the
; keyboard interrupt; the files are written later, from the prompt. The resident copy answers
; on the multiplex interrupt 2Fh, function DAh, with its segment in ES.
org 0x100
cpu 386

SLOTS      equ 8
PAGE_BYTES equ 4000
SLOT_BYTES equ PAGE_BYTES + 2
SCAN_F12   equ 0x58
MULTIPLEX  equ 0xDA
ANSWER     equ 0x5153

start:
    jmp main
count:     dw 0
old_int9:  dd 0
old_int2f: dd 0

int2f:
    cmp ah, MULTIPLEX
    je .ours
    jmp far [cs:old_int2f]
.ours:
    mov ax, ANSWER
    push cs
    pop es
    iret

int9:
    push ax
    in al, 0x60
    cmp al, SCAN_F12
    je .take
    pop ax
    jmp far [cs:old_int9]
.take:
    push es
    push cs
    pop es
    call take_copy
    pop es
    in al, 0x61                     ; the keyboard acknowledge of a PC/XT; harmless on an AT
    or al, 0x80
    out 0x61, al
    and al, 0x7F
    out 0x61, al
    mov al, 0x20
    out 0x20, al
    pop ax
    iret

; ES = the resident copy: the text page and the cursor into its next free slot, if any.
take_copy:
    push ax
    push cx
    push dx                         ; MUL writes DX
    push si
    push di
    push ds
    cmp word [es:count], SLOTS
    jae .full
    mov ax, SLOT_BYTES
    mul word [es:count]
    add ax, slots
    mov di, ax
    mov ax, 0xB800
    mov ds, ax
    xor si, si
    mov cx, PAGE_BYTES / 2
    cld
    rep movsw
    mov ax, 0x40
    mov ds, ax
    mov ax, [0x50]                  ; page 0 cursor: column, row
    stosw
    inc word [es:count]
.full:
    pop ds
    pop di
    pop si
    pop dx
    pop cx
    pop ax
    ret

; ---- not resident ----
main:
    call command_letter
    push ax
    mov ax, MULTIPLEX << 8
    int 0x2F
    pop bx                          ; BL = the command letter
    cmp ax, ANSWER
    jne .not_resident               ; else ES = the resident copy
    cmp bl, 'W'
    jne .not_write
    call write_copies
    jmp .done
.not_write:
    cmp bl, 'T'
    jne .done
    call take_copy
    call write_time
.done:
    mov ax, 0x4C00
    int 0x21
.not_resident:
    test bl, bl
    jnz .nothing_to_do
    mov ax, 0x3509
    int 0x21
    mov [old_int9], bx
    mov [old_int9 + 2], es
    mov dx, int9
    mov ax, 0x2509
    int 0x21
    mov ax, 0x352F
    int 0x21
    mov [old_int2f], bx
    mov [old_int2f + 2], es
    mov dx, int2f
    mov ax, 0x252F
    int 0x21
    mov dx, banner
    mov ah, 0x09
    int 0x21
    mov dx, (slots - $$ + 0x100 + SLOTS * SLOT_BYTES + 15) / 16
    mov ax, 0x3100
    int 0x21
.nothing_to_do:
    mov dx, not_resident_text
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21

; AL = the first W or T in the command tail (either case), else 0.
command_letter:
    push si
    mov si, 0x81
.next:
    lodsb
    cmp al, 0x0D
    je .none
    and al, 0xDF
    cmp al, 'W'
    je .found
    cmp al, 'T'
    je .found
    jmp .next
.none:
    xor al, al
.found:
    pop si
    ret

; DOS's date and time into TIME.TXT.
write_time:
    push ds
    pop es
    mov ah, 0x2A
    int 0x21                        ; CX = year, DH = month, DL = day
    mov di, time_text
    mov ax, cx
    mov bl, 100
    div bl                          ; AL = the century, AH = the year in it
    push ax
    call two_digits
    pop ax
    mov al, ah
    call two_digits
    inc di
    mov al, dh
    call two_digits
    inc di
    mov al, dl
    call two_digits
    inc di
    mov ah, 0x2C
    int 0x21                        ; CH = hour, CL = minute, DH = second
    mov al, ch
    call two_digits
    inc di
    mov al, cl
    call two_digits
    inc di
    mov al, dh
    call two_digits
    mov dx, time_file
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .failed
    mov bx, ax
    mov dx, time_text
    mov cx, time_text_end - time_text
    mov ah, 0x40
    int 0x21
    mov ah, 0x3E
    int 0x21
.failed:
    ret

; AL (0-99) as two digits at ES:DI; DI after them.
two_digits:
    aam                             ; AH = tens, AL = ones
    add ax, '00'
    xchg al, ah
    stosw
    ret

; ES = the resident copy's segment.
write_copies:
    xor bp, bp
.next:
    cmp bp, [es:count]
    jae .all
    mov ax, bp
    add al, '1'
    mov [file_digit], al
    mov dx, file_name
    xor cx, cx
    mov ah, 0x3C
    int 0x21
    jc .all
    mov bx, ax
    mov ax, SLOT_BYTES
    mul bp
    add ax, slots
    mov dx, ax
    mov cx, SLOT_BYTES
    push ds
    push es
    pop ds
    mov ah, 0x40
    int 0x21
    pop ds
    mov ah, 0x3E
    int 0x21
    inc bp
    jmp .next
.all:
    mov word [es:count], 0
    ret

banner:            db 'SNAP: F12 copies the screen', 13, 10, '$'
not_resident_text: db 'SNAP is not resident', 13, 10, '$'
time_file:         db 'TIME.TXT', 0
time_text:         db '0000-00-00 00:00:00', 13, 10
time_text_end:
file_name:         db 'SNAP'
file_digit:        db '1.SCR', 0

align 16
slots:
