; The DOS executable's start-up and the real PC's entry points: the start from DOS into the
; compiled code, far calls and interrupts out of it with a register image, and interrupt entry
; stubs that build a register image on the kernel stack and hand it to the compiled dispatcher.
;
; The compiled code is 16-bit code with 32-bit operands: it is called with a 32-bit near call,
; returns with a 32-bit near return, and expects DS = ES = SS, the upper half of ESP clear and
; the direction flag clear.
;
; Register image layout (platform::Regs): ax bx cx dx si di bp sp ds es ss flags, a word each.

bits 16
cpu 386

REG_AX    equ 0
REG_BX    equ 2
REG_CX    equ 4
REG_DX    equ 6
REG_SI    equ 8
REG_DI    equ 10
REG_BP    equ 12
REG_SP    equ 14
REG_DS    equ 16
REG_ES    equ 18
REG_SS    equ 20
REG_FLAGS equ 22
REG_WORDS equ 12

FLAG_TRAP_AND_INTERRUPT equ 0x0300
FLAG_INTERRUPT          equ 0x0200
IRET_FRAME_BYTES        equ 6

extern realpc_main            ; int realpc_main(std::uint16_t psp)
extern realpc_dispatch        ; int realpc_dispatch(unsigned entry, Regs* r): nonzero leaves flags
extern __bss_start, __bss_bytes, __stack_top

global start
global realpc_call
global realpc_entry_offsets

; ---- start-up: DOS gives CS:IP and SS:SP from the header, DS = ES = the process header ----
section .text.start progbits alloc exec
start:
    mov ax, ss
    mov ds, ax
    mov [cs:kernel_data], ax
    mov bx, es                  ; the process header's segment
    mov es, ax
    cld
    xor al, al
    mov di, __bss_start
    mov cx, __bss_bytes
    rep stosb
    movzx esp, sp
    movzx ebx, bx
    push ebx
    call dword realpc_main
    mov ah, 0x4C
    int 0x21

; The data segment, for the entry stubs before they have set DS.
kernel_data: dw 0

section .text

; ---- void realpc_call(segment, offset, Regs* r, as_interrupt) ----
realpc_call:
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    push ds
    mov bx, [bp + 16]           ; the register image
    push bx
    ; the frame an INT leaves: the image's flags with the caller's IF, CS, IP of .back
    pushf
    pop dx
    and dx, FLAG_INTERRUPT
    mov ax, [bx + REG_FLAGS]
    and ax, ~FLAG_TRAP_AND_INTERRUPT
    or ax, dx
    push ax
    push cs
    push word .back
    push word [bp + 8]          ; the target, for RETF
    push word [bp + 12]
    cmp byte [bp + 20], 0
    je .registers
    cli
.registers:
    mov ax, [bx + REG_AX]
    mov cx, [bx + REG_CX]
    mov dx, [bx + REG_DX]
    mov si, [bx + REG_SI]
    mov di, [bx + REG_DI]
    mov bp, [bx + REG_BP]
    mov es, [bx + REG_ES]
    push word [bx + REG_DS]
    push word [bx + REG_BX]
    pop bx
    pop ds
    retf
.back:
    pushf
    push bp
    mov bp, sp                  ; [bp] the callee's BP, [bp+2] its flags, [bp+4] the image
    push ds
    push bx
    mov bx, ss
    mov ds, bx
    mov bx, [bp + 4]
    mov [bx + REG_AX], ax
    pop word [bx + REG_BX]
    mov [bx + REG_CX], cx
    mov [bx + REG_DX], dx
    mov [bx + REG_SI], si
    mov [bx + REG_DI], di
    pop word [bx + REG_DS]
    mov [bx + REG_ES], es
    pop word [bx + REG_BP]
    pop word [bx + REG_FLAGS]
    add sp, 2
    pop ds
    push ds
    pop es
    cld
    pop edi
    pop esi
    pop ebx
    pop ebp
    o32 ret

; ---- interrupt entry stubs ----
; In sections of their own, so that a program that hooks nothing leaves them out.
section .text.stubs progbits alloc exec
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

entry_common:
    push ds
    mov ds, [cs:kernel_data]
    pop word [saved_ds]
    pop word [entry_number]
    mov [saved_ax], ax
    mov [saved_sp], sp          ; the IRET frame
    mov [saved_ss], ss
    mov ax, ss
    cmp ax, [cs:kernel_data]
    je .on_kernel_stack         ; nested in a handler or a pop-up: stay on the kernel stack
    mov ax, ds
    mov ss, ax
    mov sp, __stack_top
.on_kernel_stack:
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
    call dword realpc_dispatch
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

section .rodata.stubs progbits alloc noexec
realpc_entry_offsets:
%assign i 0
%rep ENTRY_COUNT
    dw entry_ %+ i
%assign i i + 1
%endrep

section .bss.stubs nobits alloc noexec write
saved_ax:     resw 1
saved_ds:     resw 1
saved_sp:     resw 1            ; saved_sp and saved_ss together, for LES
saved_ss:     resw 1
entry_number: resw 1
leave_flags:  resw 1
result_flags: resw 1

; ---- saved contexts: the non-local exit of a build without exceptions ----
; SavedContext: ebx esi edi ebp esp eip, a dword each. Called with arguments on the stack.
global realpc_save_context, realpc_resume
section .text.contexts progbits alloc exec

; int realpc_save_context(SavedContext* c): 0 now, the resume's value when resumed
realpc_save_context:
    mov eax, [esp + 4]
    mov [eax], ebx
    mov [eax + 4], esi
    mov [eax + 8], edi
    mov [eax + 12], ebp
    lea ecx, [esp + 4]              ; ESP once returned
    mov [eax + 16], ecx
    mov ecx, [esp]
    mov [eax + 20], ecx             ; the return address
    xor eax, eax
    o32 ret

; void realpc_resume(SavedContext* c, int value): returns from the save once more, with value
realpc_resume:
    mov ecx, [esp + 4]
    mov eax, [esp + 8]
    mov ebx, [ecx]
    mov esi, [ecx + 4]
    mov edi, [ecx + 8]
    mov ebp, [ecx + 12]
    mov esp, [ecx + 16]
    push dword [ecx + 20]
    o32 ret
