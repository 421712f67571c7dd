// The family a font name stands for: the toolkit's " [foundry]" suffix goes,
// anything else that looks like it stays.
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

using platform::FontFamilyName;

TEST(FontFamilyNameTest, OnlyATrailingFoundryIsRemoved) {
    EXPECT_EQ(FontFamilyName("C059 [UKWN]"), "C059");
    EXPECT_EQ(FontFamilyName("Nimbus Sans [URW ]"), "Nimbus Sans");
    EXPECT_EQ(FontFamilyName("DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(FontFamilyName("Odd [x] Name"), "Odd [x] Name");
    EXPECT_EQ(FontFamilyName("Odd [x] [y"), "Odd [x] [y");
    EXPECT_EQ(FontFamilyName("Name[x]"), "Name[x]");
    EXPECT_EQ(FontFamilyName(" [x]"), " [x]");
    EXPECT_EQ(FontFamilyName(""), "");
}

} // namespace
