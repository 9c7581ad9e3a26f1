// This process's conventional memory (far_memory.cpp): the 640 KiB a DOS
// program addresses, laid out at a program's start with its environment
// block and its program segment prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/environment.h"
#include "platform/host/exec_records.h"
#include "platform/services.h"

namespace host {

// Conventional memory: 640 KiB, paragraphs 0000h to 9FFFh.
constexpr uint32_t CONVENTIONAL_PARAGRAPHS = 0xA000;
constexpr uint32_t CONVENTIONAL_BYTES = CONVENTIONAL_PARAGRAPHS * 16;

// Below the arena lie what DOS keeps for itself; nothing is simulated there
// but the bytes. Every block has a control paragraph just below its segment.
constexpr uint16_t ARENA_START = 0x0100;
constexpr uint16_t ENVIRONMENT_SEGMENT = ARENA_START + 1;
// Room for the largest environment a child is given, the word after it and
// the program's path.
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 0x0810;
constexpr uint16_t PSP_SEGMENT = ENVIRONMENT_SEGMENT + ENVIRONMENT_PARAGRAPHS + 1;
// The program image counts as 64 KiB, the stack at its top.
constexpr uint16_t PROGRAM_IMAGE_PARAGRAPHS = 0x1000;
constexpr uint16_t STACK_PARAGRAPHS = services::STACK_PARAGRAPHS;

// The entries of an environment (each NUL-ended, then the empty entry) are
// at most this long, the final NUL included.
constexpr size_t ENVIRONMENT_MAX_BYTES = dos::ENVIRONMENT_LIMIT;
// A command tail: count byte, at most 126 characters, carriage return.
constexpr size_t TAIL_MAX_BYTES = dos::TAIL_RECORD_SIZE;
constexpr size_t FCB_BYTES = dos::FCB_SIZE;
// The longest full DOS path of a program that the environment block keeps.
constexpr size_t PROGRAM_PATH_MAX = 127;

// Offsets in the program segment prefix.
constexpr uint16_t PSP_ENVIRONMENT = dos::PSP_ENVIRONMENT;
constexpr uint16_t PSP_FCB1 = dos::PSP_FCB1;
constexpr uint16_t PSP_FCB2 = dos::PSP_FCB2;
constexpr uint16_t PSP_TAIL = dos::PSP_TAIL;

// Lays out a fresh conventional memory for a program started with request:
// the environment block, the PSP with its tail and FCBs, and a program block
// owning all memory from the PSP up. Gives false (memory untouched) when the
// request does not fit (see the limits above).
bool start_process_memory(const ExecRequest& request, std::string& error);

// Rewrites the environment block in place (entries as in ExecRequest), with
// the program path behind it; false when it does not fit.
bool write_environment_block(const std::vector<uint8_t>& entries, const std::string& program_path);

// "NAME=VALUE" texts as environment entries: each NUL-ended, then the empty
// entry.
std::vector<uint8_t> environment_entries(const std::vector<std::string>& texts);

// True when entries is a well-formed environment: NUL-ended texts up to an
// empty entry that is the last byte, within ENVIRONMENT_MAX_BYTES.
bool environment_is_valid(const std::vector<uint8_t>& entries);

// Host address of count bytes of conventional memory at segment:offset;
// nullptr when any of them lies outside the 640 KiB.
uint8_t* far_span(uint16_t segment, uint16_t offset, uint16_t count);

}  // namespace host
