// DOS's messages for its error numbers and the unpacker's wording.
#include <gtest/gtest.h>

#include <string>

#include "dos/error_texts.h"

namespace {

TEST(ErrorTexts, DosMessages) {
    struct Case {
        uint16_t code;
        const char* message;  // nullptr: none
    };
    const Case cases[] = {
        {2, "File not found"},
        {3, "Path not found"},
        {5, "Access denied"},
        {8, "Insufficient memory"},
        {11, "Invalid format"},
        {15, "Invalid drive specified"},
        {18, "No more files"},
        {1, "Invalid function number"},
        {16, "Attempted to remove the current directory"},
        {14, nullptr},  // reserved
        {0, nullptr},
        {19, nullptr},
        {0xFFFF, nullptr},
    };
    for (const Case& c : cases) {
        const char* message = dos::dos_error_message(c.code);
        if (c.message == nullptr) {
            EXPECT_EQ(message, nullptr) << c.code;
        } else {
            EXPECT_STREQ(message, c.message) << c.code;
        }
    }
    // Every number from 1 to 18 but the reserved one has its message.
    for (uint16_t code = 1; code <= 18; ++code) {
        EXPECT_EQ(dos::dos_error_message(code) == nullptr, code == 14) << code;
    }
}

TEST(ErrorTexts, UnpackerWording) {
    struct Case {
        uint16_t code;
        const char* reason;
    };
    const Case cases[] = {
        {2, "file not found"}, {3, "path not found"}, {4, "too many open files"},
        {5, "access denied"},  {15, "invalid drive"}, {8, "DOS error"},
        {0, "DOS error"},      {18, "DOS error"},     {39, "disk full"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(dos::dos_error_reason(c.code), c.reason) << c.code;
    }
}

}  // namespace
