/* A small .EXE with one segment for code, data and stack, for a program that
 * carries data after its own image (the unpacker's archive).
 *
 * The file is a 32-byte MZ header, then the load image: code, constants
 * and data, addressed from offset 0 of the segment DOS loads it at (16
 * paragraphs above the program segment prefix). The header's page counts
 * cover the header and the image only, so whatever is appended to the file
 * after them is not loaded. The uninitialised data and the 1.5 KiB stack
 * come from the header's minimum allocation; the maximum equals it, so DOS
 * gives the program no more memory than it uses. No relocations: the code
 * never names a segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    /* The header's address is of no use; it only has to stay clear of the
     * image's. */
    .mzheader 0x10000 : AT(0) {
        SHORT(0x5A4D)                              /* "MZ" */
        SHORT(__file_bytes % 512)                  /* bytes in the last page */
        SHORT((__file_bytes + 511) / 512)          /* pages, header included */
        SHORT(0)                                   /* relocations */
        SHORT(2)                                   /* header paragraphs */
        SHORT(__extra_paragraphs)                  /* minimum allocation */
        SHORT(__extra_paragraphs)                  /* maximum allocation */
        SHORT(0)                                   /* SS, relative */
        SHORT(__stack_top)                         /* SP */
        SHORT(0)                                   /* checksum */
        SHORT(_start)                              /* IP */
        SHORT(0)                                   /* CS, relative */
        SHORT(0x1C)                                /* relocation table */
        SHORT(0)                                   /* overlay */
        LONG(0)                                    /* pad to 32 bytes */
    }

    .text 0 : AT(32) { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) . = ALIGN(16); }  /* the file ends here, exactly */
    __image_end = .;
    __file_bytes = __image_end + 32;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }

    . = ALIGN(16);
    __stack_bottom = .;
    . += 1536;
    __stack_top = .;
    __extra_paragraphs = (__stack_top - __image_end) / 16;

    .ctors_check (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.ctors_check) == 0, "a static constructor in a DOS program")
    ASSERT(__stack_top <= 0x10000, "the program does not fit one 64 KiB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.group) }
}
