#include "tests/harness/program_run.h"

#include <cstdio>
#include <unistd.h>

#include "tests/harness/host_files.h"

namespace harness {

namespace {

Command command_for(const DriveMap& drives, const std::string& program, const RunOptions& options,
                    const std::filesystem::path& own_files, Keyboard keyboard) {
    Command command = dosrun_command(
        dosrun_words(drives, program, options, own_files / "screens", own_files / "printer"));
    command.keys = options.keys;
    command.keyboard = keyboard;
    command.environment = options.host_environment;
    return command;
}

}  // namespace

const Screen& Outcome::last() const {
    static const Screen none;
    return screens.empty() ? none : screens.back();
}

const Screen& at_last_read(const Outcome& outcome) {
    static const Screen none;
    return outcome.screens.size() >= 2 ? outcome.screens[outcome.screens.size() - 2] : none;
}

std::vector<std::string> dosrun_words(const DriveMap& drives, const std::string& program,
                                      const RunOptions& options,
                                      const std::filesystem::path& screens,
                                      const std::filesystem::path& own_printer) {
    std::vector<std::string> words;
    for (const auto& [letter, directory] : drives) {
        bool has_disks = false;
        for (const auto& disk : options.disks) {
            has_disks = has_disks || disk.first == letter;
        }
        if (!has_disks) {
            words.push_back("--drive");
            words.push_back(std::string(1, letter) + "=" + directory.string());
        }
    }
    for (const auto& [letter, directory] : options.disks) {
        words.push_back("--disk");
        words.push_back(std::string(1, letter) + "=" + directory.string());
    }
    if (!options.cwd.empty()) {
        words.push_back("--cwd");
        words.push_back(options.cwd);
    }
    for (const std::string& variable : options.environment) {
        words.push_back("--env");
        words.push_back(variable);
    }
    words.push_back("--screens");
    words.push_back(screens.string());
    words.push_back("--printer");
    words.push_back(options.printer.empty() ? own_printer.string() : options.printer);
    if (!options.print_command.empty()) {
        words.push_back("--print-command");
        words.push_back(options.print_command);
    }
    words.push_back("--");
    words.push_back(program);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    return words;
}

ProgramRun::ProgramRun(const DriveMap& drives, const std::string& program,
                       const RunOptions& options, Keyboard keyboard)
    : files_("kit-run"), own_printer_(options.printer.empty()),
      process_(command_for(drives, program, options, files_.path(), keyboard)) {}

bool ProgramRun::wait_for_snapshots(size_t count) const {
    const std::filesystem::path screens = files_ / "screens";
    for (int look = 0; look < 2000; ++look) {
        char name[16];
        std::snprintf(name, sizeof name, "%03zu.txt", count);
        std::error_code error;
        if (std::filesystem::exists(screens / name, error)) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

Outcome ProgramRun::wait() {
    const Ended ended = process_.wait();
    Outcome outcome;
    outcome.status = ended.status;
    outcome.errors = ended.errors;
    if (own_printer_) {
        outcome.printed = read_host_file(files_ / "printer");
    }
    outcome.screens = read_snapshots(files_ / "screens");
    return outcome;
}

Outcome run_program(const DriveMap& drives, const std::string& program, const RunOptions& options) {
    return ProgramRun(drives, program, options).wait();
}

}  // namespace harness
