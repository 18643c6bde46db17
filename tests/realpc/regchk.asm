; REGCHK.COM, a tool of the DOSBox tests: a program that keeps 32-bit values in every register
; while resident programs' interrupt handlers run over it. It writes REGRUN.TXT, fills EAX, EBX,
; ECX, EDX, ESI, EDI, EBP, the upper half of ESP, ES, FS and GS with distinct patterns and checks
; them in a tight loop until F11 is pressed (its own keyboard handler, which passes every key on,
; notes F11). A register found changed is counted, the first one noted, and the patterns are
; loaded again. Then it writes REGCHK.TXT:
;   "loops LLLLLLLL changes CCCCCCCC first RRR found VVVVVVVV"
; in hex, RRR the first changed register ("---" when none changed) and VVVVVVVV its value then.
; With H as its command tail ("REGCHK H") it halts after each round of checks, so that a PC
; without a wall clock lets its ticks pass at the next halt rather than after a slice of loops.

bits 16
org 0x100
cpu 386

SCAN_F11 equ 0x57

PATTERN_EAX equ 0x1A2B3C4D
PATTERN_EBX equ 0x2B3C4D5E
PATTERN_ECX equ 0x3C4D5E6F
PATTERN_EDX equ 0x4D5E6F70
PATTERN_ESI equ 0x5E6F7081
PATTERN_EDI equ 0x6F708192
PATTERN_EBP equ 0x708192A3
PATTERN_ESP_HIGH equ 0x8192
PATTERN_ES equ 0x92A3
PATTERN_FS equ 0xA3B4
PATTERN_GS equ 0xB4C5

start:
    cmp byte [0x80], 2              ; a tail of a blank and a letter at least
    jb .hooks
    cmp byte [0x82], 'H'            ; the tail's first letter after its blank
    jne .hooks
    mov byte [halting], 1
.hooks:
    mov ax, 0x3509
    int 0x21
    mov [old_int9], bx
    mov [old_int9 + 2], es
    mov dx, int9
    mov ax, 0x2509
    int 0x21
    mov dx, running_name
    mov si, running_text
    mov cx, running_length
    call write_file

load_patterns:
    mov eax, PATTERN_EAX
    mov ebx, PATTERN_EBX
    mov ecx, PATTERN_ECX
    mov edx, PATTERN_EDX
    mov esi, PATTERN_ESI
    mov edi, PATTERN_EDI
    mov ebp, PATTERN_EBP
    push word PATTERN_ES
    pop es
    push word PATTERN_FS
    pop fs
    push word PATTERN_GS
    pop gs
    mov [esp_seen], esp             ; ESP's upper half; the stack works with SP alone
    mov word [esp_seen + 2], PATTERN_ESP_HIGH
    mov esp, [esp_seen]

; Compares a general register with its pattern; on a difference notes it as register %2.
%macro check_register 2
    cmp %1, PATTERN_%1
    je %%same
    mov [found], %1
    mov byte [which], %2
    jmp changed
%%same:
%endmacro

; The same for a segment register (or ESP's upper half, %1 = ESP_HIGH) through a word in memory.
%macro check_word 2
    cmp word [word_seen], PATTERN_%1
    je %%same
    mov byte [which], %2
    jmp changed
%%same:
%endmacro

check_loop:
    check_register EAX, 0
    check_register EBX, 1
    check_register ECX, 2
    check_register EDX, 3
    check_register ESI, 4
    check_register EDI, 5
    check_register EBP, 6
    mov [esp_seen], esp
    push word [esp_seen + 2]
    pop word [word_seen]
    check_word ESP_HIGH, 7
    mov [word_seen], es
    check_word ES, 8
    mov [word_seen], fs
    check_word FS, 9
    mov [word_seen], gs
    check_word GS, 10
    add dword [loops], 1
    cmp byte [halting], 0
    je .checked
    hlt
.checked:
    cmp byte [stop], 0
    je check_loop
    jmp report

; A register differed: counted, the first noted (for a word check its value is in word_seen).
changed:
    movzx esp, sp
    inc dword [changes]
    cmp dword [changes], 1
    jne load_patterns
    mov al, [which]
    mov [first], al
    cmp al, 7
    jb .general
    movzx eax, word [word_seen]
    mov [first_found], eax
    jmp load_patterns
.general:
    mov eax, [found]
    mov [first_found], eax
    jmp load_patterns

report:
    movzx esp, sp
    push cs
    pop es
    mov dx, [old_int9]
    push ds
    mov ds, [old_int9 + 2]
    mov ax, 0x2509
    int 0x21
    pop ds
.drain:                             ; F11 and whatever else the loop left in the buffer
    mov ah, 0x01
    int 0x16
    jz .drained
    xor ah, ah
    int 0x16
    jmp .drain
.drained:
    mov eax, [loops]
    mov di, loops_digits
    call hex_dword
    mov eax, [changes]
    mov di, changes_digits
    call hex_dword
    cmp dword [changes], 0
    je .write
    movzx si, byte [first]
    imul si, si, 3
    add si, register_names
    mov di, first_name
    mov cx, 3
    cld
    rep movsb
    mov eax, [first_found]
    mov di, found_digits
    call hex_dword
.write:
    mov dx, result_name
    mov si, result_text
    mov cx, result_length
    call write_file
    mov ax, 0x4C00
    int 0x21

; Notes F11 and passes every key on.
int9:
    push ax
    in al, 0x60
    cmp al, SCAN_F11
    jne .pass
    mov byte [cs:stop], 1
.pass:
    pop ax
    jmp far [cs:old_int9]

; EAX as eight hex digits at DI.
hex_dword:
    mov cx, 8
.digit:
    rol eax, 4
    mov bx, ax
    and bx, 0x000F
    mov bl, [hex_digits + bx]
    mov [di], bl
    inc di
    loop .digit
    ret

%include "write_file.inc"

old_int9:     dd 0
stop:         db 0
halting:      db 0
which:        db 0
first:        db 0
loops:        dd 0
changes:      dd 0
found:        dd 0
first_found:  dd 0
esp_seen:     dd 0
word_seen:    dw 0
hex_digits:   db "0123456789ABCDEF"
register_names: db "EAXEBXECXEDXESIEDIEBPESPES FS GS "
running_name: db "REGRUN.TXT", 0
running_text: db "running"
running_length equ $ - running_text
result_name:  db "REGCHK.TXT", 0
result_text:  db "loops "
loops_digits: db "00000000 changes "
changes_digits: db "00000000 first "
first_name:   db "--- found "
found_digits: db "00000000"
result_length equ $ - result_text
