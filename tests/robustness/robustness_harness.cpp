#include "tests/robustness/robustness_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace robustness {

namespace {

// A terminal run that has not ended after this long is stuck; it is ended so
// that the test fails instead of hanging.
constexpr int WATCHDOG_MS = 120000;

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

unsigned long long fnv1a(const std::string& bytes) {
    unsigned long long hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// Hashes of files whose inode, size and change time were seen before: any
// write to a file moves its change time, so an unchanged stat means unchanged
// bytes, and the large programs of the fixed drives are read once.
struct HashKey {
    dev_t device;
    ino_t inode;
    off_t size;
    long long modified_ns;
    long long changed_ns;
    auto operator<=>(const HashKey&) const = default;
};

unsigned long long content_hash(const fs::path& file, const struct stat& status) {
    static std::map<HashKey, unsigned long long> known;
    const HashKey key{status.st_dev, status.st_ino, status.st_size,
                      status.st_mtim.tv_sec * 1000000000ll + status.st_mtim.tv_nsec,
                      status.st_ctim.tv_sec * 1000000000ll + status.st_ctim.tv_nsec};
    if (const auto found = known.find(key); found != known.end()) {
        return found->second;
    }
    const unsigned long long hash = fnv1a(scenario::read_host_file(file));
    known[key] = hash;
    return hash;
}

void list_directory(const fs::path& host, const std::string& dos, Listing& listing) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(host, error)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0) {
            continue;
        }
        const std::string name = dos + "\\" + upper(entry.path().filename().string());
        ListedEntry listed;
        listed.directory = S_ISDIR(status.st_mode);
        listed.read_only = (status.st_mode & S_IWUSR) == 0;
        struct tm local {};
        const time_t seconds = status.st_mtime;
        ::localtime_r(&seconds, &local);
        listed.dos_date =
            unsigned((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
        listed.dos_time = unsigned(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
        if (listed.directory) {
            listing[name] = listed;
            list_directory(entry.path(), name, listing);
            continue;
        }
        listed.size = static_cast<unsigned long long>(status.st_size);
        listed.content_hash = content_hash(entry.path(), status);
        listing[name] = listed;
    }
}

bool may_change(const std::string& name, const MayChange& allowed) {
    for (const std::string& place : allowed.places) {
        const std::string prefix = upper(place);
        if (prefix.size() == 2 && name.compare(0, 2, prefix) == 0) {
            return true;  // the whole drive
        }
        if (name == prefix || name.compare(0, prefix.size() + 1, prefix + "\\") == 0) {
            return true;
        }
    }
    return false;
}

std::string describe(const ListedEntry& entry) {
    std::ostringstream text;
    text << (entry.directory ? "dir" : "file") << (entry.read_only ? " r/o" : "") << " size "
         << entry.size << " date " << entry.dos_date << " time " << entry.dos_time << " hash "
         << std::hex << entry.content_hash;
    return text.str();
}

}  // namespace

std::map<char, fs::path> fixed_drives() {
    return scenario::with_tools_drive({{'Z', scenario::binary_dir() / "system"}});
}

Listing list_drives(const std::map<char, fs::path>& drives) {
    Listing listing;
    std::map<char, fs::path> all = fixed_drives();
    for (const auto& [letter, path] : drives) {
        all[letter] = path;
    }
    for (const auto& [letter, path] : all) {
        const std::string root = std::string(1, letter) + ":";
        listing[root] = ListedEntry{true};
        list_directory(path, root, listing);
    }
    return listing;
}

// True when a directory differs only in its date and time and holds a place
// that may change: making or removing an entry in a directory moves the
// directory's own stamp, which the listing reads in two-second units.
bool only_stamp_of_parent(const std::string& name, const ListedEntry& was, const ListedEntry& is,
                          const MayChange& allowed) {
    if (!was.directory || !is.directory || was.size != is.size || was.read_only != is.read_only) {
        return false;
    }
    for (const std::string& place : allowed.places) {
        const std::string upper_place = upper(place);
        const size_t separator = upper_place.rfind('\\');
        if (separator == name.size() && upper_place.compare(0, separator, name) == 0) {
            return true;
        }
    }
    return false;
}

std::string changes_outside(const Listing& before, const Listing& after, const MayChange& allowed) {
    std::string changes;
    for (const auto& [name, entry] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            if (!may_change(name, allowed)) {
                changes += "removed " + name + "\n";
            }
        } else if (!(found->second == entry) && !may_change(name, allowed) &&
                   !only_stamp_of_parent(name, entry, found->second, allowed)) {
            changes += "changed " + name + ": " + describe(entry) + " -> " +
                       describe(found->second) + "\n";
        }
    }
    for (const auto& [name, entry] : after) {
        if (before.count(name) == 0 && !may_change(name, allowed)) {
            changes += "added " + name + ": " + describe(entry) + "\n";
        }
    }
    return changes;
}

