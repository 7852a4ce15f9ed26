/*
 * Checks the arithmetic on number texts, which keeps prefix and zero padding.
 */
#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Keymap/Vim/VimBuffer.h"

using namespace quivane;

TEST(VimNumbers, Adding) {
    struct Case {
        std::int64_t amount;
        std::u16string text, want;
    };
    // Hexadecimal wraps as unsigned 64-bit, decimal as signed. The sign stands outside the
    // padding: 7 - 10 gives "-003".
    const Case cases[] = {
        {1, u"0x0f", u"0x10"},   {1, u"0xFF", u"0x100"},  {1, u"0x00ff", u"0x0100"}, {-1, u"0b100", u"0b011"},
        {-1, u"0x0", u"0xffffffffffffffff"}, {1, u"007", u"008"}, {-10, u"007", u"-003"}, {10, u"-5", u"5"},
        {1, u"-1", u"0"},        {1, u"9", u"10"},        {1, u"0xzz", u"0x01"},
        {1, u"9223372036854775807", u"-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vim::adding(c.amount, c.text), c.want) << std::string(c.text.begin(), c.text.end());
}
