// READS: runs a program and counts the DOS read calls (INT 21h, 3Fh) it
// makes, and the bytes they ask for, for the benchmarks.
//
//   READS FILE PROGRAM [ARGUMENTS]   PROGRAM is a full file name
//
// FILE gets one line: "reads CALLS bytes BYTES exit CODE". The count is
// taken by a handler in front of DOS's own for the child's whole run; the
// program loader's own reading is not a call and is not counted.
#include "dos/command_line.h"
#include "dos/texts.h"
#include "platform/services.h"

extern "C" {
// Kept with the handler, which reaches them through CS (a .COM: CS = DS).
uint32_t reads_counted;
uint32_t bytes_asked;
uint16_t previous_handler[2];  // DOS's own: offset, then segment
void count_reads_handler();
}

asm(R"(
    .pushsection .text
    .globl count_reads_handler
count_reads_handler:
    cmpb $0x3F, %ah
    jne 1f
    addl $1, %cs:reads_counted
    addw %cx, %cs:bytes_asked
    adcw $0, %cs:bytes_asked+2
1:  ljmpw *%cs:previous_handler
    .popsection
)");

namespace {

constexpr uint16_t NAME_SIZE = 80;

char tail[128];
char output_name[NAME_SIZE];
char program_name[NAME_SIZE];
uint8_t child_tail[dos::TAIL_RECORD_SIZE];
uint8_t fcb1[dos::FCB_SIZE];
uint8_t fcb2[dos::FCB_SIZE];
services::ExecBlock exec_block;
char line[80];

[[noreturn]] void fail(const char* message) {
    services::write_handle(services::HANDLE_STDERR, message, dos::length_to_nul(message));
    services::terminate(1);
}

uint16_t take_word(uint16_t position, uint16_t end, char* word) {
    while (position < end && tail[position] == ' ') {
        ++position;
    }
    uint16_t length = 0;
    while (position < end && tail[position] != ' ') {
        if (length + 1 >= NAME_SIZE) {
            fail("READS: name too long\r\n");
        }
        word[length++] = tail[position++];
    }
    word[length] = 0;
    return position;
}

void append_number(uint32_t value) {
    char digits[11];
    uint16_t count = sizeof digits - 1;
    digits[count] = 0;
    do {
        digits[--count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    dos::append_text(digits + count, line, sizeof line);
}

// 35h and 25h for INT 21h: the vector in force, and ours in its place.
void hook_dos() {
    uint16_t segment;
    uint16_t offset;
    asm volatile("pushw %%es\n\t"
                 "movw $0x3521, %%ax\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=r"(segment), "=b"(offset)
                 :
                 : "eax", "memory");
    previous_handler[0] = offset;
    previous_handler[1] = segment;
    asm volatile("movw $0x2521, %%ax\n\t"
                 "int $0x21"
                 :
                 : "d"(&count_reads_handler)
                 : "eax", "memory");
}

void unhook_dos() {
    asm volatile("pushw %%ds\n\t"
                 "movw %w1, %%ds\n\t"
                 "movw $0x2521, %%ax\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "d"(previous_handler[0]), "r"(previous_handler[1])
                 : "eax", "memory");
}

}  // namespace

void program_main() {
    const uint16_t psp = services::program_segment();
    const uint16_t end = dos::read_command_line(tail, sizeof tail);
    uint16_t position = take_word(0, end, output_name);
    position = take_word(position, end, program_name);
    if (output_name[0] == 0 || program_name[0] == 0) {
        fail("usage: READS FILE PROGRAM [ARGUMENTS]\r\n");
    }
    if (!dos::build_tail_record(tail + position, end - position, child_tail)) {
        fail("READS: the arguments do not fit a command line\r\n");
    }
    // Blank FCBs: the child parses its own arguments.
    for (uint16_t i = 0; i < dos::FCB_SIZE; ++i) {
        fcb1[i] = fcb2[i] = (i >= dos::FCB_NAME && i < dos::FCB_NAME + 11) ? ' ' : 0;
    }
    exec_block.environment_segment = 0;
    exec_block.tail_address = services::far_pointer_to(child_tail);
    exec_block.fcb1_address = services::far_pointer_to(fcb1);
    exec_block.fcb2_address = services::far_pointer_to(fcb2);
    // A .COM owns all memory: keep only what this one uses.
    services::resize_memory(
        psp, static_cast<uint16_t>(services::stack_segment() + services::STACK_PARAGRAPHS - psp));

    hook_dos();
    const bool started = services::load_and_execute(program_name, &exec_block).ok();
    unhook_dos();
    if (!started) {
        fail("READS: the program could not be started\r\n");
    }
    dos::append_text("reads ", line, sizeof line);
    append_number(reads_counted);
    dos::append_text(" bytes ", line, sizeof line);
    append_number(bytes_asked);
    dos::append_text(" exit ", line, sizeof line);
    append_number(services::last_child_result() & 0xFF);
    dos::append_text("\r\n", line, sizeof line);
    const services::Result created = services::create_file(output_name, 0);
    if (!created.ok()) {
        fail("READS: cannot create the file\r\n");
    }
    services::write_handle(created.value, line, dos::length_to_nul(line));
    services::close_handle(created.value);
}