SmallDisk::SmallDisk(const fs::path& directory, unsigned total_pages) : directory_(directory) {
    const std::string options = "size=" + std::to_string(total_pages * PAGE) + ",mode=0755";
    if (::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        // Whatever a run left open has ended with it.
        ::umount2(directory_.c_str(), MNT_DETACH);
    }
}

unsigned long long SmallDisk::free_pages() const {
    struct statvfs status {};
    if (::statvfs(directory_.c_str(), &status) != 0) {
        return 0;
    }
    return status.f_bavail * status.f_frsize / PAGE;
}

void SmallDisk::leave_free(unsigned long long pages) {
    const unsigned long long now = free_pages();
    if (now < pages) {
        throw std::runtime_error("the small disk has too few pages");
    }
    std::ofstream filler(directory_ / "FILLER.BIN", std::ios::binary | std::ios::app);
    const std::string page(PAGE, 'F');
    for (unsigned long long i = 0; i < now - pages; ++i) {
        filler << page;
    }
}

TerminalRun run_in_terminal(const std::map<char, fs::path>& drives, const std::string& program,
                            const RunOptions& options, const std::vector<TerminalStep>& steps) {
    TerminalRun run;
    const harness::TemporaryDirectory work_directory("kit-terminal");
    const fs::path work = work_directory.path();
    std::string command = harness::shell_word(harness::dosrun_path().string());
    for (const std::string& argument :
         harness::dosrun_words(scenario::with_tools_drive(drives), program, options,
                               work / "screens", work / "printer")) {
        command += " " + harness::shell_word(argument);
    }
    const std::string script = "stty -g > " + harness::shell_word((work / "before").string()) +
                               "; " + command + "; echo $? > " +
                               harness::shell_word((work / "status").string()) + "; stty -g > " +
                               harness::shell_word((work / "after").string());

    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        ::setenv("TERM", "xterm", 1);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    size_t step = 0;
    size_t searched_from = 0;  // each step waits for text sent after the last
    int snapshots_seen = 0;    // and for a snapshot taken after the last
    int waited_ms = 0;
    for (;;) {
        while (step < steps.size()) {
            const TerminalStep& next = steps[step];
            if (next.at_a_read) {
                int newest = snapshots_seen;
                char name[16];
                for (;; ++newest) {
                    std::snprintf(name, sizeof name, "%03d.txt", newest + 1);
                    if (!fs::exists(work / "screens" / name)) {
                        break;
                    }
                }
                std::snprintf(name, sizeof name, "%03d.txt", newest);
                if (newest == snapshots_seen ||
                    scenario::read_host_file(work / "screens" / name).find(next.wait_for) ==
                        std::string::npos) {
                    break;
                }
                snapshots_seen = newest;
            } else if (!next.wait_for.empty()) {
                const size_t at = run.output.find(next.wait_for, searched_from);
                if (at == std::string::npos) {
                    break;
                }
                searched_from = at + next.wait_for.size();
            }
            if (!next.keys.empty() && ::write(master, next.keys.data(), next.keys.size()) < 0) {
                break;
            }
            ++step;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 50);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;  // the shell has ended and closed the terminal
            }
            run.output.append(buffer, static_cast<size_t>(n));
        } else if (ready == 0 && (waited_ms += 50) > WATCHDOG_MS) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);

    const std::string status_text = scenario::read_host_file(work / "status");
    run.status = status_text.empty() ? -1 : std::stoi(status_text);
    run.modes_before = scenario::read_host_file(work / "before");
    run.modes_after = scenario::read_host_file(work / "after");
    run.screens = harness::read_snapshots(work / "screens");
    return run;
}

