; Interrupt entry stubs: each builds a register image on its unit's stack and hands it to the
; compiled dispatcher with its entry number. Assembled once per unit: with RESIDENT for the
; resident unit (code, data and stack segment one, the code slots jump to entry_common), else
; for a program with a data segment of its own (start-up stores it in kernel_data) and
; ENTRY_COUNT stubs of its own.
;
; Every entry through which our code runs while other code is interrupted comes through
; entry_common. The compiled code is 386 code (calls.asm): it may change the upper halves of EAX,
; ECX and EDX (free across calls in its ABI) and of EBX, ESI, EDI, EBP (it saves them as 32-bit
; values, but the image hands back only the low halves), FS (loaded for every far access), GS,
; ESP's upper half (cleared for its 32-bit addressing) and the direction flag (cleared). The
; interrupted program may be 386 code keeping 32-bit values in any of them, so entry_common
; saves all eight general registers in full, ESP's upper half, DS, ES, FS, GS and the flags, and
; takes them all back on the way out, with only the image's 16-bit results put into the low
; halves. Nothing is kept in fixed words: an entry nested in another (the handlers enable
; interrupts) finds its own state on the stack, so any entry may nest at any instruction.

bits 16
cpu 386

%include "regs.inc"
IMAGE_BYTES equ REG_WORDS * 2

FLAG_TRAP_AND_INTERRUPT equ 0x0300

; What entry_common keeps on the interrupted stack, from the SP it leaves there: EBX, EAX, DS,
; the entry number the slot pushed, then the interrupt's frame. On the way out the DS word holds
; the flags to leave with and the entry number's word the DS to leave with.
ON_EBX    equ 0
ON_EAX    equ 4
ON_DS     equ 8
ON_ENTRY  equ 10
ON_FRAME  equ 12                ; IP, CS, flags
ON_FLAGS  equ ON_FRAME + 4
ON_BYTES  equ ON_FRAME + 6      ; the interrupted code's SP lies this far above

; The entry's frame on the unit's stack, from BP = the register image: then PUSHAD's registers,
; ES, GS, FS and the interrupted stack as ESP (all 32 bits) and SS, for LSS.
SAVED_EDI equ IMAGE_BYTES
SAVED_ESI equ SAVED_EDI + 4
SAVED_EBP equ SAVED_EDI + 8
SAVED_EDX equ SAVED_EDI + 20
SAVED_ECX equ SAVED_EDI + 24
SAVED_ES  equ SAVED_EDI + 32
INTERRUPTED_ESP equ SAVED_ES + 6
INTERRUPTED_SS  equ INTERRUPTED_ESP + 4

extern realpc_stack_free
%ifdef RESIDENT
extern resident_dispatch
%define DISPATCH resident_dispatch
%else
extern realpc_dispatch          ; int realpc_dispatch(unsigned entry, Regs* r): nonzero leaves flags
%define DISPATCH realpc_dispatch
global realpc_entry_offsets, kernel_data
%endif
global entry_common

section .text.stubs progbits alloc exec

%ifndef RESIDENT
; The data segment, for the entry stubs before they have set DS.
kernel_data: dw 0

%macro entry_stub 1
entry_%1:
    push word %1
    jmp entry_common
%endmacro

%assign i 0
%rep ENTRY_COUNT
    entry_stub i
%assign i i + 1
%endrep
%endif

; DS = AX = this unit's data segment.
%macro load_unit_data_segment 0
%ifdef RESIDENT
    mov ax, cs
%else
    mov ax, [cs:kernel_data]
%endif
    mov ds, ax
%endmacro

; Everything back from the entry's frame and the interrupted stack, then %1 (IRET or RETF).
%macro leave_entry 1
    popad
    pop es
    pop gs
    pop fs
    lss esp, [esp]              ; the interrupted stack, ESP's upper half included
    pop ebx
    pop eax
    popf
    pop ds
    %1
%endmacro

entry_common:
    push ds
    push eax
    push ebx
    load_unit_data_segment
    mov bx, ss
    cmp ax, bx
    mov eax, esp
    je .on_unit_stack           ; nested in this unit's code: stay on its stack
    push ds
    pop ss                      ; the next instruction runs before any interrupt
    mov sp, [realpc_stack_free]
.on_unit_stack:
    movzx esp, sp
    push bx                     ; the interrupted SS
    push eax                    ; and ESP
    push fs
    push gs
    push es
    pushad
    mov fs, bx
    mov bx, ax                  ; FS:BX = what this entry keeps on the interrupted stack
    ; The register image, pushed from its last word down: CX, DX, SI, DI, BP and ES are still the
    ; interrupted code's, AX, BX, DS and the flags lie on its stack.
    push word [fs:bx + ON_FLAGS]
    push fs                     ; SS
    push es
    push word [fs:bx + ON_DS]
    lea ax, [bx + ON_BYTES]
    push ax                     ; SP
    push bp
    push di
    push si
    push dx
    push cx
    push word [fs:bx + ON_EBX]
    push word [fs:bx + ON_EAX]
    mov bp, sp
    movzx eax, word [fs:bx + ON_ENTRY]
    push ds
    pop es
    cld
    movzx edx, bp               ; the dispatcher takes the entry in EAX and the image in EDX
    call dword DISPATCH
    cli
    ; BP (the image) and BX (the offset of what is kept on the interrupted stack) are callee-saved
    ; in the compiled code's ABI, a context switch included; FS is not.
    mov fs, [bp + INTERRUPTED_SS]
    ; The image's 16-bit results, popped in its order into the low halves of what goes back.
    pop word [fs:bx + ON_EAX]
    pop word [fs:bx + ON_EBX]
    pop word [bp + SAVED_ECX]
    pop word [bp + SAVED_EDX]
    pop word [bp + SAVED_ESI]
    pop word [bp + SAVED_EDI]
    pop word [bp + SAVED_EBP]
    add sp, 2                   ; SP: the interrupted code's stays
    pop word [fs:bx + ON_ENTRY] ; DS
    pop word [bp + SAVED_ES]
    pop cx                      ; SS: the interrupted code's stays
    pop cx                      ; the flags
    test ax, ax
    jnz .leave_flags_on_stack
    mov [fs:bx + ON_FLAGS], cx     ; the image's flags become the interrupted code's flags
    and cx, ~FLAG_TRAP_AND_INTERRUPT
    mov [fs:bx + ON_DS], cx
    leave_entry iret
.leave_flags_on_stack:          ; RETF: the caller's flags stay, the results are in FLAGS
    mov [fs:bx + ON_DS], cx
    leave_entry retf

%ifndef RESIDENT
section .rodata.stubs progbits alloc noexec
realpc_entry_offsets:
%assign i 0
%rep ENTRY_COUNT
    dw entry_ %+ i
%assign i i + 1
%endrep
%endif
