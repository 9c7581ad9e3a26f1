// The before/after comparison that every row relies on.
#include "tests/robustness/robustness_harness.h"

#include <gtest/gtest.h>

namespace robustness {
namespace {

ListedEntry directory_at(unsigned dos_time) {
    ListedEntry entry;
    entry.directory = true;
    entry.dos_date = 23958;
    entry.dos_time = dos_time;
    return entry;
}

TEST(ChangesOutside, TheStampOfTheParentOfAPlaceThatMayChangeIsNotAChange) {
    const Listing before = {{"C:\\SCHOOL", directory_at(6955)}};
    const Listing after = {{"C:\\SCHOOL", directory_at(6956)},
                           {"C:\\SCHOOL\\GRADES", directory_at(6956)}};
    EXPECT_EQ(changes_outside(before, after, MayChange{{"C:\\School\\Grades"}}), "");
}

TEST(ChangesOutside, AnyOtherDirectorysStampIsAChange) {
    const Listing before = {{"C:\\SCHOOL", directory_at(6955)}, {"C:\\OTHER", directory_at(6955)}};
    const Listing after = {{"C:\\SCHOOL", directory_at(6955)}, {"C:\\OTHER", directory_at(6956)}};
    EXPECT_NE(changes_outside(before, after, MayChange{{"C:\\SCHOOL\\GRADES"}}), "");
    // A grandparent is not the parent.
    const Listing deep_before = {{"C:\\A", directory_at(1)}};
    const Listing deep_after = {{"C:\\A", directory_at(2)}};
    EXPECT_NE(changes_outside(deep_before, deep_after, MayChange{{"C:\\A\\B\\C"}}), "");
}

TEST(ChangesOutside, AParentThatLostItsReadOnlyBitIsAChange) {
    ListedEntry read_only = directory_at(6955);
    read_only.read_only = true;
    const Listing before = {{"C:\\SCHOOL", read_only}};
    const Listing after = {{"C:\\SCHOOL", directory_at(6956)}};
    EXPECT_NE(changes_outside(before, after, MayChange{{"C:\\SCHOOL\\GRADES"}}), "");
}

}  // namespace
}  // namespace robustness
