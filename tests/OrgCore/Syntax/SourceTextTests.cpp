#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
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
        EXPECT_EQ(s.bytes(), c.bytes);
        EXPECT_EQ(s.byteSize(), c.bytes.size());
        EXPECT_TRUE(s.hasBytes(c.bytes));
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
    EXPECT_EQ(s.byteSize(), 8u);
}

TEST(SourceText, AValidFileKeepsNoBytesYetKnowsThemExactly) {
    // Long enough to be compared in several stretches, with a pair across
    // the first boundary and the mark before it.
    std::u16string text(65535, u'a');
    text += u"\U0001F600b\u00E9\r\n";
    std::vector<std::uint8_t> file(std::begin(SourceText::bom), std::end(SourceText::bom));
    const std::string body = std::string(65535, 'a') + "\xF0\x9F\x98\x80"
                                                       "b\xC3\xA9\r\n";
    file.insert(file.end(), body.begin(), body.end());
    const SourceText read(file);
    const SourceText written = SourceText::written(text, true);
    for (const SourceText* s : {&read, &written}) {
        EXPECT_EQ(s->text, text);
        EXPECT_EQ(s->bytes(), file);
        EXPECT_EQ(s->encode(text), file);
        EXPECT_TRUE(s->hasBytes(file));
        auto changed = file;
        changed[65536 + 3 + 1] ^= 1; // inside the pair
        EXPECT_FALSE(s->hasBytes(changed));
        const Bytes withoutMark(file.begin() + 3, file.end());
        EXPECT_FALSE(s->hasBytes(withoutMark));
        auto longer = file;
        longer.push_back('\n');
        EXPECT_FALSE(s->hasBytes(longer));
    }
    EXPECT_FALSE(SourceText::written(u"abc", false).hasBytes(Bytes{0xEF, 0xBB, 0xBF})); // same size, a mark
}

// A file of tens of megabytes is checked and decoded in pieces side by side;
// it reads exactly as the whole bytes decode, sequences of two to four bytes
// across the pieces' seams, a stray continuation byte and a cut sequence
// (which make it invalid) included.
TEST(SourceText, AHugeFileDecodesInPiecesAsAWholeOne) {
    const std::string line = "* A heading caf\xC3\xA9 \xE2\x82\xAC and \xF0\x9F\x98\x80 text\n";
    std::string body;
    while (body.size() < (std::size_t{33} << 20)) body += line;
    const auto bytesOf = [](bool mark, const std::string& text) {
        Bytes out = mark ? Bytes{0xEF, 0xBB, 0xBF} : Bytes{};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    std::string broken = body;
    broken[std::size_t{4} << 20] = '\x80';
    broken.replace((std::size_t{8} << 20) - 1, 3, "\xE2\x82" "a");
    const struct {
        Bytes bytes;
        bool valid;
        std::string body;
    } cases[] = {{bytesOf(true, body), true, body}, {bytesOf(false, broken), false, broken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valid);
        const SourceText s(c.bytes);
        EXPECT_EQ(s.isValidUTF8, c.valid);
        EXPECT_EQ(s.byteSize(), c.bytes.size());
        EXPECT_TRUE(s.text == utf8ToUtf16(c.body));
        EXPECT_TRUE(s.hasBytes(c.bytes));
    }
}
