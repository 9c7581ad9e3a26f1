#include "tests/harness/host_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "tests/harness/build_tree.h"
#include "tests/harness/host_files.h"

extern char** environ;

namespace harness {

namespace {

// A run that has not ended after this long is stuck (a loop that never
// reads the keyboard again); the watchdog ends it so the test fails.
constexpr unsigned WATCHDOG_SECONDS = 120;

std::string name_of(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> environment_of(const Command& command) {
    std::vector<std::string> entries;
    if (command.base == Environment::INHERITED) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            entries.emplace_back(*entry);
        }
    }
    for (const std::string& set : command.environment) {
        std::erase_if(entries,
                      [&](const std::string& entry) { return name_of(entry) == name_of(set); });
        entries.push_back(set);
    }
    return entries;
}

// The pointers execve takes, into words that outlive the call.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::Process(const Command& command) : files_("kit-process") {
    const std::filesystem::path keys = files_ / "keys";
    const std::filesystem::path output = files_ / "output";
    const std::filesystem::path errors = files_ / "errors";
    write_host_file(keys, command.keys);
    int silent[2] = {-1, -1};
    const bool piped = command.keyboard != Keyboard::KEYS;
    if (piped && ::pipe2(silent, O_CLOEXEC) != 0) {
        return;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = command.argv;
    std::vector<std::string> entries = environment_of(command);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(entries);
    const struct rlimit limit { rlim_t(command.file_size_limit), rlim_t(command.file_size_limit) };

    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = piped ? silent[0] : ::open(keys.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || argv[0] == nullptr) {
            ::_exit(127);
        }
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (command.file_size_limit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::alarm(WATCHDOG_SECONDS);  // kept across exec: ends a stuck run
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (silent[0] >= 0) {
        ::close(silent[0]);
        silent_pipe_ = silent[1];  // held open: the input never ends
    }
    if (command.keyboard == Keyboard::TYPED) {
        type(command.keys);
    }
}

bool Process::type(const std::string& keys) {
    size_t done = 0;
    while (silent_pipe_ >= 0 && done < keys.size()) {
        const ssize_t n = ::write(silent_pipe_, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return silent_pipe_ >= 0;
}

void Process::end_keyboard() {
    if (silent_pipe_ >= 0) {
        ::close(silent_pipe_);
        silent_pipe_ = -1;
    }
}

Process::~Process() {
    if (pid_ > 0 && !waited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (silent_pipe_ >= 0) {
        ::close(silent_pipe_);
    }
}

Ended Process::wait() {
    Ended ended;
    if (pid_ <= 0 || waited_) {
        return ended;
    }
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    waited_ = true;
    if (silent_pipe_ >= 0) {
        ::close(silent_pipe_);
        silent_pipe_ = -1;
    }
    if (waited != pid_) {
        return ended;
    }
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + ended.signal;
    ended.output = read_host_file(files_ / "output");
    ended.errors = read_host_file(files_ / "errors");
    return ended;
}

Ended run(const Command& command) {
    return Process(command).wait();
}

Command dosrun_command(const std::vector<std::string>& words) {
    Command command;
    command.argv = {dosrun_path().string()};
    command.argv.insert(command.argv.end(), words.begin(), words.end());
    return command;
}

pid_t first_child_of(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

bool has_ended(pid_t pid, int looks) {
    for (int i = 0; i < looks; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t state = line.rfind(')');
        if (!stat || (state != std::string::npos && line.compare(state, 4, ") Z ") == 0)) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

}  // namespace harness
