// The state file: what travels between a parent and its child, and the
// refusal of files that are not whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/state_file.h"
#include "platform/host/system_state.h"
#include "tests/harness/temporary_directory.h"

namespace {

using host::state_file::decode_outcome;
using host::state_file::decode_request;

// Samples in which every field differs from a fresh record's, so that a
// round trip compared with == tests each one, and a field the file leaves
// out comes back changed. The structured bindings name every field: one
// added to a record stops this from compiling until it has a value here.
// A mounted drive of one disk, held as descriptor fd.
host::DriveState one_disk(const std::string& root, const std::string& current, int32_t fd = -1) {
    host::DriveState drive;
    drive.mounted = true;
    drive.disks = {{root, fd}};
    drive.current_directory = current;
    return drive;
}

host::SystemState sample_state() {
    host::SystemState state;
    auto& [drives, current_drive, screen, terminal_shows, pending_keys, scan_code_next,
           keyboard_input_ended, screens_taken, bells_since_snapshot, terminal_view,
           terminal_attribute, drives_held_by_parents] = state;
    auto& [mounted, disks, disk_in_drive, current_directory] = drives[0];
    mounted = true;
    auto& [host_path, fd] = disks.emplace_back();
    host_path = "/tmp/a";
    fd = 7;
    disks.push_back({"/tmp/a2", 8});
    disk_in_drive = 1;
    current_directory = "GRADES\\DATA";
    drives[25] = one_disk("/opt/kit/system", "", 9);
    drives_held_by_parents = 0x2000001;
    current_drive = 25;
    auto& [cells, cursor_row, cursor_column, video_mode] = screen;
    cells[3][7] = {'X', 0x1E};
    cells[24][79] = {0xCD, 0x70};
    cursor_row = 24;
    cursor_column = 79;
    video_mode = 7;
    terminal_shows.cells[0][0] = {'Y', 0x07};
    terminal_shows.cursor_row = 0xFF;
    pending_keys = std::string("ab\0\x3B", 4);
    scan_code_next = true;
    keyboard_input_ended = true;
    screens_taken = 42;
    bells_since_snapshot = 3;
    terminal_view = {60, 132, 5};
    terminal_attribute = 0x1E;
    return state;
}

host::LauncherSettings sample_settings() {
    host::LauncherSettings settings;
    auto& [printer, screens_directory, terminal_active, terminal_type] = settings;
    auto& [file, command] = printer;
    file = "/tmp/printer.txt";
    command = {"lpr", "-P", "office"};
    screens_directory = "/tmp/screens";
    terminal_active = true;
    terminal_type = "xterm-256color";
    return settings;
}

host::ExecRequest sample_request() {
    host::ExecRequest request;
    auto& [program_path, environment, command_tail, fcb1, fcb2, files] = request;
    program_path = "A:\\GRADE1.COM";
    environment = host::environment_entries({"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM"});
    command_tail = {3, ' ', 'C', ':', 13};
    fcb1[0] = 3;
    fcb2[36] = 0x99;
    // A file opened for reading and writing, its duplicate on handle 19,
    // and one whose pointer stands before its start.
    files = {{5, 9, 2, 0x1234567890}, {19, 9, 2, 0x1234567890}, {7, 12, 0, -3}};
    return request;
}

TEST(StateFile, RequestTravelsWhole) {
    const auto bytes =
        host::state_file::encode_request(sample_settings(), sample_state(), sample_request());
    host::LauncherSettings settings;
    host::SystemState state;
    host::ExecRequest request;
    std::string error;
    ASSERT_TRUE(decode_request(bytes, settings, state, request, error)) << error;
    EXPECT_TRUE(settings == sample_settings());
    EXPECT_TRUE(state == sample_state());
    EXPECT_TRUE(request == sample_request());
}

TEST(StateFile, OutcomeTravelsWhole) {
    const auto bytes = host::state_file::encode_outcome(sample_state(), {7, 1});
    host::SystemState state;
    host::ExecOutcome outcome;
    std::string error;
    ASSERT_TRUE(decode_outcome(bytes, state, outcome, error)) << error;
    EXPECT_TRUE(state == sample_state());
    EXPECT_EQ(outcome.return_code, 7);
    EXPECT_EQ(outcome.termination_type, 1);
    // An outcome is not a request, and the other way round.
    host::LauncherSettings settings;
    host::ExecRequest request;
    EXPECT_FALSE(decode_request(bytes, settings, state, request, error));
    EXPECT_FALSE(decode_outcome(
        host::state_file::encode_request(sample_settings(), sample_state(), sample_request()),
        state, outcome, error));
}

// What a child hands back is taken over whole, but for the drive table: a
// child mounts nothing, and only the current directories of drives both
// know, and a current drive mounted here, come back.
TEST(StateFile, TheParentTakesTheChildsStateButKeepsItsDrives) {
    host::SystemState parent;
    parent.drives[0] = one_disk("/tmp/a", "");
    parent.drives[2] = one_disk("/tmp/c", "OLD");
    parent.drives[3] = one_disk("/tmp/d", "STAYS");
    parent.drives[4] = one_disk("/tmp/e1", "", 5);
    parent.drives[4].disks.push_back({"/tmp/e2", 6});
    parent.drives[5] = parent.drives[4];
    parent.drives_held_by_parents = 1;
    parent.current_drive = 2;
    host::SystemState child = sample_state();
    child.drives[0] = one_disk("/elsewhere", "NEW");
    child.drives[1] = one_disk("/tmp/b", "B");      // not mounted in the parent
    child.drives[2] = {};                           // unmounted in the child
    child.drives[3] = one_disk("/tmp/d", "MOVED");  // a cd in the child
    child.drives[4] = parent.drives[4];
    child.drives[4].disk_in_drive = 1;  // a disk change in the child
    child.drives[5] = parent.drives[5];
    child.drives[5].disks = {{"/x", 1}, {"/y", 2}, {"/z", 3}};
    child.drives[5].disk_in_drive = 2;  // not a disk of the parent's
    child.current_drive = 3;

    host::SystemState expected = child;
    expected.drives = parent.drives;
    expected.drives[0].current_directory = "NEW";
    expected.drives[3].current_directory = "MOVED";
    expected.drives[4].disk_in_drive = 1;
    expected.drives_held_by_parents = 1;
    EXPECT_TRUE(host::state_after_child(parent, child) == expected);
    EXPECT_EQ(host::state_after_child(parent, child).drives[4].host_root(), "/tmp/e2");

    child.current_drive = 1;  // a drive this process does not have
    expected.current_drive = parent.current_drive;
    EXPECT_TRUE(host::state_after_child(parent, child) == expected);
    child.current_drive = 26;
    EXPECT_TRUE(host::state_after_child(parent, child) == expected);
}

TEST(StateFile, EveryTruncationIsRefused) {
    const auto whole =
        host::state_file::encode_request(sample_settings(), sample_state(), sample_request());
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(length));
        host::LauncherSettings settings;
        host::SystemState state;
        host::ExecRequest request;
        std::string error;
        ASSERT_FALSE(decode_request(part, settings, state, request, error)) << length;
        EXPECT_FALSE(error.empty());
    }
}

