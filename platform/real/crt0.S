/* Start-up of a kit program under real DOS, for the .COM and the .EXE
 * layout alike: one segment for code, data and stack (CS = DS = ES = SS),
 * the uninitialised data cleared, the stack at the top of the program's own
 * stack area, then program_main, then the end with exit code 0.
 *
 * DOS gives the program segment prefix in DS and ES at entry. In a .COM it
 * is also CS; in the .EXE the image starts 16 paragraphs above it. */

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    mov %es, %dx                /* the program segment prefix */
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    cli
    mov %ax, %ss
    movl $__stack_top, %esp     /* the upper half of ESP must be zero */
    sti
    cld

    movw $__bss_start, %di
    movw $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb

    mov %dx, __psp_segment
    xorl %ebp, %ebp
    calll _Z12program_mainv

    movw $0x4C00, %ax
    int $0x21

    .section .data
    .globl __psp_segment
    .balign 2
__psp_segment:
    .word 0

    .section .note.GNU-stack, "", @progbits
