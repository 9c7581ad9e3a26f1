// DOS's messages for its error numbers and the unpacker's wording.
#include <gtest/gtest.h>

#include <string>

#include "dos/error_texts.h"

namespace {

TEST(ErrorTexts, DosMessages) {
    const char* const expected[] = {
        nullptr,
        "Invalid function number",
        "File not found",
        "Path not found",
        "Too many open files",
        "Access denied",
        "Invalid handle",
        "Memory control blocks destroyed",
        "Insufficient memory",
        "Invalid memory block address",
        "Invalid environment",
        "Invalid format",
        "Invalid access code",
        "Invalid data",
        nullptr,  // 14 is reserved
        "Invalid drive specified",
        "Attempted to remove the current directory",
        "Not same device",
        "No more files",
        nullptr,
    };
    for (uint16_t code = 0; code < std::size(expected); ++code) {
        const char* message = dos_rules::dos_error_message(code);
        if (expected[code] == nullptr) {
            EXPECT_EQ(message, nullptr) << code;
        } else {
            EXPECT_STREQ(message, expected[code]) << code;
        }
    }
    EXPECT_EQ(dos_rules::dos_error_message(0xFFFF), nullptr);
}

TEST(ErrorTexts, UnpackerWording) {
    struct Case {
        uint16_t code;
        const char* reason;
    };
    const Case cases[] = {
        {2, "file not found"}, {3, "path not found"}, {4, "too many open files"},
        {5, "access denied"},  {15, "invalid drive"}, {8, "DOS error"},
        {0, "DOS error"},      {18, "DOS error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(dos_rules::dos_error_reason(c.code), c.reason) << c.code;
    }
}

}  // namespace
