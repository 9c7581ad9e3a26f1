// DOS's process services: load-and-execute (4Bh), terminate (4Ch), the last
// child's result (4Dh) and the end by Ctrl-C, over host processes
// (child_process.cpp starts and waits for them).
#include "platform/host/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/characters.h"
#include "dos/names.h"
#include "platform/host/child_process.h"
#include "platform/host/console.h"
#include "platform/host/dos_paths.h"
#include "platform/host/exec_observer.h"
#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/program_end.h"
#include "platform/host/temporary_files.h"
#include "platform/host/terminal.h"
#include "platform/services.h"

namespace host {
namespace {

// The state file this process hands its state back to; empty for the
// launcher and for test machines, which have no parent of the virtual DOS.
std::string g_state_path;

// 4Dh's answer: the last child's termination type and return code.
uint16_t g_last_child_result = 0;

// What the program asked DOS to call when Ctrl-C ends it (25h, vector 23h).
void (*g_ctrl_c_handler)() = nullptr;

using dos::CARRIAGE_RETURN;

// The tail a child receives: the count byte, the text up to the carriage
// return (never more than 126 characters, never read past 128 bytes), the
// carriage return. The count never claims more than the text holds.
std::vector<uint8_t> read_tail(services::FarPointer address) {
    std::vector<uint8_t> tail;
    if (address.raw == 0) {
        return {0, CARRIAGE_RETURN};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(address.raw);
    const uint8_t count = bytes[0];
    std::vector<uint8_t> text;
    for (size_t i = 1; i < TAIL_MAX_BYTES && text.size() < TAIL_MAX_BYTES - 2; ++i) {
        if (bytes[i] == CARRIAGE_RETURN) {
            break;
        }
        text.push_back(bytes[i]);
    }
    tail.push_back(uint8_t(std::min<size_t>(count, text.size())));
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back(CARRIAGE_RETURN);
    return tail;
}

std::array<uint8_t, dos::FCB_SIZE> read_fcb(services::FarPointer address) {
    std::array<uint8_t, dos::FCB_SIZE> fcb{};
    if (address.raw == 0) {
        for (size_t i = 1; i < 12; ++i) {
            fcb[i] = ' ';
        }
        return fcb;
    }
    std::memcpy(fcb.data(), reinterpret_cast<const void*>(address.raw), fcb.size());
    return fcb;
}

// The entries of the environment block at segment, up to and including its
// empty entry; false when the block has no end within its limit.
bool read_environment(uint16_t segment, std::vector<uint8_t>& entries) {
    entries.clear();
    bool entry_empty = true;
    for (size_t offset = 0; offset < ENVIRONMENT_MAX_BYTES; ++offset) {
        const uint8_t* at = far_span(segment, uint16_t(offset), 1);
        if (at == nullptr || offset > 0xFFFF) {
            return false;
        }
        entries.push_back(*at);
        if (*at == 0) {
            if (entry_empty) {
                return true;
            }
            entry_empty = true;
        } else {
            entry_empty = false;
        }
    }
    return false;
}

bool has_program_extension(const std::string& dos_path) {
    const size_t name = dos_path.find_last_of("\\:");
    const std::string last = dos_path.substr(name == std::string::npos ? 0 : name + 1);
    const size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string extension = last.substr(dot + 1);
    return extension.size() <= dos::EXTENSION_LENGTH &&
           dos::is_program_extension(extension.data(), uint16_t(extension.size()));
}

// 0 when the open file is a host executable image (ELF), else DOS's refusal.
uint16_t check_host_image(int fd) {
    uint8_t magic[4] = {};
    const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    const bool elf =
        n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    return elf ? services::ERR_NONE : services::ERR_INVALID_FORMAT;
}

}  // namespace

void process_start(const std::string& state_path) {
    g_state_path = state_path;
}

const std::string& parent_state_path() {
    return g_state_path;
}

void process_reset() {
    terminal_forget_attribute();
    g_ctrl_c_handler = nullptr;
    release_all_holds();
    g_last_child_result = 0;
    set_exec_observer(nullptr);
}

[[noreturn]] void end_by_ctrl_c() {
    console_write('^');
    console_write('C');
    console_write('\r');
    console_write('\n');
    // As DOS issues INT 23h after echoing ^C. Taken away first: a Ctrl-C
    // met inside the handler ends the program at once.
    if (void (*handler)() = g_ctrl_c_handler) {
        g_ctrl_c_handler = nullptr;
        handler();
    }
    end_process(ExecOutcome{0, 1});
}

}  // namespace host

namespace services {

Result load_and_execute(const char* path, const ExecBlock* block) {
    if (path == nullptr || block == nullptr) {
        return Result{0, ERR_INVALID_FUNCTION};
    }
    host::ExecRequest request;
    request.command_tail = host::read_tail(block->tail_address);
    request.fcb1 = host::read_fcb(block->fcb1_address);
    request.fcb2 = host::read_fcb(block->fcb2_address);
    // Segment 0 hands the child a copy of the caller's own environment.
    const uint16_t environment = block->environment_segment != 0
                                     ? block->environment_segment
                                     : far_read_word(program_segment(), host::PSP_ENVIRONMENT);
    if (!host::read_environment(environment, request.environment)) {
        return Result{0, ERR_INVALID_ENVIRONMENT};
    }

    if (const host::ExecObserver& observer = host::exec_observer()) {
        const host::ExecCall call{path, request.command_tail,
                                  std::vector<uint8_t>(request.fcb1.begin(), request.fcb1.end()),
                                  std::vector<uint8_t>(request.fcb2.begin(), request.fcb2.end())};
        uint16_t child_result = 0;
        const uint16_t error = observer(call, child_result);
        if (error != ERR_NONE) {
            return Result{0, error};
        }
        host::g_last_child_result = child_result;
        return Result{0, ERR_NONE};
    }

    const host::DosPath program = host::resolve_path(path, host::Wildcards::REFUSED);
    if (program.error != ERR_NONE) {
        return Result{0, program.error};
    }
    if (program.device != host::Device::NONE ||
        (program.exists && S_ISDIR(program.status.st_mode))) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (!program.exists) {
        return Result{0, ERR_FILE_NOT_FOUND};
    }
    const std::string dos_path = host::dos_path_text(program);
    if (!host::has_program_extension(dos_path)) {
        return Result{0, ERR_INVALID_FORMAT};
    }
    const host::HostFd image(host::open_read_file(program.target));
    if (!image) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (const uint16_t refusal = host::check_host_image(image.get()); refusal != ERR_NONE) {
        return Result{0, refusal};
    }
    struct stat status {};
    if (::fstat(image.get(), &status) != 0 ||
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 ||
        ::faccessat(program.target.place.fd(), program.target.name.c_str(), X_OK, 0) != 0) {
        return Result{0, ERR_ACCESS_DENIED};
    }
    if (dos_path.size() > host::PROGRAM_PATH_MAX) {
        return Result{0, ERR_PATH_NOT_FOUND};
    }
    request.program_path = dos_path;

    host::terminal_flush();
    uint16_t child_result = 0;
    const uint16_t error = host::run_child(image.get(), request, child_result);
    if (error != ERR_NONE) {
        // The launcher tells it itself; a program of the machine tells it
        // on its standard error, since DOS's error number cannot.
        if (!host::start_failure().empty() && !host::g_state_path.empty()) {
            std::fprintf(stderr, "%s: cannot start %s: %s\n", program_invocation_short_name,
                         dos_path.c_str(), host::start_failure().c_str());
        }
        return Result{0, error};
    }
    host::g_last_child_result = child_result;
    return Result{0, ERR_NONE};
}

[[noreturn]] void terminate(uint8_t exit_code) {
    host::end_process(host::ExecOutcome{exit_code, 0});
}

uint16_t last_child_result() {
    return host::g_last_child_result;
}

void set_ctrl_c_handler(void (*handler)()) {
    host::g_ctrl_c_handler = handler;
}

}  // namespace services
