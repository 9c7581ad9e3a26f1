// DISKSWAP: changes the disk in a drive while a program waits at a pause,
// as a user would, on a DOS machine that cannot be told from outside when.
//
//   DISKSWAP PROGRAM [ARGUMENTS]
//
// Stays resident with its own INT 21h handler. Once a program has started
// a child (load-and-execute, 4Bh 00h) and the child has returned, the next
// keyboard read (01h, 07h, 08h, 0Ah or 0Ch) first runs PROGRAM with the
// ARGUMENTS as its command tail (the commands of the machine itself that
// change the disk), then selects the drive that was current before, and
// then reads the key. It does that once. Until the program then asks for a
// disk reset (0Dh), every call that would reach a disk by a name (a
// directory, file or search call, load-and-execute) is refused with error
// 5, access denied: a DOS that kept buffers of the disk taken out would use
// them there. Every other call goes to DOS unchanged.
//
// The handler runs PROGRAM on a stack of its own and calls DOS through the
// vector it replaced, so nothing it does passes through itself; calls the
// commands make while it runs go straight on to DOS.
//
// A flat .COM for a 386 or later (it uses PUSHA), assembled by the g++ of
// the DOS build and linked at 100h.
        .code16
        .text
        .globl _start
_start:
        jmp     setup

old_vector:     .word 0, 0      // the INT 21h handler replaced: offset, segment
// 0: waiting for a child to return; 1: a child returned, waiting for a
// keyboard read; 2: changing the disk; 3: changed, waiting for the disk
// reset; 4: done.
state:          .byte 0
current_drive:  .byte 0
caller_ss:      .word 0
caller_sp:      .word 0
own_sp:         .word 0

exec_block:
        .word   0               // the environment: that of the caller
        .word   tail, 0         // the command tail (segment set at set-up)
        .word   fcb, 0
        .word   fcb, 0
fcb:    .byte   0
        .ascii  "           "
        .byte   0, 0, 0, 0
program: .space 80              // PROGRAM, ASCIIZ
tail:   .space  130             // count byte, ARGUMENTS, carriage return

// DOS through the replaced vector, as INT 21h would call it.
.macro  DOS
        pushf
        lcall   *%cs:old_vector
.endm

// The calls refused between the change and the disk reset, ended by 0.
by_name:
        .byte   0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x41, 0x43, 0x4B, 0x4E, 0x56, 0x5A, 0x5B
        .byte   0x6C, 0x0F, 0x13, 0x16, 0x17, 0

handler:
        cmpb    $3, %cs:state
        je      after_change
        cmpb    $0x4B, %ah
        je      on_exec
        cmpb    $1, %cs:state
        jne     to_dos
        cmpb    $0x01, %ah
        je      on_read
        cmpb    $0x07, %ah
        je      on_read
        cmpb    $0x08, %ah
        je      on_read
        cmpb    $0x0A, %ah
        je      on_read
        cmpb    $0x0C, %ah
        je      on_read
to_dos:
        ljmp    *%cs:old_vector

// Load-and-execute: DOS runs the child; when it has returned (carry clear),
// the next keyboard read changes the disk. The caller gets the flags DOS gave.
on_exec:
        cmpb    $0, %cs:state
        jne     to_dos
        cmpb    $0, %al
        jne     to_dos
        DOS
        jc      1f
        movb    $1, %cs:state
1:      sti
        lret    $2

on_read:
        movb    $2, %cs:state
        call    change_disk
        movb    $3, %cs:state
        jmp     to_dos

after_change:
        cmpb    $0x0D, %ah
        jne     1f
        movb    $4, %cs:state
        jmp     to_dos
1:      push    %si
        mov     $by_name, %si
2:      cmpb    $0, %cs:(%si)
        je      3f
        cmpb    %ah, %cs:(%si)
        je      refuse
        inc     %si
        jmp     2b
3:      pop     %si
        jmp     to_dos
refuse:
        pop     %si
        mov     $5, %ax
        stc
        sti
        lret    $2

// Runs PROGRAM and selects the drive that was current; keeps every register.
change_disk:
        pusha
        push    %ds
        push    %es
        mov     %ss, %cs:caller_ss
        mov     %sp, %cs:caller_sp
        mov     %cs, %ax
        cli
        mov     %ax, %ss
        mov     $stack_top, %sp
        sti
        mov     %ax, %ds
        mov     %ax, %es
        movb    $0x19, %ah
        DOS
        mov     %al, current_drive
        mov     %sp, own_sp
        mov     $0x4B00, %ax
        mov     $program, %dx
        mov     $exec_block, %bx
        DOS
        // DOS 2 keeps no register but CS:IP across load-and-execute.
        mov     %cs, %ax
        cli
        mov     %ax, %ss
        mov     %cs:own_sp, %sp
        sti
        mov     %ax, %ds
        movb    $0x0E, %ah
        mov     current_drive, %dl
        DOS
        cli
        mov     %cs:caller_ss, %ss
        mov     %cs:caller_sp, %sp
        sti
        pop     %es
        pop     %ds
        popa
        ret

        .balign 2
        .space  512
stack_top:
resident_end:

// ---- Set-up: not kept resident ----------------------------------------------

usage:  .ascii  "usage: DISKSWAP PROGRAM [ARGUMENTS]\r\n$"

setup:
        // The command tail at 80h: PROGRAM up to the first blank, the rest
        // (from that blank) as the tail of the child.
        mov     $0x81, %si
        xor     %cx, %cx
        movb    0x80, %cl
        add     %si, %cx                // cx: the end of the tail
skip:   cmp     %cx, %si
        jae     no_program
        cmpb    $0x20, (%si)
        jne     name
        inc     %si
        jmp     skip
name:   mov     $program, %di
copy_name:
        cmp     %cx, %si
        jae     named
        movb    (%si), %al
        cmpb    $0x20, %al
        je      named
        cmpb    $0x0D, %al
        je      named
        cmp     $program + 79, %di
        jae     no_program
        movb    %al, (%di)
        inc     %si
        inc     %di
        jmp     copy_name
named:  movb    $0, (%di)
        mov     $tail + 1, %di
copy_tail:
        cmp     %cx, %si
        jae     tailed
        movb    (%si), %al
        cmpb    $0x0D, %al
        je      tailed
        movb    %al, (%di)
        inc     %si
        inc     %di
        jmp     copy_tail
tailed: movb    $0x0D, (%di)
        mov     %di, %ax
        sub     $tail + 1, %ax
        movb    %al, tail

        mov     %cs, %ax
        mov     %ax, exec_block + 4
        mov     %ax, exec_block + 8
        mov     %ax, exec_block + 12

        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old_vector
        mov     %es, old_vector + 2
        mov     $0x2521, %ax
        mov     $handler, %dx
        int     $0x21
        // Keeps the PSP and everything up to the end of the stack.
        mov     $0x3100, %ax
        mov     $(resident_end - _start + 0x100 + 15) / 16, %dx
        int     $0x21

no_program:
        mov     $0x0900, %ax
        mov     $usage, %dx
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21
