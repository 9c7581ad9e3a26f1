// The per-process machine of the host platform: conventional memory with its
// block list, the environment block and the program segment prefix, and the
// process bookkeeping of load-and-execute. Shared by far_memory.cpp,
// memory.cpp, process.cpp, program_main.cpp, test_machine.cpp and dosrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/environment.h"
#include "platform/host/machine.h"
#include "platform/host/test_machine.h"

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
constexpr uint16_t STACK_PARAGRAPHS = 96;

// The entries of an environment (each NUL-ended, then the empty entry) are
// at most this long, the final NUL included.
constexpr size_t ENVIRONMENT_MAX_BYTES = dos_rules::ENVIRONMENT_LIMIT;
// A command tail: count byte, at most 126 characters, carriage return.
constexpr size_t TAIL_MAX_BYTES = dos_rules::TAIL_RECORD_SIZE;
constexpr size_t FCB_BYTES = dos_rules::FCB_SIZE;
// The longest full DOS path of a program that the environment block keeps.
constexpr size_t PROGRAM_PATH_MAX = 127;

// Offsets in the program segment prefix.
constexpr uint16_t PSP_ENVIRONMENT = dos_rules::PSP_ENVIRONMENT;
constexpr uint16_t PSP_FCB1 = dos_rules::PSP_FCB1;
constexpr uint16_t PSP_FCB2 = dos_rules::PSP_FCB2;
constexpr uint16_t PSP_TAIL = dos_rules::PSP_TAIL;

// ---- far_memory.cpp ------------------------------------------------------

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

// ---- memory.cpp ----------------------------------------------------------

struct MemoryBlock {
    uint16_t segment;     // first paragraph the owner may use
    uint16_t paragraphs;  // its size; the control paragraph is segment - 1
};

// Replaces the block list (sorted, not overlapping, within the arena).
void memory_start(const std::vector<MemoryBlock>& blocks);

// The allocated blocks, lowest first.
const std::vector<MemoryBlock>& memory_blocks();

// ---- process.cpp ---------------------------------------------------------

// Makes this process a child that hands its state back to state_path when
// it ends.
void process_start(const std::string& state_path);

// How load-and-execute places its children. The launcher puts its child in
// a process group of its own (made the terminal's foreground group when it
// holds the terminal), so that one signal reaches every descendant.
enum class ChildGroup { INHERIT, OWN_GROUP };
void set_child_group(ChildGroup group);

// The process group of the running child of this process, 0 when none.
// Safe to read from a signal handler.
int running_child_group();

// Why the last load-and-execute failed on the host's side (no room for the
// machine's state, no process), in words; empty when it did not, or when DOS's
// error number says it all.
const std::string& start_failure();

// Removes the running child's state directory, with the state of every
// program it started. For the launcher's signal handler, once the child's
// group is gone; safe to call there.
void discard_child_state();

// The outcome recorded for a child that ended without handing back its
// state (killed by a signal, or it could not write it).
constexpr uint8_t LOST_CHILD_RETURN_CODE = 255;
constexpr uint8_t LOST_CHILD_TERMINATION = 2;

// The signal that ended the last child, 0 when it ended of itself.
int last_child_signal();

// Forgets the last child's result and any test observer.
void process_reset();

// Appends this process's own peak memory and processor time to the usage
// log (ENV_USAGE_LOG) under NAME, when the log is kept.
void log_own_usage(const std::string& name);

// The observer a test machine puts in place of starting processes.
testing::ExecObserver& exec_observer();

// Takes the terminal's foreground back for this process after a child group
// held it. Safe to call from a signal handler; does nothing when this
// process never handed the terminal on.
void reclaim_terminal();

}  // namespace host
