; The few C library routines the compiler calls on its own (block moves, fills and compares
; for structure copies), for the 16-bit code: 32-bit near calls, DS = ES = SS, and the
; arguments in EAX, EDX, ECX as the code is compiled (-mregparm=3).

bits 16
cpu 386

global memcpy, memmove, memset, memcmp, memchr, strlen

; Each routine in a section of its own, so that unused ones are left out.
section .text.memcpy progbits alloc exec

; void* memcpy(void* to, const void* from, size_t n), and memmove: a copy that overlapping
; ranges survive (backwards when the target lies above the source).
memcpy:
memmove:
    push esi
    push edi
    push eax
    mov edi, eax
    mov esi, edx
    cmp di, si
    jbe .forward
    jcxz .done
    mov dx, cx
    dec dx
    add si, dx
    add di, dx
    std
    rep movsb
    cld
    jmp .done
.forward:
    cld
    rep movsb
.done:
    pop eax
    pop edi
    pop esi
    o32 ret

section .text.memset progbits alloc exec
; void* memset(void* to, int value, size_t n)
memset:
    push edi
    push eax
    mov edi, eax
    mov al, dl
    cld
    rep stosb
    pop eax
    pop edi
    o32 ret

section .text.memcmp progbits alloc exec
; int memcmp(const void* a, const void* b, size_t n)
memcmp:
    push esi
    push edi
    mov esi, eax
    mov edi, edx
    xor eax, eax
    cld
    repe cmpsb
    je .equal
    movzx eax, byte [si - 1]
    movzx ecx, byte [di - 1]
    sub eax, ecx
.equal:
    pop edi
    pop esi
    o32 ret

section .text.strlen progbits alloc exec
; size_t strlen(const char* s)
strlen:
    push edi
    mov edi, eax
    xor al, al
    mov ecx, 0xFFFF
    cld
    repne scasb
    mov eax, 0xFFFE
    sub ax, cx
    pop edi
    o32 ret

section .text.memchr progbits alloc exec
; void* memchr(const void* s, int c, size_t n): the first byte c in s[0..n), or null
memchr:
    push edi
    mov edi, eax
    mov al, dl
    cld
    jcxz .none
    repne scasb
    jne .none
    movzx eax, di
    dec eax
    pop edi
    o32 ret
.none:
    xor eax, eax
    pop edi
    o32 ret
