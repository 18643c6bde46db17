; FAILDISK.COM, a tool of the DOSBox tests: a resident program that makes every write to a file
; on drive S: a critical error, as a drive that is not ready gives one. It raises interrupt 24h
; itself (DOSBox never does) with DOS's registers for a data-area write that allows Fail and
; Ignore, then fails the write whatever the handler answered. Other writes pass on.

bits 16
org 0x100

DRIVE_S        equ 18               ; 0 = A:
NOT_READY      equ 2                ; the critical-error number in DI
WRITE_DATA     equ 0x3D             ; AH at interrupt 24h: write, data area, Fail/Retry/Ignore allowed
ACCESS_DENIED  equ 5

start:
    jmp install

previous       dd 0

dos_filter:
    cmp ah, 0x40
    jne .pass
    push ax
    push dx
    mov ax, 0x4400                  ; handle information: a file's drive in DX bits 0-5
    pushf
    call far [cs:previous]
    jc .not_ours
    test dl, 0x80                   ; a device
    jnz .not_ours
    and dl, 0x3F
    cmp dl, DRIVE_S
    jne .not_ours
    pop dx
    pop ax
    push ax
    push di
    push bp
    push si
    mov ah, WRITE_DATA
    mov al, DRIVE_S
    mov di, NOT_READY
    mov bp, cs
    mov si, 0
    int 0x24
    pop si
    pop bp
    pop di
    pop ax
    mov ax, ACCESS_DENIED
    push bp                         ; the caller's flags, carry set
    mov bp, sp
    or byte [bp + 6], 1
    pop bp
    iret
.not_ours:
    pop dx
    pop ax
.pass:
    jmp far [cs:previous]

resident_end:

install:
    mov ax, 0x3521
    int 0x21
    mov [previous], bx
    mov [previous + 2], es
    mov dx, dos_filter
    mov ax, 0x2521
    int 0x21
    mov dx, banner
    mov ah, 0x09
    int 0x21
    mov dx, (resident_end - start + 0x100 + 15) / 16
    mov ax, 0x3100
    int 0x21

banner db "FAILDISK: writes to S: fail", 13, 10, "$"