fs::path startup_set() {
    return scenario::sample_file("startup");
}
fs::path control_set() {
    return scenario::binary_dir() / "sample" / "control";  // MT2.OVL is made in the build
}

void flip_bit_in_member(const fs::path& file, const std::string& member) {
    std::string bytes = scenario::read_host_file(file);
    auto word = [&](size_t at) {
        return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8;
    };
    auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    for (size_t at = bytes.rfind("PK\x01\x02"); at != std::string::npos && at > 0;
         at = bytes.rfind("PK\x01\x02", at - 1)) {
        const unsigned name_length = word(at + 28);
        if (bytes.compare(at + 46, name_length, member) != 0) {
            continue;
        }
        const size_t local = dword(at + 42);
        const size_t data = local + 30 + word(local + 26) + word(local + 28);
        bytes[data + dword(at + 20) / 2] ^= 0x10;
        fs::remove(file);  // never through a link into the built disk
        std::ofstream(file, std::ios::binary) << bytes;
        fs::permissions(file, fs::perms::owner_all);
        return;
    }
    throw std::runtime_error("no member " + member + " in " + file.string());
}

// Made once, in the build tree, under a lock, since each test runs as a
// process of its own.
fs::path big_member_disk() {
    const fs::path root = scenario::binary_dir() / "robustness-big-disk";
    const fs::path done = root / "made";
    fs::create_directories(root);
    const int lock = ::open((root.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    ::flock(lock, LOCK_EX);
    // Made again whenever anything it is made from was built again.
    std::string made_from;
    std::string failure;
    for (const fs::path& tool :
         {scenario::built_program("UNPACK.COM"), scenario::binary_dir() / "mkdisk",
          scenario::disk_file("INSTALL.COM"), scenario::disk_file("TUTORKIT.COM"),
          scenario::disk_file("CONFIG.SYS")}) {
        made_from += tool.string() + " " + std::to_string(scenario::modification_seconds(tool)) +
                     " " + std::to_string(fs::file_size(tool)) + "\n";
    }
    if (scenario::read_host_file(done) != made_from) {
        fs::remove_all(root / "disk");
        for (const char* set : {"startup", "control"}) {
            fs::remove_all(root / set);
            fs::create_directories(root / set);
        }
        for (const auto& entry : fs::directory_iterator(startup_set())) {
            fs::copy_file(entry.path(), root / "startup" / entry.path().filename());
        }
        for (const auto& entry : fs::directory_iterator(control_set())) {
            fs::copy_file(entry.path(), root / "control" / entry.path().filename());
        }
        for (const fs::path& big :
             {root / "startup" / "MTBIG.BIN", root / "control" / "MT2.OVL", root / "MT.DOC"}) {
            fs::remove(big);
            std::ofstream(big, std::ios::binary).close();
            fs::resize_file(big, BIG_MEMBER_SIZE);
        }
        const harness::Ended made = harness::run(harness::Command{
            {(scenario::binary_dir() / "mkdisk").string(), "--unpacker",
             scenario::built_program("UNPACK.COM").string(), "--startup",
             (root / "startup").string(), "--control", (root / "control").string(), "--config",
             scenario::disk_file("CONFIG.SYS").string(), "--doc", (root / "MT.DOC").string(),
             "--program", scenario::disk_file("INSTALL.COM").string(), "--program",
             scenario::disk_file("TUTORKIT.COM").string(), "--out", (root / "disk").string()}});
        fs::remove(done);
        if (made.status == 0) {
            std::ofstream(done) << made_from;
        } else {
            failure = "mkdisk ended with " + std::to_string(made.status) + ": " + made.errors;
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    if (!failure.empty()) {
        throw std::runtime_error("the disk of large members: " + failure);
    }
    return root / "disk";
}

// The names an installation or TUTORKIT may leave: the members of the
// large-member disk, CONFIG.SYS, MT.DOC and the user's own file.
std::set<std::string> application_file_names() {
    std::set<std::string> names = {"CONFIG.SYS", "MT.DOC", "KEEP.TXT", "DATA"};
    const fs::path root = scenario::binary_dir() / "robustness-big-disk";
    for (const char* set : {"startup", "control"}) {
        for (const auto& entry : fs::directory_iterator(root / set)) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

}  // namespace robustness
