// Memory services 48h, 49h and 4Ah over the test machine's block list.
#include <gtest/gtest.h>

#include "platform/host/far_memory.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"

namespace {

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { host::testing::reset_machine(); }

    // Shrinks the program block as the run time's start does; gives the
    // first free paragraph's block segment.
    uint16_t shrink_program() {
        const uint16_t psp = services::program_segment();
        const uint16_t keep = uint16_t(services::stack_segment() + 96 - psp);
        EXPECT_TRUE(services::resize_memory(psp, keep).ok());
        return uint16_t(psp + keep + 1);
    }
    // The largest block a request can get now.
    uint16_t largest_free() { return services::allocate_memory(0xFFFF).value; }
};

TEST_F(MemoryTest, ProgramStartsOwningAllMemory) {
    const services::Result none = services::allocate_memory(1);
    EXPECT_EQ(none.error, services::ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(none.value, 0);
    EXPECT_EQ(services::stack_segment(), services::program_segment() + 0x1000 - 96);
}

TEST_F(MemoryTest, ShrinkLeavesTheRestToAllocate) {
    const uint16_t first = shrink_program();
    const uint16_t everything = uint16_t(0xA000 - first);
    EXPECT_EQ(largest_free(), everything);

    const services::Result a = services::allocate_memory(0x100);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value, first);
    const services::Result b = services::allocate_memory(0x200);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value, first + 0x100 + 1);  // behind a's block and its control paragraph
    EXPECT_EQ(largest_free(), everything - 0x100 - 1 - 0x200 - 1);

    // Too large: refused with the largest size there is.
    const services::Result refused = services::allocate_memory(0x9000);
    EXPECT_EQ(refused.error, services::ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(refused.value, everything - 0x100 - 1 - 0x200 - 1);
}

TEST_F(MemoryTest, FreedHoleIsReusedFirstFit) {
    shrink_program();
    const uint16_t a = services::allocate_memory(0x100).value;
    const uint16_t b = services::allocate_memory(0x100).value;
    const uint16_t c = services::allocate_memory(0x100).value;
    ASSERT_TRUE(services::free_memory(b).ok());
    EXPECT_EQ(services::allocate_memory(0x80).value, b);  // into the hole, not behind c
    EXPECT_EQ(services::allocate_memory(0x7F).value, b + 0x81);
    EXPECT_GT(services::allocate_memory(1).value, c);  // the hole is full now
    EXPECT_TRUE(services::free_memory(a).ok());
}

TEST_F(MemoryTest, FreeWantsTheStartOfAnAllocatedBlock) {
    shrink_program();
    const uint16_t a = services::allocate_memory(0x100).value;
    EXPECT_EQ(services::free_memory(uint16_t(a + 1)).error, services::ERR_INVALID_BLOCK);
    EXPECT_EQ(services::free_memory(0).error, services::ERR_INVALID_BLOCK);
    EXPECT_EQ(services::free_memory(0x9FFF).error, services::ERR_INVALID_BLOCK);
    EXPECT_TRUE(services::free_memory(a).ok());
    EXPECT_EQ(services::free_memory(a).error, services::ERR_INVALID_BLOCK);  // already free
}

TEST_F(MemoryTest, ResizeShrinksAlwaysAndGrowsIntoFreeSpace) {
    const uint16_t first = shrink_program();
    const uint16_t a = services::allocate_memory(0x100).value;
    const uint16_t b = services::allocate_memory(0x100).value;
    // a cannot grow over b: the largest a can be is up to b's control paragraph.
    const services::Result over = services::resize_memory(a, 0x101);
    EXPECT_EQ(over.error, services::ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(over.value, 0x100);
    EXPECT_TRUE(services::resize_memory(a, 0x10).ok());
    EXPECT_TRUE(services::resize_memory(a, 0x100).ok());  // back into what it gave up
    // b, the last block, grows to the top of memory and no further.
    const uint16_t room = uint16_t(0xA000 - b);
    EXPECT_TRUE(services::resize_memory(b, room).ok());
    const services::Result beyond = services::resize_memory(b, uint16_t(room + 1));
    EXPECT_EQ(beyond.error, services::ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(beyond.value, room);
    EXPECT_EQ(services::resize_memory(uint16_t(first + 5), 1).error, services::ERR_INVALID_BLOCK);
    // The program's own block can grow back over the freed space.
    ASSERT_TRUE(services::free_memory(a).ok());
    ASSERT_TRUE(services::free_memory(b).ok());
    EXPECT_TRUE(services::resize_memory(services::program_segment(),
                                        uint16_t(0xA000 - services::program_segment()))
                    .ok());
}

TEST_F(MemoryTest, AZeroParagraphBlockStillHasItsOwnSegment) {
    shrink_program();
    const uint16_t a = services::allocate_memory(0).value;
    const uint16_t b = services::allocate_memory(0).value;
    EXPECT_NE(a, b);
    EXPECT_TRUE(services::free_memory(a).ok());
    EXPECT_TRUE(services::free_memory(b).ok());
}

TEST_F(MemoryTest, FarAccessorsStayInsideConventionalMemory) {
    const uint16_t first = shrink_program();
    const uint16_t a = services::allocate_memory(1).value;
    EXPECT_EQ(a, first);
    services::far_write_byte(a, 0, 0x12);
    services::far_write_byte(a, 1, 0x34);
    EXPECT_EQ(services::far_read_byte(a, 0), 0x12);
    EXPECT_EQ(services::far_read_word(a, 0), 0x3412);
    // The same byte through another segment:offset pair.
    EXPECT_EQ(services::far_read_byte(uint16_t(a - 1), 16), 0x12);
    EXPECT_EQ(host::far_span(a, 0, 2)[1], 0x34);

    // Past 640 KiB reads give 0, writes go nowhere, spans are refused.
    services::far_write_byte(0xA000, 0, 0x55);
    EXPECT_EQ(services::far_read_byte(0xA000, 0), 0);
    EXPECT_EQ(services::far_read_word(0x9FFF, 15), 0);  // its second byte lies outside
    EXPECT_EQ(services::far_read_byte(0xFFFF, 0xFFFF), 0);
    EXPECT_EQ(host::far_span(0x9FFF, 0, 16) != nullptr, true);
    EXPECT_EQ(host::far_span(0x9FFF, 0, 17), nullptr);
    EXPECT_EQ(host::far_span(0xF000, 0, 1), nullptr);
}

}  // namespace
