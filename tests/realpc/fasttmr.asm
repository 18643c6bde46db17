; FASTTMR.COM, a tool of the DOSBox tests: a resident program that runs the timer interrupt 110
; times as often as the BIOS does (the PIT's channel 0 divides by 596 instead of 65536: about
; 2 kHz) and passes every 110th tick on to the handler it found, so the BIOS clock keeps its
; 18.2 ticks a second; the other ticks it acknowledges itself. Handlers hooked in after it run
; at the fast rate, which widens every window in which a tick can catch them.

bits 16
org 0x100
cpu 8086

TICKS_PER_BIOS_TICK equ 110
FAST_DIVISOR equ 596                ; 65536 / 110, rounded
PIT_CONTROL  equ 0x43
PIT_CHANNEL0 equ 0x40
PIT_CHANNEL0_SQUARE_WAVE equ 0x36   ; channel 0, low then high byte, mode 3, binary
PIC_COMMAND  equ 0x20
END_OF_INTERRUPT equ 0x20

start:
    jmp install

old_int8:  dd 0
countdown: dw TICKS_PER_BIOS_TICK

int8:
    dec word [cs:countdown]
    jz .pass_on
    push ax
    mov al, END_OF_INTERRUPT
    out PIC_COMMAND, al
    pop ax
    iret
.pass_on:
    mov word [cs:countdown], TICKS_PER_BIOS_TICK
    jmp far [cs:old_int8]

resident_end:

install:
    mov ax, 0x3508
    int 0x21
    mov [old_int8], bx
    mov [old_int8 + 2], es
    cli
    mov dx, int8
    mov ax, 0x2508
    int 0x21
    mov al, PIT_CHANNEL0_SQUARE_WAVE
    out PIT_CONTROL, al
    mov ax, FAST_DIVISOR
    out PIT_CHANNEL0, al
    mov al, ah
    out PIT_CHANNEL0, al
    sti
    mov dx, banner
    mov ah, 0x09
    int 0x21
    mov dx, (resident_end - $$ + 0x100 + 15) / 16
    mov ax, 0x3100
    int 0x21

banner: db "FASTTMR: the timer runs at 2 kHz", 13, 10, "$"
