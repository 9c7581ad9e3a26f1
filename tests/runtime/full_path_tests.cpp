// The full form of a path, from the current drive and directory, which
// copy_file compares to find a destination that is its own source.
#include <cstring>
#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

class FullPath : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        const fs::path c_root = mount('C');
        mount('D');
        fs::create_directories(c_root / "GRADES" / "DATA");
        start();
        ASSERT_TRUE(services::change_directory("C:\\GRADES\\DATA").ok());
    }

    // The full path, or "refused".
    static std::string full(const char* path, uint16_t capacity = 4 + CD_BUFFER_SIZE + 64) {
        char text[256];
        std::memset(text, '#', sizeof text);
        if (!full_dos_path(path, text, capacity)) {
            return "refused";
        }
        EXPECT_EQ(text[capacity], '#') << path;
        return text;
    }
};

TEST_F(FullPath, JoinsTheCurrentDirectoryAndCutsEachComponentAsTyped) {
    const struct {
        const char* path;
        const char* full;
    } cases[] = {
        {"", "C:\\GRADES\\DATA"},
        {"marks.dbf", "C:\\GRADES\\DATA\\MARKS.DBF"},
        {"\\", "C:\\"},
        {"\\marks.dbf", "C:\\MARKS.DBF"},
        {"C:marks", "C:\\GRADES\\DATA\\MARKS"},
        {"d:marks", "D:\\MARKS"},
        {"..\\x", "C:\\GRADES\\X"},
        {"..\\..\\..\\x", "C:\\X"},
        {".\\.\\x", "C:\\GRADES\\DATA\\X"},
        {"\\A\\\\B//C\\", "C:\\A\\B\\C"},
        {"LONGFILENAME.TEXT", "C:\\GRADES\\DATA\\LONGFILE.TEX"},
        {"ABCDEFGH.XYZ", "C:\\GRADES\\DATA\\ABCDEFGH.XYZ"},
        {"README.", "C:\\GRADES\\DATA\\README"},
        {"A.B.C", "C:\\GRADES\\DATA\\A.B.C"},
        {"*.?x", "C:\\GRADES\\DATA\\*.?X"},
        {"AB .T", "C:\\GRADES\\DATA\\AB .T"},
        {"1:x", "refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(full(c.path), c.full) << c.path;
    }
}

TEST_F(FullPath, RefusesWhatDoesNotFit) {
    const uint16_t capacity = 4 + CD_BUFFER_SIZE;  // the least it takes
    std::string deep;
    for (int i = 0; i < 7; ++i) {
        deep += "\\ABCDEFGH";
    }
    // "C:", 65 bytes of components and the NUL: an exact fit.
    const std::string exact_fit = deep + "\\A";
    EXPECT_EQ(full(exact_fit.c_str(), capacity), "C:" + exact_fit);
    const std::string one_over = deep + "\\AB";
    EXPECT_EQ(full(one_over.c_str(), capacity), "refused");
    EXPECT_EQ(full("x", capacity - 1), "refused");
}

}  // namespace
}  // namespace runtime_test
