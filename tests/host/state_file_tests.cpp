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

namespace {

using host::state_file::decode_outcome;
using host::state_file::decode_request;

host::SystemState sample_state() {
    host::SystemState state;
    state.drives[0] = {true, "/tmp/a", "GRADES\\DATA"};
    state.drives[25] = {true, "/opt/kit/system", ""};
    state.current_drive = 25;
    state.screen.cells[3][7] = {'X', 0x1E};
    state.screen.cells[24][79] = {0xCD, 0x70};
    state.screen.cursor_row = 24;
    state.screen.cursor_column = 79;
    state.terminal_shows.cells[0][0] = {'Y', 0x07};
    state.pending_keys = std::string("ab\0\x3B", 4);
    state.keyboard_input_ended = true;
    state.printer.file = "/tmp/printer.txt";
    state.printer.command = {"lpr", "-P", "office"};
    state.screens_directory = "/tmp/screens";
    state.screens_taken = 42;
    state.terminal_active = true;
    state.terminal_type = "xterm-256color";
    state.scan_code_next = true;
    state.bells_since_snapshot = 3;
    state.terminal_attribute = 0x1E;
    return state;
}

host::ExecRequest sample_request() {
    host::ExecRequest request;
    request.program_path = "A:\\GRADE1.COM";
    request.environment = host::environment_entries({"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM"});
    request.command_tail = {3, ' ', 'C', ':', 13};
    request.fcb1[0] = 3;
    request.fcb2[36] = 0x99;
    return request;
}

void expect_same(const host::SystemState& a, const host::SystemState& b) {
    for (size_t d = 0; d < a.drives.size(); ++d) {
        EXPECT_EQ(a.drives[d].mounted, b.drives[d].mounted);
        EXPECT_EQ(a.drives[d].host_root, b.drives[d].host_root);
        EXPECT_EQ(a.drives[d].current_directory, b.drives[d].current_directory);
    }
    EXPECT_EQ(a.current_drive, b.current_drive);
    for (int r = 0; r < host::SCREEN_ROWS; ++r) {
        for (int c = 0; c < host::SCREEN_COLUMNS; ++c) {
            EXPECT_EQ(a.screen.cells[r][c].character, b.screen.cells[r][c].character);
            EXPECT_EQ(a.screen.cells[r][c].attribute, b.screen.cells[r][c].attribute);
            EXPECT_EQ(a.terminal_shows.cells[r][c].character,
                      b.terminal_shows.cells[r][c].character);
        }
    }
    EXPECT_EQ(a.screen.cursor_row, b.screen.cursor_row);
    EXPECT_EQ(a.screen.cursor_column, b.screen.cursor_column);
    EXPECT_EQ(a.screen.video_mode, b.screen.video_mode);
    EXPECT_EQ(a.pending_keys, b.pending_keys);
    EXPECT_EQ(a.keyboard_input_ended, b.keyboard_input_ended);
    EXPECT_EQ(a.printer.file, b.printer.file);
    EXPECT_EQ(a.printer.command, b.printer.command);
    EXPECT_EQ(a.screens_directory, b.screens_directory);
    EXPECT_EQ(a.screens_taken, b.screens_taken);
    EXPECT_EQ(a.terminal_active, b.terminal_active);
    EXPECT_EQ(a.terminal_type, b.terminal_type);
    EXPECT_EQ(a.scan_code_next, b.scan_code_next);
    EXPECT_EQ(a.bells_since_snapshot, b.bells_since_snapshot);
    EXPECT_EQ(a.terminal_attribute, b.terminal_attribute);
}

TEST(StateFile, RequestTravelsWhole) {
    const auto bytes = host::state_file::encode_request(sample_state(), sample_request());
    host::SystemState state;
    host::ExecRequest request;
    std::string error;
    ASSERT_TRUE(decode_request(bytes, state, request, error)) << error;
    expect_same(state, sample_state());
    const host::ExecRequest expected = sample_request();
    EXPECT_EQ(request.program_path, expected.program_path);
    EXPECT_EQ(request.environment, expected.environment);
    EXPECT_EQ(request.command_tail, expected.command_tail);
    EXPECT_EQ(request.fcb1, expected.fcb1);
    EXPECT_EQ(request.fcb2, expected.fcb2);
}

TEST(StateFile, OutcomeTravelsWhole) {
    const auto bytes = host::state_file::encode_outcome(sample_state(), {7, 1});
    host::SystemState state;
    host::ExecOutcome outcome;
    std::string error;
    ASSERT_TRUE(decode_outcome(bytes, state, outcome, error)) << error;
    expect_same(state, sample_state());
    EXPECT_EQ(outcome.return_code, 7);
    EXPECT_EQ(outcome.termination_type, 1);
    // An outcome is not a request, and the other way round.
    host::ExecRequest request;
    EXPECT_FALSE(decode_request(bytes, state, request, error));
    EXPECT_FALSE(decode_outcome(host::state_file::encode_request(sample_state(), sample_request()),
                                state, outcome, error));
}

TEST(StateFile, EveryTruncationIsRefused) {
    const auto whole = host::state_file::encode_request(sample_state(), sample_request());
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(length));
        host::SystemState state;
        host::ExecRequest request;
        std::string error;
        ASSERT_FALSE(decode_request(part, state, request, error)) << length;
        EXPECT_FALSE(error.empty());
    }
}

TEST(StateFile, DamagedFilesAreRefused) {
    const auto whole = host::state_file::encode_outcome(sample_state(), {0, 0});
    // The first drive's host_root length field follows the 11-byte header
    // and the drive's mounted flag.
    constexpr size_t FIRST_LENGTH = 12;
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
        // The terminal's attribute (a word) ends the system state, before
        // the outcome's two bytes: 011Eh is no attribute.
        {"terminal attribute", whole.size() - 3, 0x01},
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
    };
    for (const Case& c : cases) {
        host::SystemState state = sample_state();
        host::ExecRequest request = sample_request();
        c.spoil(state, request);
        const auto bytes = host::state_file::encode_request(state, request);
        host::SystemState decoded_state;
        host::ExecRequest decoded;
        std::string error;
        EXPECT_FALSE(decode_request(bytes, decoded_state, decoded, error)) << c.name;
    }
}

TEST(StateFile, WritesAndReadsFiles) {
    char pattern[] = "/tmp/state-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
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
    std::filesystem::remove_all(dir);
}

}  // namespace
