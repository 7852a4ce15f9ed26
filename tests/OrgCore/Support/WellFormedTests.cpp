#include <gtest/gtest.h>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/WellFormed.h"

using namespace quivane;

namespace {

// XML has no way to write most control characters, U+FFFE or U+FFFF, not
// even as references: they go; a lone surrogate is marked. What XML holds
// and HTML does not (C1 controls, the other noncharacters) stays. Every
// case at every offset from a step of the vector scans, in ASCII and amid
// letters beyond it.
TEST(WellFormed, XMLDropsWhatItCannotHoldWhereverItFalls) {
    struct Case {
        std::u16string_view bad;
        std::u16string_view good;
    };
    const Case cases[] = {
        {u"\x01", u""},
        {u"\x0C", u""},
        {u"\x1F", u""},
        {u"\uFFFE\uFFFF", u""},
        {u"\xD800", u"\uFFFD"},
        {u"\xDC00x", u"\uFFFDx"},
        {u"\xDBFF", u"\uFFFD"},
        {u"\t\n\r", u"\t\n\r"},
        {u"\u0085\x7F\uFDD0", u"\u0085\x7F\uFDD0"},
        {u"\xD83F\xDFFE", u"\xD83F\xDFFE"},
        {u"\u00E9\xD83D\xDE00", u"\u00E9\xD83D\xDE00"},
    };
    const auto around = [](char16_t pad, std::size_t before, std::u16string_view middle) {
        return std::u16string(before, pad) + std::u16string(middle) + std::u16string(20, pad);
    };
    for (const auto& c : cases)
        for (const char16_t pad : {u'.', u'\u00E9'})
            for (std::size_t before = 0; before < 34; ++before) {
                const auto bad = around(pad, before, c.bad);
                const auto good = around(pad, before, c.good);
                EXPECT_EQ(WellFormed::mended(bad, WellFormed::Markup::xml), good)
                    << utf16ToUtf8(c.good) << " after " << before;
                const auto fault = WellFormed::firstFault(bad, WellFormed::Markup::xml);
                EXPECT_EQ(fault, bad == good ? std::u16string_view::npos : before) << before;
            }
}

} // namespace
