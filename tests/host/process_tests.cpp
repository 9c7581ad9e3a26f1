// The per-process machine (environment block, PSP) and load-and-execute as
// the test machine sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/process.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"
#include "tests/harness/temporary_directory.h"

namespace {

namespace t = host::testing;

std::string far_text(uint16_t segment, uint16_t offset) {
    std::string text;
    for (uint8_t c; (c = services::far_read_byte(segment, offset)) != 0; ++offset) {
        text.push_back(char(c));
    }
    return text;
}

std::array<uint8_t, 37> fcb_of(uint8_t drive, const char* name11) {
    std::array<uint8_t, 37> fcb{};
    fcb[0] = drive;
    std::memcpy(fcb.data() + 1, name11, 11);
    for (size_t i = 12; i < fcb.size(); ++i) {
        fcb[i] = uint8_t(0xA0 + i);  // the tail of the block never reaches the PSP
    }
    return fcb;
}

TEST(ProcessMemory, LaysOutTheEnvironmentBlockAndThePsp) {
    t::reset_machine();
    host::ExecRequest request;
    request.program_path = "C:\\GRADES\\GRADE1.COM";
    request.environment = host::environment_entries({"PATH=Z:\\", "COMSPEC=Z:\\COMMAND.COM"});
    request.command_tail = {3, ' ', 'C', ':', 13};
    request.fcb1 = fcb_of(3, "NAME    EXT");
    request.fcb2 = fcb_of(0, "SECOND     ");
    std::string error;
    ASSERT_TRUE(host::start_process_memory(request, error)) << error;

    const uint16_t psp = services::program_segment();
    const uint16_t environment = services::far_read_word(psp, 0x2C);
    EXPECT_EQ(far_text(environment, 0), "PATH=Z:\\");
    EXPECT_EQ(far_text(environment, 9), "COMSPEC=Z:\\COMMAND.COM");
    const uint16_t end = 9 + 23;
    EXPECT_EQ(services::far_read_byte(environment, end), 0);  // the empty entry
    EXPECT_EQ(services::far_read_word(environment, end + 1), 1);
    EXPECT_EQ(far_text(environment, end + 3), "C:\\GRADES\\GRADE1.COM");

    EXPECT_EQ(services::far_read_word(psp, 0), 0x20CD);
    EXPECT_EQ(services::far_read_word(psp, 2), 0xA000);
    for (uint16_t i = 0; i < 16; ++i) {
        EXPECT_EQ(services::far_read_byte(psp, 0x5C + i), request.fcb1[i]) << i;
        EXPECT_EQ(services::far_read_byte(psp, 0x6C + i), request.fcb2[i]) << i;
    }
    EXPECT_EQ(services::far_read_byte(psp, 0x7C), 0);
    for (uint16_t i = 0; i < request.command_tail.size(); ++i) {
        EXPECT_EQ(services::far_read_byte(psp, 0x80 + i), request.command_tail[i]);
    }
}

TEST(ProcessMemory, RefusesRequestsThatDoNotFit) {
    t::reset_machine();
    host::ExecRequest request;
    request.program_path = "A:\\X.COM";
    request.command_tail = {0, 13};
    std::string error;
    request.environment = {'A', '=', '1', 0};  // no empty entry
    EXPECT_FALSE(host::start_process_memory(request, error));
    request.environment =
        host::environment_entries({std::string(host::ENVIRONMENT_MAX_BYTES, 'A')});
    EXPECT_FALSE(host::start_process_memory(request, error));
    request.environment = host::environment_entries({});
    request.command_tail.assign(129, 'x');
    EXPECT_FALSE(host::start_process_memory(request, error));
}

class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t::reset_machine();
        t::set_environment({"PATH=Z:\\", "LEVEL=3"});
        t::observe_exec([this](const t::ExecCall& call, uint16_t& child_result) {
            calls_.push_back(call);
            child_result = next_result_;
            return next_error_;
        });
        std::memset(fcb1_, ' ', sizeof fcb1_);
        std::memset(fcb2_, ' ', sizeof fcb2_);
        block_.environment_segment = services::far_read_word(services::program_segment(), 0x2C);
        block_.tail_address = services::far_pointer_to(tail_);
        block_.fcb1_address = services::far_pointer_to(fcb1_);
        block_.fcb2_address = services::far_pointer_to(fcb2_);
    }
    void TearDown() override { t::observe_exec(nullptr); }

    std::vector<t::ExecCall> calls_;
    uint16_t next_result_ = 0;
    uint16_t next_error_ = 0;
    uint8_t tail_[300] = {};
    uint8_t fcb1_[37];
    uint8_t fcb2_[37];
    services::ExecBlock block_{};
};

TEST_F(ExecTest, ObserverSeesTheCallAndItsResultIsRecorded) {
    EXPECT_EQ(services::last_child_result(), 0);  // before any child
    std::memcpy(tail_, "\x03 C:\r", 5);
    fcb1_[0] = 3;
    next_result_ = 0x0102;
    ASSERT_TRUE(services::load_and_execute("a:grade1.com", &block_).ok());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].path, "a:grade1.com");
    EXPECT_EQ(calls_[0].command_tail, (std::vector<uint8_t>{3, ' ', 'C', ':', 13}));
    EXPECT_EQ(calls_[0].fcb1.size(), 37u);
    EXPECT_EQ(calls_[0].fcb1[0], 3);
    EXPECT_EQ(calls_[0].fcb2[1], ' ');
    EXPECT_EQ(services::last_child_result(), 0x0102);

    // A refused start leaves the last result as it was.
    next_error_ = services::ERR_FILE_NOT_FOUND;
    EXPECT_EQ(services::load_and_execute("X.COM", &block_).error, services::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(services::last_child_result(), 0x0102);
}