TEST(StateFile, DamagedFilesAreRefused) {
    const auto whole = host::state_file::encode_outcome(sample_state(), {0, 0});
    // The first drive follows the 11-byte header: its mounted flag, its
    // count of disks, then the first disk's path ("/tmp/a": length and
    // bytes) and descriptor, the second disk's ("/tmp/a2"), the disk in
    // the drive.
    constexpr size_t DISK_COUNT = 12;
    constexpr size_t FIRST_LENGTH = 16;
    constexpr size_t FIRST_FD = FIRST_LENGTH + 4 + 6;
    constexpr size_t DISK_IN_DRIVE = FIRST_FD + 4 + 4 + 7 + 4;
    struct Damage {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Damage damages[] = {
        {"magic", 0, 'X'},
        {"version", 8, 9},
        {"kind", 10, 7},
        {"mounted flag", 11, 2},
        {"huge length", FIRST_LENGTH + 3, 0x7F},
        {"length past the end", FIRST_LENGTH + 2, 0x01},
        {"too many disks", DISK_COUNT + 3, 0x7F},
        {"a mounted drive without a disk", DISK_COUNT, 0},
        {"a descriptor below -1", FIRST_FD + 3, 0x80},
        {"the disk in the drive past its disks", DISK_IN_DRIVE, 2},
        // The terminal's attribute (a word) ends the system state, before
        // the outcome's two bytes: 011Eh is no attribute.
        {"terminal attribute", whole.size() - 3, 0x01},
        // The window's top row, the byte before it: row 25 is off the screen.
        {"terminal window", whole.size() - 5, 25},
    };
    for (const Damage& d : damages) {
        auto bytes = whole;
        bytes[d.offset] = d.value;
        host::SystemState state;
        host::ExecOutcome outcome;
        std::string error;
        EXPECT_FALSE(decode_outcome(bytes, state, outcome, error)) << d.name;
    }
    auto longer = whole;
    longer.push_back(0);
    host::SystemState state;
    host::ExecOutcome outcome;
    std::string error;
    EXPECT_FALSE(decode_outcome(longer, state, outcome, error));
    EXPECT_EQ(error, "it has bytes after its end");

    auto bad_type = whole;
    bad_type.back() = 9;
    EXPECT_FALSE(decode_outcome(bad_type, state, outcome, error));
}

TEST(StateFile, RequestsWithImpossibleContentsAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(host::SystemState&, host::ExecRequest&);
    };
    const Case cases[] = {
        {"drive out of range",
         [](host::SystemState& s, host::ExecRequest&) { s.current_drive = 26; }},
        {"environment without its end",
         [](host::SystemState&, host::ExecRequest& r) {
             r.environment = {'A', '=', '1', 0};
         }},
        {"environment too large",
         [](host::SystemState&, host::ExecRequest& r) {
             r.environment.assign(host::ENVIRONMENT_MAX_BYTES + 1, 'A');
         }},
        {"tail too long",
         [](host::SystemState&, host::ExecRequest& r) { r.command_tail.assign(129, 'x'); }},
        {"tail too short", [](host::SystemState&, host::ExecRequest& r) { r.command_tail = {0}; }},
        {"program path too long",
         [](host::SystemState&, host::ExecRequest& r) { r.program_path.assign(200, 'P'); }},
        {"inherited file on a standard handle",
         [](host::SystemState&, host::ExecRequest& r) { r.files[0].handle = 4; }},
        {"inherited file past the table",
         [](host::SystemState&, host::ExecRequest& r) { r.files[0].handle = 20; }},
        {"two inherited files on one handle",
         [](host::SystemState&, host::ExecRequest& r) { r.files[1].handle = 5; }},
        {"inherited file without a descriptor",
         [](host::SystemState&, host::ExecRequest& r) { r.files[2].fd = -1; }},
        {"inherited file with no access code of DOS's",
         [](host::SystemState&, host::ExecRequest& r) { r.files[2].access = 3; }},
        {"more inherited files than handles",
         [](host::SystemState&, host::ExecRequest& r) {
             r.files.clear();
             for (uint8_t handle = 5; handle < 20; ++handle) {
                 r.files.push_back({handle, 9, 2, 0});
             }
             r.files.push_back({5, 9, 2, 0});
         }},
    };
    for (const Case& c : cases) {
        host::SystemState state = sample_state();
        host::ExecRequest request = sample_request();
        c.spoil(state, request);
        const auto bytes = host::state_file::encode_request(sample_settings(), state, request);
        host::LauncherSettings decoded_settings;
        host::SystemState decoded_state;
        host::ExecRequest decoded;
        std::string error;
        EXPECT_FALSE(decode_request(bytes, decoded_settings, decoded_state, decoded, error))
            << c.name;
    }
}

TEST(StateFile, WritesAndReadsFiles) {
    const harness::TemporaryDirectory temporary("state-file-test");
    const std::filesystem::path& dir = temporary.path();
    const std::string path = (dir / "state").string();
    const auto bytes = host::state_file::encode_outcome(sample_state(), {3, 0});
    std::string error;
    ASSERT_TRUE(host::state_file::write_file(path, bytes, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    std::vector<uint8_t> back;
    ASSERT_TRUE(host::state_file::read_file(path, back, error)) << error;
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(host::state_file::read_file((dir / "missing").string(), back, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(host::state_file::write_file((dir / "no" / "state").string(), bytes, error));
}

}  // namespace
