// What the robustness tests add to the scenario harness: a listing of every
// mounted drive to compare before and after a run, a small file system that
// runs full at a chosen point, and runs in a pseudo-terminal, where Ctrl-C
// reaches a child while it writes to the screen.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/scenario/scenario_harness.h"

namespace robustness {

namespace fs = std::filesystem;
using harness::screens_text;
using scenario::Drives;
using scenario::Outcome;
using scenario::RunOptions;
using scenario::Screen;

// One entry of a drive: a file or a directory, as DOS would list it.
struct ListedEntry {
    bool directory = false;
    bool read_only = false;
    unsigned long long size = 0;
    unsigned dos_date = 0;
    unsigned dos_time = 0;
    unsigned long long content_hash = 0;  // files only

    bool operator==(const ListedEntry&) const = default;
};

// Every entry of every drive, by "X:\PATH\NAME".
using Listing = std::map<std::string, ListedEntry>;

// The host directories of drives Z: (the system drive dosrun mounts) and T:
// (the scenario helpers every run mounts), which every run sees too.
std::map<char, fs::path> fixed_drives();

// Lists the drives (the given ones and the fixed ones).
Listing list_drives(const std::map<char, fs::path>& drives);

// Where a run may change things: "C:\GRADES" (that directory and all below
// it), "B:" (the whole drive), or nothing at all.
struct MayChange {
    std::vector<std::string> places;
};

// The entries that differ between the two listings outside the places that
// may change, one line each; empty when there are none.
std::string changes_outside(const Listing& before, const Listing& after, const MayChange& allowed);

// A tmpfs mounted over a drive's directory for one test, with a fixed number
// of 4 KiB pages free: the way a disk runs full. Needs the right to mount
// (root); available() says whether the mount was made.
class SmallDisk {
  public:
    explicit SmallDisk(const fs::path& directory, unsigned total_pages = 512);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    std::string why_not() const { return why_not_; }
    // Fills the disk with a file (in the drive's root, FILLER.BIN) until
    // exactly pages pages stay free.
    void leave_free(unsigned long long pages);
    unsigned long long free_pages() const;

  private:
    fs::path directory_;
    bool mounted_ = false;
    std::string why_not_;
};

constexpr unsigned long long PAGE = 4096;
// The pages a file of size bytes takes on the small disk.
inline unsigned long long pages_of(unsigned long long size) {
    return (size + PAGE - 1) / PAGE;
}

// A run of dosrun in a pseudo-terminal of 80x25 under a shell that notes the
// terminal's modes (stty -g) before and after it.
struct TerminalRun {
    int status = -1;           // dosrun's exit status
    std::string modes_before;  // stty -g
    std::string modes_after;
    std::string output;           // every byte the terminal was sent
    std::vector<Screen> screens;  // dosrun's snapshots
};

// Steps of a terminal run: wait until the terminal has been sent `wait_for`
// (empty: no wait), then type `keys`.
struct TerminalStep {
    std::string wait_for;
    std::string keys;
    // Wait for a keyboard read whose snapshot shows wait_for instead: the
    // terminal is sent only the cells that changed, so a line drawn over
    // another may never reach it whole.
    bool at_a_read = false;
};

// Runs PROGRAM on the drives (and T:) in a terminal, with the steps in
// order: the steps give the keys, the options dosrun's command line (their
// keys and host environment are not used).
TerminalRun run_in_terminal(const std::map<char, fs::path>& drives, const std::string& program,
                            const RunOptions& options, const std::vector<TerminalStep>& steps);

// The drives of one test, with the listings to compare before and after a
// run on them.
class Rig {
  public:
    fs::path install_disk(char letter = 'A') { return drives.install_disk(letter); }
    fs::path empty(char letter) { return drives.empty(letter); }
    const std::map<char, fs::path>& mounted() const { return drives.mounted(); }
    Listing listing() const { return list_drives(mounted()); }
    Outcome run(const std::string& program, const RunOptions& options) const {
        return drives.run(program, options);
    }
    // PROGRAM started from A:\ with the keys.
    Outcome run(const std::string& program, const std::string& keys) const {
        return drives.run(program, {keys, "A:\\", {}, {}});
    }

    Drives drives;
};

// The sample application's two sets, as the build stages them.
fs::path startup_set();
fs::path control_set();

// Flips one bit in the middle of a member's compressed data, found through
// the archive's central directory; the file is written anew, never through
// a link into the built disk.
void flip_bit_in_member(const fs::path& file, const std::string& member);

// A member size that takes an unpacking program long enough that a test can
// act while it is written (40 MB of zeros, which packs small).
constexpr unsigned long long BIG_MEMBER_SIZE = 40ull << 20;

// An install disk whose unpacking programs each carry one member of
// BIG_MEMBER_SIZE (MTBIG.BIN, MT2.OVL and MT.DOC), made once in the build
// tree (again whenever the unpacker or mkdisk is built again).
fs::path big_member_disk();

// The names an installation or TUTORKIT may leave on the large-member
// disk's destinations: its members, CONFIG.SYS, MT.DOC, KEEP.TXT and DATA.
std::set<std::string> application_file_names();

}  // namespace robustness
