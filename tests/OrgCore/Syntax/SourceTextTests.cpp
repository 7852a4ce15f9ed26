#include <gtest/gtest.h>

#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;
using Bytes = std::vector<std::uint8_t>;

TEST(SourceText, ByteOrderMarkAndValidity) {
    struct Case {
        Bytes bytes;
        bool hasBOM;
        bool valid;
        std::u16string text;
    };
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF}, true, true, u""},
        {{0xEF, 0xBB, 0x61}, false, false, u"\uFFFDa"},
        {{0xEF, 0xBB, 0xBF, 0x61, 0xFF}, true, false, u"a\uFFFD"},
        {{0x61, 0x0D, 0x0A, 0x62}, false, true, u"a\r\nb"},
        {{}, false, true, u""},
    };
    for (const auto& c : cases) {
        const SourceText s(c.bytes);
        EXPECT_EQ(s.originalBytes, c.bytes);
        EXPECT_EQ(s.hasBOM, c.hasBOM);
        EXPECT_EQ(s.isValidUTF8, c.valid);
        EXPECT_EQ(s.isEditable(), c.valid);
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(SourceText, EncodeKeepsUnchangedBytesAndPutsTheMarkBack) {
    const SourceText markOnly(Bytes{0xEF, 0xBB, 0xBF});
    EXPECT_EQ(markOnly.encode(u""), (Bytes{0xEF, 0xBB, 0xBF}));

    const Bytes crlf{'a', '\r', '\n', 'b', '\r', '\n'};
    const SourceText windows(crlf);
    EXPECT_EQ(windows.encode(u"a\r\nb\r\n"), crlf);
    EXPECT_EQ(windows.encode(u"a\nb\n"), (Bytes{'a', '\n', 'b', '\n'}));

    const SourceText fromString(std::u16string_view(u"\uFEFFx"));
    EXPECT_TRUE(fromString.hasBOM);
    EXPECT_EQ(fromString.text, u"x");
    EXPECT_EQ(fromString.encode(u"y"), (Bytes{0xEF, 0xBB, 0xBF, 'y'}));

    // A normalisation-only change is a change: the new code units are written.
    const SourceText decomposed(std::u16string_view(u"e\u0301"));
    EXPECT_EQ(decomposed.encode(u"\u00E9"), (Bytes{0xC3, 0xA9}));
    // An invalid source still writes back its own bytes when unchanged.
    const SourceText broken(Bytes{0xEF, 0xBB, 0x61});
    EXPECT_EQ(broken.encode(broken.text), (Bytes{0xEF, 0xBB, 0x61}));
}

TEST(SourceText, CharactersOutsideTheBasicPlaneCountTwo) {
    const SourceText s(std::u16string_view(u"\U0001F600\U00010348"));
    EXPECT_EQ(s.text.size(), 4u);
    EXPECT_EQ(s.originalBytes.size(), 8u);
}
