; Interrupt entry stubs: each builds a register image on its unit's stack and hands it to the
; compiled dispatcher with its entry number. Assembled once per unit: with RESIDENT for the
; resident unit (code, data and stack segment one, the code slots jump to entry_common), else
; for a program with a data segment of its own (start-up stores it in kernel_data) and
; ENTRY_COUNT stubs of its own.

bits 16
cpu 386

REG_WORDS equ 12
REG_FLAGS equ 22
IRET_FRAME_BYTES equ 6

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

; Each pushes its entry number; the common part runs with IF clear (as every interrupt enters),
; so its scratch words in the data segment cannot be overwritten by a nested entry.
%macro entry_stub 1
entry_%1:
    push word %1
    jmp entry_common
%endmacro

ENTRY_COUNT equ 8               ; Machine::kEntries
%assign i 0
%rep ENTRY_COUNT
    entry_stub i
%assign i i + 1
%endrep
%endif

entry_common:
    push ds
%ifdef RESIDENT
    push cs
    pop ds
%else
    mov ds, [cs:kernel_data]
%endif
    pop word [saved_ds]
    pop word [entry_number]
    mov [saved_ax], ax
    mov [saved_sp], sp          ; the IRET frame
    mov [saved_ss], ss
    mov ax, ds
    cmp ax, [saved_ss]
    je .on_unit_stack           ; nested in this unit's code: stay on its stack
    mov ss, ax
    mov sp, [realpc_stack_free]
.on_unit_stack:
    push word [saved_ss]
    push word [saved_sp]
    sub sp, 2                   ; the image's flags, from the IRET frame below
    push word [saved_ss]
    push es
    push word [saved_ds]
    mov ax, [saved_sp]
    add ax, IRET_FRAME_BYTES
    push ax
    push bp
    push di
    push si
    push dx
    push cx
    push bx
    push word [saved_ax]
    mov bp, sp
    les bx, [saved_sp]
    mov ax, [es:bx + 4]
    mov [bp + REG_FLAGS], ax
    mov ax, ds
    mov es, ax
    cld
    movzx esp, sp
    movzx eax, bp
    push eax
    movzx eax, word [entry_number]
    push eax
    call dword DISPATCH
    add sp, 8
    cli
    mov [leave_flags], ax
    mov bp, sp
    mov ax, [bp + REG_FLAGS]
    mov [result_flags], ax
    cmp word [leave_flags], 0
    jne .registers_back
    les bx, [bp + REG_WORDS * 2]   ; the interrupted SS:SP, at the IRET frame
    mov [es:bx + 4], ax            ; the image's flags become the interrupted code's flags
.registers_back:
    pop word [saved_ax]
    pop bx
    pop cx
    pop dx
    pop si
    pop di
    pop bp
    add sp, 2                   ; SP and SS of the image are not taken back
    pop word [saved_ds]
    pop es
    add sp, 4
    pop word [saved_sp]
    pop word [saved_ss]
    mov ss, [saved_ss]
    mov sp, [saved_sp]
    mov ax, [saved_ax]
    push word [saved_ds]
    cmp word [leave_flags], 0
    jne .leave_flags_on_stack
    pop ds
    iret
.leave_flags_on_stack:          ; RETF: the caller's flags stay, the results are in FLAGS
    push word [result_flags]
    popf
    pop ds
    retf

%ifndef RESIDENT
section .rodata.stubs progbits alloc noexec
realpc_entry_offsets:
%assign i 0
%rep ENTRY_COUNT
    dw entry_ %+ i
%assign i i + 1
%endrep
%endif

section .bss.stubs nobits alloc noexec write
saved_ax:     resw 1
saved_ds:     resw 1
saved_sp:     resw 1            ; saved_sp and saved_ss together, for LES
saved_ss:     resw 1
entry_number: resw 1
leave_flags:  resw 1
result_flags: resw 1
