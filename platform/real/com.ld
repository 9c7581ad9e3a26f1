/* A tiny-model .COM: DOS loads the file at offset 100h of the program
 * segment prefix's segment and jumps to its first byte. Code, constants and
 * data are the file; the uninitialised data and the 1.5 KiB stack area
 * follow it in memory, and everything fits one 64 KiB segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }

    /* The stack area: paragraph-aligned so that its segment is exact. */
    . = ALIGN(16);
    __stack_bottom = .;
    . += 1536;
    __stack_top = .;

    /* Static constructors would never run: nothing calls them. */
    .ctors_check (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.ctors_check) == 0, "a static constructor in a DOS program")
    ASSERT(__stack_top <= 0x10000, "the program does not fit one 64 KiB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.group) }
}
