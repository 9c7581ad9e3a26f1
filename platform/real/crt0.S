/* Start-up of a kit program under real DOS, for the .COM and the .EXE
 * layout alike: the processor checked, one segment for code, data and stack
 * (CS = DS = ES = SS), the uninitialised data cleared, the stack at the top
 * of the program's own stack area, then program_main, then the end with exit
 * code 0.
 *
 * DOS gives the program segment prefix in DS and ES at entry. In a .COM it
 * is also CS; in the .EXE the image starts 16 paragraphs above it. */

/* The preprocessor's own i386 would stand in for the architecture's name. */
#undef i386

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    /* The compiler's code is 32-bit code for a 386. Until the processor is
     * known to be one, only the 8086's instructions run: an 8086 or 80186
     * keeps bits 12 to 15 of FLAGS set whatever is popped into them, an
     * 80286 in real mode keeps them clear; a 386 lets bits 12 to 14 (the
     * I/O privilege level and nested task) be set. */
    .arch i8086
    pushf
    pop %ax
    mov %ax, %cx                /* the flags as DOS gave them */
    and $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je .Lbefore_386
    mov %cx, %ax
    or $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf                        /* the flags as they were */
    test $0x7000, %ax
    jnz .Lprocessor_fit

.Lbefore_386:
    /* The message through DOS's string output, which an 8086 can reach, and
     * an exit code that none of the kit's programs gives of its own. */
    mov %cs, %ax
    mov %ax, %ds
    mov $.Lbefore_386_message, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4CFF, %ax
    int $0x21
.Lbefore_386_message:
    .ascii "This program requires an 80386 or later processor.\r\n$"

.Lprocessor_fit:
    .arch i386
    mov %es, %dx                /* the program segment prefix */
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    cli
    mov %ax, %ss
    movl $__stack_top, %esp     /* the upper half of ESP must be zero */
    sti
    cld

    /* A word at a time: the unpacker's data is most of a segment. The last
     * word may pass the data's end by a byte, into the stack area's
     * deepest byte, which nothing uses yet. */
    movw $__bss_start, %di
    movw $__bss_end + 1, %cx
    sub %di, %cx
    shr %cx
    xor %ax, %ax
    rep stosw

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
