; Calls out of the compiled 16-bit code, linked into each unit of a DOS program: far calls and
; interrupts with a register image, the saved-context jumps of the failure traps, and the
; context switches between the units.
;
; The compiled code is 16-bit code with 32-bit operands: it is called with a 32-bit near call,
; returns with a 32-bit near return, and expects DS = ES = SS, the upper half of ESP clear and
; the direction flag clear.
;
; Register image layout (platform::Regs): regs.inc, checked against the C++ layout by the tests.
; realpc_call hands the target the image's 16-bit registers (the upper halves are the compiled
; code's): the interrupts a handler passes on have 16-bit interfaces, and the entry that runs the
; handler gives the interrupted code its own upper halves back whatever the target left in them.
;
; realpc_stack_free is where an interrupt entry that arrives on a foreign stack continues on this
; unit's stack: its top while none of this unit's code runs, else below the point where the
; unit's code last left its stack (a call out that has not come back, or a parked context). A call
; out leaves CALLEE_STACK_RESERVE bytes between: the callee goes on running on this stack (the
; INT frame and the image pointer realpc_call pushes, the registers the other unit's entry keeps
; there, a BIOS routine and the interrupts taken inside it), and an entry of this unit nested in
; the call (DOS's critical-error call, Ctrl-Break in a keyboard call) must not write over that.

bits 16
cpu 386

%include "regs.inc"

FLAG_TRAP_AND_INTERRUPT equ 0x0300
FLAG_INTERRUPT          equ 0x0200
CALLEE_STACK_RESERVE    equ 0x100   ; what an interrupt handler may use of its caller's stack

extern __entry_stack_top

global realpc_call
global realpc_stack_free, realpc_context_slot
global realpc_save_context, realpc_resume
global realpc_switch, realpc_park_then

section .data.calls progbits alloc noexec write
realpc_stack_free:   dw __entry_stack_top
; The SP and SS of this unit's context while it is parked (SP first, as in a far pointer).
realpc_context_slot: dd 0

section .text.calls progbits alloc exec

; ---- void realpc_call(uint32_t target, Regs* r, uint32_t as_interrupt) ----
; In registers (the compiled code's regparm 3): EAX the target as a far pointer (segment in the
; upper half, as a vector holds it), EDX the register image, ECX nonzero to clear IF as INT does.
realpc_call:
    push ebp
    push ebx
    push esi
    push edi
    push word [realpc_stack_free]
    lea bx, [esp - CALLEE_STACK_RESERVE]
    mov [realpc_stack_free], bx
    mov bx, dx                  ; the register image
    push bx
    ; the frame an INT leaves: the image's flags with the caller's IF, CS, IP of .back
    pushf
    pop dx
    and dx, FLAG_INTERRUPT
    mov si, [bx + REG_FLAGS]
    and si, ~FLAG_TRAP_AND_INTERRUPT
    or si, dx
    push si
    push cs
    push word .back
    push eax                    ; the target, for RETF: offset, then segment
    test cl, cl
    jz .registers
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
    pop word [realpc_stack_free]
    push ds                     ; the compiled code's ES is its DS and SS
    pop es
    cld
    movzx esp, sp               ; whatever the callee left in ESP's upper half
    pop edi
    pop esi
    pop ebx
    pop ebp
    o32 ret

; ---- saved contexts: the non-local exit of a build without exceptions ----
; SavedContext: ebx esi edi ebp esp eip, a dword each. Called with arguments on the stack.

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

; ---- context switches ----
; A parked context is its stack: the callee-saved registers, the stack's free point before it
; parked, and a far return to its resume point, with SS:SP in realpc_context_slot.
%macro park 1
    push ebp
    push ebx
    push esi
    push edi
    push word [realpc_stack_free]
    push cs
    push word %1
    mov [realpc_stack_free], sp
    mov [realpc_context_slot], sp
    mov [realpc_context_slot + 2], ss
%endmacro

; Back in a parked context: its unit's data segment is its stack segment.
%macro unpark 0
    mov ax, ss
    mov ds, ax
    mov es, ax
    mov dword [realpc_context_slot], 0
    pop word [realpc_stack_free]
%endmacro

; void realpc_switch(uint32_t resume): parks this unit's context and resumes the one whose slot
; is at far address `resume` (offset in the low word)
realpc_switch:
    mov eax, [esp + 4]
    park .resumed
    mov bx, ax
    shr eax, 16
    mov fs, ax
    mov ax, [fs:bx + 2]
    mov dx, [fs:bx]
    mov ss, ax                  ; the next instruction runs before any interrupt
    mov sp, dx
    retf
.resumed:
    unpark
    pop edi
    pop esi
    pop ebx
    pop ebp
    o32 ret

; int realpc_park_then(void (*work)(void*), void* argument): parks this unit's context, then runs
; work(argument) below it. 0 when the work returns, 1 when a switch resumed the parked context.
realpc_park_then:
    mov ecx, [esp + 4]
    mov edx, [esp + 8]
    park .resumed
    mov eax, edx                ; the compiled code takes its first argument in EAX
    call ecx
    add sp, 4                   ; the resume point: never resumed
    mov dword [realpc_context_slot], 0
    pop word [realpc_stack_free]
    xor eax, eax
    jmp .done
.resumed:
    unpark
    mov eax, 1
.done:
    pop edi
    pop esi
    pop ebx
    pop ebp
    o32 ret
