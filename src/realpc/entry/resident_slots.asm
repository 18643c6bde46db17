; The resident unit's code slots, at PSP:0100h, one of 8 bytes per kernel entry in the kernel's
; entry order: the vectors the kernel sets point here. A slot whose handler does work pushes its
; entry number and goes to the entry stubs; a slot that only passes an interrupt on jumps
; through the previous handler kept in the kernel state record, so nothing of the kernel stays
; on the stack of a call that may never come back (a program ending, DOS starting another).
; A slot whose handler passes the interrupt on before its own work (the timer, DOS idle) calls
; the previous handler first, as the interrupt reached the slot, and then goes to the entry
; stubs: the handler behind it does only the work after the chain, and a tick costs no call out
; with a register image.
; resident_unit.cpp checks these numbers against the kernel's headers.

bits 16
cpu 386

STATE    equ 0x0180             ; layout::kState
PREVIOUS equ STATE + 0x00A0     ; KernelStateLayout::previous, a far pointer per Hooked slot

extern entry_common
extern __resident_ems_paragraphs
global resident_slots

section .slots progbits alloc exec align=8

%macro handled 1
    push word %1
    jmp near entry_common
    align 8, db 0xCC
%endmacro

%macro passed_on 1
    jmp far [cs:PREVIOUS + 4 * %1]
    align 8, db 0xCC
%endmacro

; The previous handler sees the interrupted code's registers and stack, and returns with IF clear
; as the interrupt left it (the flags pushed are those the INT left).
%macro passed_on_then_handled 2
    jmp near passed_on_then_handled_%1
    align 8, db 0xCC
[section .text.passed_on_then_handled progbits alloc exec]
passed_on_then_handled_%1:
    pushf
    call far [cs:PREVIOUS + 4 * %2]
    push word %1
    jmp near entry_common
__SECT__
%endmacro

resident_slots:
    passed_on_then_handled 0, 0 ; timer: Hooked::Timer
    handled 1                   ; keyboard
    handled 2                   ; disk
    handled 3                   ; absolute read
    handled 4                   ; absolute write
    passed_on_then_handled 5, 5 ; idle: Hooked::Idle
    passed_on 6                 ; terminate: Hooked::Terminate
    passed_on 7                 ; print screen: Hooked::PrintScreen
    passed_on 8                 ; DOS while asleep: Hooked::Dos
    handled 9                   ; keyboard service
    passed_on 10                ; system services: Hooked::System
    handled 11                  ; kernel interrupt
    handled 12                  ; Ctrl-Break
    handled 13                  ; critical error
    handled 14                  ; DOS filter
    retf                        ; the null mouse handler, far-called by the mouse driver
    times 5 db 0xCC
; What stays resident with expanded memory, in paragraphs from the PSP: the unit without its
; disk part (resident.ld), in the last slot's last word (layout::kResidentEmsParagraphsWord).
    dw __resident_ems_paragraphs
