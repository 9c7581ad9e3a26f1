#include "runtime_fixture.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/harness/temporary_directory.h"

namespace runtime_test {

namespace {

// The state as it stands at load, taken before any test changes it; the
// record is constant-initialised, so it is complete before this runs.
const RuntimeState pristine_state = runtime_state;

}  // namespace

void RuntimeTest::SetUp() {
    host::testing::reset_machine();
    host::testing::observe_exec({});
    runtime_state = pristine_state;
}

void RuntimeTest::TearDown() {
    host::testing::observe_exec({});
    for (const auto& directory : directories_) {
        harness::remove_tree(directory);
    }
}

fs::path RuntimeTest::mount(char letter) {
    std::string pattern = (fs::temp_directory_path() / "runtime_test_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const char* made = mkdtemp(name.data());
    EXPECT_NE(made, nullptr);
    fs::path directory(made);
    directories_.push_back(directory);
    host::testing::mount_drive(letter, directory.string());
    if (!current_set_) {
        host::testing::set_current_drive(letter);
        current_set_ = true;
    }
    return directory;
}

void RuntimeTest::start(const std::vector<std::string>& environment) {
    host::testing::set_environment(environment);
    runtime_start();
}

void RuntimeTest::write_file(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string RuntimeTest::read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void RuntimeTest::set_dos_attributes(const fs::path& path, uint8_t attributes) {
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", attributes);
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value), 0), 0);
}

std::string RuntimeTest::screen_text() {
    std::vector<std::string> rows = host::testing::screen_rows();
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        text += rows[i];
        if (i + 1 < rows.size()) {
            text += '\n';
        }
    }
    return text;
}

Guarded::Guarded() {
    std::memset(before, CANARY, sizeof before);
    std::memset(text, 0, sizeof text);
    std::memset(after, CANARY, sizeof after);
}

bool Guarded::canaries_intact() const {
    for (char c : before) {
        if (c != CANARY) {
            return false;
        }
    }
    for (char c : after) {
        if (c != CANARY) {
            return false;
        }
    }
    return true;
}

}  // namespace runtime_test
