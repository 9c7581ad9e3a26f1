#include <string>

#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using host::testing::printer_output;

class PrinterBlock : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        c_root = mount('C');
        start();
    }

    static uint16_t next_free_handle() {
        const services::Result opened = services::open_file("NUL", services::OPEN_READ);
        EXPECT_TRUE(opened.ok());
        services::close_handle(opened.value);
        return opened.value;
    }

    fs::path c_root;
};

TEST_F(PrinterBlock, SendsTheDocumentUnchangedAndGivesTheScreenBack) {
    std::string document;
    for (int i = 0; i < 256; ++i) {
        document += static_cast<char>(i);
    }
    document += std::string(70000, 'p');  // more than one copy buffer
    write_file(c_root / "MT.DOC", document);
    const uint16_t free_handle = next_free_handle();

    const OutputRedirection redirection = redirect_output_to_printer();
    save_output_mode();
    use_dos_output();
    echo_line("heading");
    type_files("C:\\MT.DOC");
    restore_output_mode();
    restore_output(redirection);

    EXPECT_EQ(printer_output(), std::string("heading\n\r") + document);
    EXPECT_EQ(screen_text(), "");
    EXPECT_EQ(runtime_state.output_mode, OutputMode::BIOS);
    EXPECT_EQ(next_free_handle(), free_handle);

    echo_text("on screen");
    EXPECT_EQ(screen_text(), "on screen");
}

TEST_F(PrinterBlock, EscapesReachThePrinterUninterpreted) {
    const OutputRedirection redirection = redirect_output_to_printer();
    save_output_mode();
    use_dos_output();
    echo_text("\\#[2J\x1b[5;10H\\\\65");
    restore_output_mode();
    restore_output(redirection);
    EXPECT_EQ(printer_output(), "\x1b[2J\x1b[5;10HA");
}

TEST_F(PrinterBlock, TypeFilesOfNothingPrintsNothing) {
    const OutputRedirection redirection = redirect_output_to_printer();
    type_files("C:\\NONE.DOC");
    restore_output(redirection);
    EXPECT_EQ(printer_output(), "");
}

TEST_F(PrinterBlock, TypeFilesWritesEveryFileToStandardOutput) {
    write_file(c_root / "ONE.TXT", "1");
    write_file(c_root / "TWO.TXT", "2");
    type_files("*.TXT");
    const std::string shown = screen_text();
    EXPECT_TRUE(shown == "12" || shown == "21") << shown;
}

}  // namespace
}  // namespace runtime_test