TEST_F(ExecTest, TailIsNeverReadPastItsRecord) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> no_end(300, 'x');
    no_end[0] = 200;
    std::vector<uint8_t> clipped(1, 126);
    clipped.insert(clipped.end(), 126, 'x');
    clipped.push_back(13);
    const Case cases[] = {
        {"empty", {0, 13}, {0, 13}},
        {"count beyond the text", {9, 'a', 'b', 13}, {2, 'a', 'b', 13}},
        {"no carriage return", no_end, clipped},
    };
    for (const Case& c : cases) {
        std::memset(tail_, 0x55, sizeof tail_);
        std::memcpy(tail_, c.bytes.data(), c.bytes.size());
        calls_.clear();
        ASSERT_TRUE(services::load_and_execute("A:X.COM", &block_).ok());
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].command_tail, c.expected) << c.name;
    }
}

TEST_F(ExecTest, EnvironmentMustEndWithinItsLimit) {
    std::memcpy(tail_, "\x00\r", 2);
    // Segment 0 means the caller's own environment.
    block_.environment_segment = 0;
    EXPECT_TRUE(services::load_and_execute("A:X.COM", &block_).ok());

    ASSERT_TRUE(services::resize_memory(services::program_segment(), 0x1000).ok());
    const services::Result block = services::allocate_memory(0x900);
    ASSERT_TRUE(block.ok());
    for (uint32_t i = 0; i < 0x9000; ++i) {
        services::far_write_byte(block.value, uint16_t(i), 'A');
    }
    block_.environment_segment = block.value;
    calls_.clear();
    EXPECT_EQ(services::load_and_execute("A:X.COM", &block_).error,
              services::ERR_INVALID_ENVIRONMENT);
    EXPECT_TRUE(calls_.empty());
    // Near the top of memory the block runs out of memory before its end.
    for (uint16_t i = 0; i < 16; ++i) {
        services::far_write_byte(0x9FFF, i, 'A');
    }
    block_.environment_segment = 0x9FFF;
    EXPECT_EQ(services::load_and_execute("A:X.COM", &block_).error,
              services::ERR_INVALID_ENVIRONMENT);
}

TEST(ProgramEnd, TerminateAndCtrlCThrowInATestMachine) {
    t::reset_machine();
    try {
        services::terminate(7);
        FAIL() << "terminate returned";
    } catch (const t::ProgramEnded& ended) {
        EXPECT_EQ(ended.return_code, 7);
        EXPECT_EQ(ended.termination_type, 0);
    }
    try {
        host::end_by_ctrl_c();
        FAIL() << "end_by_ctrl_c returned";
    } catch (const t::ProgramEnded& ended) {
        EXPECT_EQ(ended.return_code, 0);
        EXPECT_EQ(ended.termination_type, 1);
    }
    EXPECT_EQ(t::screen_rows()[0], "^C");
    EXPECT_EQ(t::cursor_row(), 1);
    EXPECT_EQ(t::cursor_column(), 0);
}

class LoadRefusalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = temporary_.path();
        t::reset_machine();
        t::mount_drive('A', root_.string());
        t::set_current_drive('A');
    }
    void make_file(const char* name, const std::string& bytes, bool executable) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        std::filesystem::permissions(root_ / name, executable
                                                       ? std::filesystem::perms::owner_all
                                                       : std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
    }
    harness::TemporaryDirectory temporary_{"process-test"};
    std::filesystem::path root_;
};

TEST_F(LoadRefusalTest, FilesThatAreNotProgramsAreRefusedAsDosWould) {
    std::filesystem::create_directory(root_ / "DIR.COM");
    make_file("TEXT.COM", "plain text", true);
    make_file("ELF.TXT",
              "\x7F"
              "ELF rest",
              true);
    static uint8_t tail[] = {0, 13};
    static uint8_t fcb[37] = {};
    services::ExecBlock block{0, services::far_pointer_to(tail), services::far_pointer_to(fcb),
                              services::far_pointer_to(fcb)};
    struct Case {
        const char* path;
        uint16_t error;
    };
    const Case cases[] = {
        {"A:MISSING.COM", services::ERR_FILE_NOT_FOUND},
        {"A:\\NOWHERE\\X.COM", services::ERR_PATH_NOT_FOUND},
        {"A:DIR.COM", services::ERR_ACCESS_DENIED},
        {"A:NUL", services::ERR_ACCESS_DENIED},
        {"A:TEXT.COM", services::ERR_INVALID_FORMAT},
        {"A:ELF.TXT", services::ERR_INVALID_FORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(services::load_and_execute(c.path, &block).error, c.error) << c.path;
    }
    EXPECT_EQ(services::last_child_result(), 0);
}

}  // namespace
