#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

struct MappingCase {
    const char* name;
    std::string destination;
    std::string source;
    std::string mapped;
};

// A failure names the row, not its bytes.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.name;
}

class DestinationName : public RuntimeTest, public ::testing::WithParamInterface<MappingCase> {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        const fs::path c_root = mount('C');
        fs::create_directory(c_root / "GRADES");
        fs::create_directory(c_root / "OLD.DIR");
        write_file(c_root / "X", "existing file");
        start();
    }
};

TEST_P(DestinationName, MapsTheDestinationPatternOntoTheSourceName) {
    const MappingCase& c = GetParam();
    EXPECT_TRUE(try_map_destination_name(c.destination.c_str(), c.source.c_str()));
    EXPECT_EQ(std::string(runtime_state.destination_name), c.mapped);
    map_destination_name(c.destination.c_str(), c.source.c_str());
    EXPECT_EQ(std::string(runtime_state.destination_name), c.mapped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DestinationName,
    ::testing::Values(
        MappingCase{"empty", "", "CONFIG.SYS", "CONFIG.SYS"},
        MappingCase{"drive", "A:", "CONFIG.SYS", "A:CONFIG.SYS"},
        MappingCase{"directory", "C:\\GRADES", "GRADE.DBF", "C:\\GRADES\\GRADE.DBF"},
        MappingCase{"directory_lower_case", "c:\\grades", "GRADE.DBF", "c:\\grades\\GRADE.DBF"},
        MappingCase{"directory_backslash", "C:\\GRADES\\", "CONFIG.SYS", "C:\\GRADES\\CONFIG.SYS"},
        MappingCase{"new_extension", "*.BAK", "CONFIG.SYS", "CONFIG.BAK"},
        MappingCase{"new_name", "NEW.*", "CONFIG.SYS", "NEW.SYS"},
        MappingCase{"star_drops_extension", "*", "CONFIG.SYS", "CONFIG."},
        MappingCase{"question_marks", "???.TXT", "AB.C", "AB .TXT"},
        MappingCase{"letters_replace_positions", "AB*.*", "CONFIG.SYS", "ABNFIG.SYS"},
        MappingCase{"directory_bare_source", "C:\\GRADES", "README", "C:\\GRADES\\README."},
        MappingCase{"existing_file", "X", "CONFIG.SYS", "X"},
        MappingCase{"no_file", "Y", "CONFIG.SYS", "Y"},
        MappingCase{"console", "CON", "CONFIG.SYS", "CON"},
        MappingCase{"source_with_directory", "", "A:\\DISK\\CONFIG.SYS", "CONFIG.SYS"},
        MappingCase{"source_with_drive_only", "C:", "A:CONFIG.SYS", "C:CONFIG.SYS"},
        MappingCase{"full_stop_in_directory_name", "C:\\OLD.DIR\\*.*", "CONFIG.SYS",
                    "C:\\OLD.DIR\\"},
        MappingCase{"existing_directory_with_full_stop", "C:\\OLD.DIR", "CONFIG.SYS",
                    "C:\\OLD.DIR\\"},
        MappingCase{"question_mark_past_the_end", "????????.???", "AB", "AB      .   "},
        MappingCase{"exact_fit", std::string(59, 'N') + "*.*", "CONFIG.SYS",
                    std::string(59, 'N') + ".SYS"}),
    [](const auto& info) { return std::string(info.param.name); });

class DestinationNameBounds : public RuntimeTest {};

TEST_F(DestinationNameBounds, MappedNameTooLongIsRefused) {
    mount('C');
    start();
    const std::string pattern = std::string(60, 'N') + "*.*";  // 64 with the NUL
    EXPECT_FALSE(try_map_destination_name(pattern.c_str(), "CONFIG.SYS"));
    EXPECT_STREQ(runtime_state.destination_name, "");
    EXPECT_FALSE(try_map_destination_name(std::string(100, 'Q').c_str(), "CONFIG.SYS"));
    EXPECT_STREQ(runtime_state.destination_name, "");
}

TEST_F(DestinationNameBounds, DirectoryTestLeavesTheIterationAlone) {
    const fs::path c_root = mount('C');
    fs::create_directory(c_root / "GRADES");
    write_file(c_root / "A.TXT", "a");
    write_file(c_root / "B.TXT", "b");
    start();
    ASSERT_TRUE(find_first("*.TXT"));
    const std::string first = runtime_state.launcher.path_buffer;
    map_destination_name("C:\\GRADES", runtime_state.launcher.path_buffer);
    EXPECT_EQ(std::string(runtime_state.destination_name), "C:\\GRADES\\" + first);
    EXPECT_EQ(services::get_transfer_area().raw,
              services::far_pointer_to(runtime_state.dta.find_record).raw);
    ASSERT_TRUE(find_next());
    EXPECT_NE(std::string(runtime_state.launcher.path_buffer), first);
}

}  // namespace
}  // namespace runtime_test
