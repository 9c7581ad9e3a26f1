// The core's machine-facing operations: start-up, exit, environment lookup
// and the error line.
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using host::testing::ProgramEnded;

std::string value_at(EnvValue value) {
    std::string text;
    const uint16_t segment = runtime_state.launcher.exec_block.environment_segment;
    for (uint16_t offset = value.offset; services::far_read_byte(segment, offset) != 0; ++offset) {
        text += static_cast<char>(services::far_read_byte(segment, offset));
    }
    return text;
}

class Environment : public RuntimeTest {};

TEST_F(Environment, FindsNamesInEitherCase) {
    mount('C');
    start({"COMSPEC=Z:\\COMMAND.COM", "PATHX=1", "PATH=C:\\DOS", "lower=v"});
    const EnvValue path = env_lookup("path");
    ASSERT_TRUE(path.found);
    EXPECT_EQ(value_at(path), "C:\\DOS");
    EXPECT_EQ(value_at(env_lookup("PATH")), "C:\\DOS");
    EXPECT_EQ(value_at(env_lookup("LOWER")), "v");
    EXPECT_EQ(value_at(env_lookup("ComSpec")), "Z:\\COMMAND.COM");
}

TEST_F(Environment, PrefixesOfNamesDoNotMatch) {
    mount('C');
    start({"PATHX=1", "PAT=2"});
    EXPECT_FALSE(env_lookup("PATH").found);
    EXPECT_EQ(value_at(env_lookup("PATH")), "");
    EXPECT_FALSE(env_lookup("PA").found);
    EXPECT_EQ(value_at(env_lookup("PAT")), "2");
}

TEST_F(Environment, EmptyEnvironmentFindsNothing) {
    mount('C');
    start({});
    const EnvValue path = env_lookup("PATH");
    EXPECT_FALSE(path.found);
    EXPECT_EQ(value_at(path), "");
}

TEST_F(Environment, EmptyValueIsFound) {
    mount('C');
    start({"PATH="});
    const EnvValue path = env_lookup("PATH");
    EXPECT_TRUE(path.found);
    EXPECT_EQ(value_at(path), "");
}

class ExitWith : public RuntimeTest {};

TEST_F(ExitWith, EndsWithTheLowByteOfTheNumber) {
    mount('C');
    start();
    const std::pair<const char*, uint8_t> cases[] = {{"", 0}, {"256", 0}, {"-1", 255}, {"3", 3}};
    for (const auto& [text, code] : cases) {
        try {
            exit_with(text);
            ADD_FAILURE() << "exit_with returned";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.return_code, code) << '"' << text << '"';
            EXPECT_EQ(ended.termination_type, 0);
        }
    }
}

class ReportError : public RuntimeTest {};

TEST_F(ReportError, WritesHeaderMessageAndNewlineOnOneLine) {
    mount('C');
    start();
    report_error(3);
    EXPECT_EQ(screen_text(), "*** ERROR ***  Path not found");
    EXPECT_EQ(host::testing::cursor_row(), 1);
    EXPECT_EQ(host::testing::cursor_column(), 0);
}

TEST_F(ReportError, EveryKnownCodeHasItsMessage) {
    const std::pair<uint16_t, const char*> cases[] = {
        {1, "Invalid function number"},
        {2, "File not found"},
        {5, "Access denied"},
        {7, "Memory control blocks destroyed"},
        {8, "Insufficient memory"},
        {9, "Invalid memory block address"},
        {13, "Invalid data"},
        {15, "Invalid drive specified"},
        {16, "Attempted to remove the current directory"},
        {17, "Not same device"},
        {18, "No more files"},
        {14, "Unknown error"},
        {0, "Unknown error"},
        {19, "Unknown error"},
        {65535, "Unknown error"},
    };
    mount('C');
    start();
    for (const auto& [code, message] : cases) {
        clear_screen();
        report_error(code);
        EXPECT_EQ(screen_text(), std::string("*** ERROR ***  ") + message) << code;
    }
}

}  // namespace
}  // namespace runtime_test
