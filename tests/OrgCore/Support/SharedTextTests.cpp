#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrgCore/Support/SharedText.h"

using namespace quivane;

TEST(SharedText, SlicesKeepTheirBufferAfterEveryOtherHolderIsGone) {
    std::vector<SharedText> kept;
    {
        const std::u16string units = u"prefix: text :tag:";
        auto buffer = SharedText::room(units.size());
        std::copy(units.begin(), units.end(), buffer.get());
        kept.push_back(SharedText::slice(buffer, 0, 8));
        kept.push_back(SharedText::slice(buffer, 8, 4));
        kept.push_back(SharedText::slice(buffer, 0, units.size()));
        SharedText copy = kept[1];
        kept.push_back(copy);
        // The last slice may take the buffer itself.
        kept.push_back(SharedText::slice(std::move(buffer), 12, 6));
        EXPECT_FALSE(buffer);
    }
    EXPECT_EQ(kept[4], u" :tag:");
    EXPECT_EQ(kept[0], u"prefix: ");
    EXPECT_EQ(kept[1], u"text");
    EXPECT_EQ(kept[2], u"prefix: text :tag:");
    EXPECT_EQ(kept[3], kept[1]);
    EXPECT_EQ(kept[3].data(), kept[1].data());
    kept.erase(kept.begin(), kept.begin() + 3);
    EXPECT_EQ(kept[0], u"text");
}

TEST(SharedText, EqualUnitsCompareEqualWhateverHoldsThem) {
    const std::u16string word = u"Deadline:  ";
    auto buffer = SharedText::room(word.size());
    std::copy(word.begin(), word.end(), buffer.get());
    const SharedText forms[] = {SharedText(word), SharedText(std::u16string_view(word)),
                                SharedText(u"Deadline:  "), SharedText::literal(u"Deadline:  "),
                                SharedText::slice(buffer, 0, word.size())};
    for (const auto& a : forms) {
        EXPECT_EQ(a, word);
        EXPECT_EQ(a, std::u16string_view(word));
        EXPECT_EQ(a, u"Deadline:  ");
        EXPECT_FALSE(a == u"Deadline:");
        for (const auto& b : forms)
            EXPECT_EQ(a, b);
    }
    // Empty texts are equal however they were made, and to the empty string.
    const SharedText empties[] = {SharedText(), SharedText(u""), SharedText::literal(u""),
                                  SharedText::slice(buffer, 3, 0)};
    for (const auto& e : empties) {
        EXPECT_TRUE(e.empty());
        EXPECT_EQ(e, u"");
        EXPECT_EQ(e, SharedText());
        EXPECT_EQ(e.str(), u"");
    }
}

TEST(SharedText, JoinsWithEveryKindOfText) {
    const SharedText a = u"ab";
    const std::u16string b = u"cd";
    EXPECT_EQ(a + a, u"abab");
    EXPECT_EQ(a + b, u"abcd");
    EXPECT_EQ(b + a, u"cdab");
    EXPECT_EQ(a + u"|", u"ab|");
    EXPECT_EQ(u"|" + a, u"|ab");
    EXPECT_EQ(a + std::u16string_view(b), u"abcd");
    EXPECT_EQ(std::u16string_view(b) + a, u"cdab");
    EXPECT_EQ(SharedText() + SharedText(), u"");
}
