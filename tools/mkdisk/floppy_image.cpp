/*
 * Builds a floppy image by running two mtools programs in turn: mformat creates and formats a
 * temporary file, mcopy fills it, and a rename then gives it its final name. Both go through
 * run_mtools, which waits for the child and turns a failure into an exception carrying what the
 * child wrote to standard error. make_floppy_image catches that, removes the temporary file and
 * the log, and throws again with the format and the image named.
 */
#include "tools/mkdisk/floppy_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

extern char** environ;

namespace mkdisk {

namespace fs = std::filesystem;

namespace {

// Runs an mtools command with its standard error into log, without a shell.
// 8.3 names only, and no complaint about a missing configuration file.
void run_mtools(std::vector<std::string> argv, const fs::path& log) {
    std::vector<std::string> environment = {"MTOOLS_NO_VFAT=1", "MTOOLS_SKIP_CHECK=1"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    // The pointers reach into argv's own strings, which must stay unchanged until the child is
    // started.
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& variable : environment) {
        env.push_back(variable.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // posix_spawnp searches PATH and returns the error number itself, so strerror below is given
    // started and not errno.
    const int started = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        throw std::runtime_error("cannot run " + argv[0] + " (mtools): " + std::strerror(started));
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs; EINTR means wait again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::string complaint((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r')) {
            complaint.pop_back();
        }
        throw std::runtime_error(argv[0] + " failed" +
                                 (complaint.empty() ? std::string() : ": " + complaint));
    }
}

}  // namespace

void make_floppy_image(const fs::path& image, const FloppyFormat& format,
                       const std::vector<fs::path>& files) {
    // DISK1440.img is built as DISK1440.img.part in the same directory, which keeps the final
    // rename within one file system.
    fs::path temporary = image;
    temporary += ".part";
    fs::path log = image;
    log += ".log";
    std::error_code ignored;
    fs::remove(temporary, ignored);
    try {
        run_mtools({"mformat", "-C", "-i", temporary.string(), "-f", format.kilobytes, "-v",
                    "TALLYMARK", "::"},
                   log);
        std::vector<std::string> copy = {"mcopy", "-m", "-i", temporary.string()};
        for (const fs::path& file : files) {
            copy.push_back(file.string());
        }
        copy.push_back("::/");
        run_mtools(copy, log);
    } catch (const std::runtime_error& error) {
        fs::remove(temporary, ignored);
        fs::remove(log, ignored);
        throw std::runtime_error("the " + std::string(format.name) + " image " + image.string() +
                                 ": " + error.what());
    }
    fs::remove(log, ignored);
    fs::rename(temporary, image);
}

}  // namespace mkdisk
