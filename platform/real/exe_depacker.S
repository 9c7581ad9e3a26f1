/* The front of a packed .EXE (tools/exepack): DOS loads this code and the
 * packed image behind it; it moves both up out of the way, unpacks the
 * program's own image to where DOS would have loaded it, and enters it with
 * DS, ES and the stack as DOS gave them (the other registers are its own).
 * The program's start-up code then checks the processor, so this code uses
 * the 8086's instructions only.
 *
 * The packer fills in the three words after the first jump, and appends the
 * packed image at packed_data. Its format, sequence after sequence:
 *   a token: the count of literal bytes in its high four bits, the match
 *            length less 3 in its low four; a count of 15 goes on in the
 *            bytes after it, each added, while they are 255;
 *   the literal bytes;
 *   the match's distance back into the output, a little-endian word; 0
 *            ends the image;
 *   the match length's own further bytes, as the literal count's. */

#undef i386

    .code16
    .arch i8086
    .text
    .globl _start
_start:
    jmp .Lbegin
    .balign 2
move_words:      .word 0  /* this code and the packed image, in words */
move_paragraphs: .word 0  /* where they go, in paragraphs above the load segment */
entry_offset:    .word 0  /* the program's own entry point */

.Lbegin:
    mov %es, %bp                /* the program segment prefix */
    mov %cs, %ax                /* the load segment */
    mov %ax, %ds
    add move_paragraphs, %ax
    mov %ax, %es
    xor %si, %si
    xor %di, %di
    mov move_words, %cx
    cld
    rep movsw
    push %es                    /* on in the moved copy */
    mov $.Lmoved, %ax
    push %ax
    lret

.Lmoved:
    push %cs
    pop %ds
    mov %bp, %ax
    add $0x10, %ax              /* the load segment: the image's place */
    mov %ax, %es
    mov $packed_data, %si
    xor %di, %di

.Lsequence:
    lodsb
    mov %al, %dl
    mov $4, %cl
    shr %cl, %al
    call .Llength
    rep movsb                   /* the literals */
    lodsw
    test %ax, %ax
    jz .Ldone
    mov %ax, %bx
    mov %dl, %al
    and $0x0F, %al
    call .Llength
    add $3, %cx
    push %si
    push %ds
    mov %di, %si
    sub %bx, %si
    push %es
    pop %ds
    rep movsb                   /* the match, byte by byte: it may overlap */
    pop %ds
    pop %si
    jmp .Lsequence

/* AL: four bits of a token; CX: the count they begin, with its further
 * bytes read. */
.Llength:
    xor %ah, %ah
    mov %ax, %cx
    cmp $15, %al
    jne 2f
1:  lodsb
    add %ax, %cx
    cmp $255, %al
    je 1b
2:  ret

.Ldone:
    push %es                    /* the program's entry, CS:IP */
    push entry_offset
    mov %bp, %ds
    mov %bp, %es
    lret

packed_data:
