/*
 * Checks how dosrun turns its own command line into what a DOS program starts with. parse_options
 * sorts the words into options, program and arguments; build_tail packs the arguments into a
 * counted tail record, and fill_fcbs reads that record to fill two FCBs. apply_environment edits a
 * list of NAME=value entries in the same spirit, and error_text words a failed start. The helpers
 * report refusal by returning false, so both the accepted form and its nearest refused neighbour
 * are tried.
 */
#include <gtest/gtest.h>

#include "tools/dosrun/launch_options.h"

#include <cctype>

namespace {

// Shows the first byte as a decimal number and the next 11 as text, padding blanks included, so a
// misplaced name or extension character shows up in the comparison.
std::string fcb_text(const std::array<uint8_t, dos::FCB_SIZE>& fcb) {
    return std::to_string(fcb[0]) + ":" + std::string(fcb.begin() + 1, fcb.begin() + 12);
}

TEST(LaunchTail, JoinsArgumentsBehindABlank) {
    std::vector<uint8_t> tail;
    ASSERT_TRUE(dosrun::build_tail({"A:", "x.dat"}, tail));
    // The count byte is 9: a blank, "A:", a blank and "x.dat" make 1 + 2 + 1 + 5. The closing
    // carriage return is not counted.
    EXPECT_EQ(std::string(tail.begin(), tail.end()), std::string("\x09 A: x.dat\r"));
    // The vector still holds the previous tail, so this also shows that build_tail replaces old
    // contents rather than appending to them.
    ASSERT_TRUE(dosrun::build_tail({}, tail));
    // The explicit length 2 is needed because the text starts with a zero byte; without it the
    // expected string would be empty.
    EXPECT_EQ(std::string(tail.begin(), tail.end()), std::string("\x00\r", 2));
}

TEST(LaunchTail, RefusesMoreThanDosHolds) {
    std::vector<uint8_t> tail;
    EXPECT_TRUE(dosrun::build_tail({std::string(125, 'x')}, tail));  // blank + 125 = 126
    // One count byte, 126 bytes of text and the carriage return fill the record exactly.
    EXPECT_EQ(tail.size(), 128u);
    EXPECT_FALSE(dosrun::build_tail({std::string(126, 'x')}, tail));
}

// The cases of the FCB rule are in the dos_rules tests (Fcbs.*); here, that
// dosrun fills the blocks from its tail record's text, after the count byte
// and before the carriage return, breaking only at blanks (a tab is a name
// byte), and clears what follows the name.
TEST(LaunchFcbs, FillFromTheTailRecordsText) {
    struct Case {
        std::vector<std::string> arguments;
        std::string fcb1;
        std::string fcb2;
    };
    // In the second case the tab stays inside the first name, giving 7 characters, one blank to
    // fill the name and three for the extension. "b:x.d" becomes drive 2, name X, extension D.
    const Case cases[] = {
        {{}, "0:           ", "0:           "},
        {{"one\ttwo", "b:x.d"}, "0:ONE\tTWO    ", "2:X       D  "},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> tail;
        ASSERT_TRUE(dosrun::build_tail(c.arguments, tail));
        std::array<uint8_t, dos::FCB_SIZE> fcb1;
        std::array<uint8_t, dos::FCB_SIZE> fcb2;
        // Starting from a non-zero pattern proves that the zeros checked below were written by
        // fill_fcbs and were not there already.
        fcb1.fill(0xEE);
        fcb2.fill(0xEE);
        dosrun::fill_fcbs(tail, fcb1, fcb2);
        EXPECT_EQ(fcb_text(fcb1), c.fcb1);
        EXPECT_EQ(fcb_text(fcb2), c.fcb2);
        // Index 12 is the first byte after the drive byte and the 11 name characters.
        for (size_t i = 12; i < dos::FCB_SIZE; ++i) {
            EXPECT_EQ(fcb1[i], 0);
            EXPECT_EQ(fcb2[i], 0);
        }
    }
}

TEST(LaunchEnvironment, SetsReplacesAndRemoves) {
    std::vector<std::string> entries = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
    std::string error;
    // Names are raised to upper case before they are matched, so "path" replaces PATH and "level"
    // is added as LEVEL. An empty value removes the entry, as with COMSPEC.
    ASSERT_TRUE(
        dosrun::apply_environment({"path=A:\\;Z:\\", "level=3", "COMSPEC="}, entries, error));
    EXPECT_EQ(entries, (std::vector<std::string>{"PATH=A:\\;Z:\\", "LEVEL=3"}));
    // An entry needs a name before its equals sign.
    EXPECT_FALSE(dosrun::apply_environment({"=x"}, entries, error));
}

TEST(LaunchOptions, ReadsOptionsProgramAndArguments) {
    // Covers a value given as the next word and one joined by an equals sign. After "--" comes the
    // program, and the later "--drive" belongs to that program, not to dosrun.
    const char* argv[] = {"dosrun",  "--drive", "a=/tmp",    "--cwd=A:\\X", "--env",
                          "LEVEL=3", "--",      "A:INSTALL", "--drive",     "B:"};
    dosrun::LaunchOptions options;
    std::string error;
    ASSERT_TRUE(dosrun::parse_options(10, argv, options, error)) << error;
    ASSERT_EQ(options.drives.size(), 1u);
    EXPECT_EQ(options.drives[0].first, 'A');
    EXPECT_EQ(options.drives[0].second, "/tmp");
    EXPECT_EQ(options.cwd, "A:\\X");
    EXPECT_EQ(options.environment, std::vector<std::string>{"LEVEL=3"});
    EXPECT_EQ(options.program, "A:INSTALL");
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"--drive", "B:"}));
}

TEST(LaunchOptions, RejectsBadLines) {
    const std::vector<std::vector<const char*>> lines = {
        {"dosrun"},
        {"dosrun", "--bogus", "A:X"},
        {"dosrun", "--drive", "1=/tmp", "A:X"},
        {"dosrun", "--drive", "A", "A:X"},
        {"dosrun", "--env", "NOVALUE", "A:X"},
        {"dosrun", "A:X", "--cwd"},  // an argument, accepted: see below
        {"dosrun", "--cwd"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // Fresh options for each line keep a drive accepted earlier from affecting the next
        // result.
        dosrun::LaunchOptions options;
        std::string error;
        const bool ok =
            dosrun::parse_options(int(lines[i].size()), lines[i].data(), options, error);
        // Index 5 is the one accepted line: options end at the program's name, so the "--cwd"
        // behind it needs no value.
        EXPECT_EQ(ok, i == 5) << "line " << i;
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(LaunchOptions, ADriveLetterGivenTwiceIsRefused) {
    const std::vector<std::vector<const char*>> lines = {
        {"dosrun", "--drive", "a=/tmp", "--drive", "A=/var", "A:X"},
        {"dosrun", "--drive=C=/tmp", "--drive", "B=/tmp", "--drive", "c=/tmp", "A:X"},
    };
    for (const auto& line : lines) {
        dosrun::LaunchOptions options;
        std::string error;
        EXPECT_FALSE(dosrun::parse_options(int(line.size()), line.data(), options, error));
        // The repeated drive is the next-to-last word in both lines. The message gives its letter
        // in upper case however it was typed: "c=/tmp" is reported as "--drive C=".
        EXPECT_EQ(error, std::string("--drive ") + char(std::toupper(line[line.size() - 2][0])) +
                             "= is given twice");
    }
    // Two letters for one directory are two drives.
    const char* two[] = {"dosrun", "--drive", "A=/tmp", "--drive", "B=/tmp", "A:X"};
    dosrun::LaunchOptions options;
    std::string error;
    EXPECT_TRUE(dosrun::parse_options(6, two, options, error)) << error;
    EXPECT_EQ(options.drives.size(), 2u);
}

TEST(LaunchOptions, DisksOfADriveKeepTheirOrder) {
    const char* argv[] = {"dosrun", "--disk", "b=/one",      "--drive", "A=/a",
                          "--disk", "B=/two", "--disk=C=/c", "--",      "A:X"};
    dosrun::LaunchOptions options;
    std::string error;
    ASSERT_TRUE(dosrun::parse_options(10, argv, options, error)) << error;
    // B appears twice because each disk is an entry of its own, in command-line order, even with a
    // --drive between the two.
    EXPECT_EQ(options.disks, (std::vector<std::pair<char, std::string>>{
                                 {'B', "/one"}, {'B', "/two"}, {'C', "/c"}}));
    EXPECT_EQ(options.drives, (std::vector<std::pair<char, std::string>>{{'A', "/a"}}));

    // A letter is a drive of one directory or a drive of disks, not both.
    const std::vector<std::vector<const char*>> refused = {
        {"dosrun", "--drive", "B=/a", "--disk", "b=/one", "A:X"},
        {"dosrun", "--disk", "B=/one", "--drive", "B=/a", "A:X"},
        {"dosrun", "--disk", "B", "A:X"},
        {"dosrun", "--disk", "=/one", "A:X"},
    };
    for (const auto& line : refused) {
        // New options each time, so a refusal comes from the line itself and not from letters
        // taken earlier.
        dosrun::LaunchOptions refused_options;
        EXPECT_FALSE(dosrun::parse_options(int(line.size()), line.data(), refused_options, error))
            << line[2] << " " << line[3];
        EXPECT_FALSE(error.empty());
    }
}

TEST(LaunchOptions, VersionAndHelpNeedNoProgram) {
    for (const char* word : {"--version", "--help", "-h"}) {
        const char* argv[] = {"dosrun", word};
        dosrun::LaunchOptions options;
        std::string error;
        // Without one of these words, a line holding just "dosrun" is refused.
        ASSERT_TRUE(dosrun::parse_options(2, argv, options, error)) << word << ": " << error;
        EXPECT_EQ(options.version, std::string(word) == "--version") << word;
        EXPECT_EQ(options.help, std::string(word) != "--version") << word;
    }
}

TEST(LaunchOptions, SplitsThePrintCommandOnBlanks) {
    // A run of blanks separates once, and leading blanks yield no empty word.
    EXPECT_EQ(dosrun::split_on_blanks("  lpr  -P office "),
              (std::vector<std::string>{"lpr", "-P", "office"}));
}

// DOS's text where it has one; a number without one still gets a text, so
// that dosrun's refusal never prints a null.
TEST(LaunchErrors, EveryNumberHasAText) {
    EXPECT_STREQ(dosrun::error_text(2), "File not found");
    EXPECT_STREQ(dosrun::error_text(11), "Invalid format");
    for (const uint16_t without : {uint16_t{0}, uint16_t{14}, uint16_t{19}, uint16_t{0xFFFF}}) {
        // Stops the test at a null before the text is compared.
        ASSERT_NE(dosrun::error_text(without), nullptr) << without;
        EXPECT_STREQ(dosrun::error_text(without), "Cannot start the program") << without;
    }
}

}  // namespace
