#include "InlineTestSupport.h"

#include <random>

using namespace quivane;
using namespace quivane::inline_test;

namespace {

// Pieces that open, close or belong to inline objects, so that random texts
// hit the recognisers' edges far more often than random letters would.
const std::vector<std::u16string>& pieces() {
    static const std::vector<std::u16string> all{u"*",
                                                 u"/",
                                                 u"_",
                                                 u"+",
                                                 u"=",
                                                 u"~",
                                                 u"[",
                                                 u"]",
                                                 u"<",
                                                 u">",
                                                 u"{",
                                                 u"}",
                                                 u"(",
                                                 u")",
                                                 u"$",
                                                 u"@",
                                                 u"\\",
                                                 u"^",
                                                 u":",
                                                 u";",
                                                 u"-",
                                                 u".",
                                                 u",",
                                                 u"!",
                                                 u"?",
                                                 u"'",
                                                 u"\"",
                                                 u"%",
                                                 u"#",
                                                 u"|",
                                                 u"&",
                                                 u" ",
                                                 u" ",
                                                 u"\t",
                                                 u"\n",
                                                 u"\r",
                                                 u"\r\n",
                                                 u"a",
                                                 u"b",
                                                 u"c",
                                                 u"f",
                                                 u"h",
                                                 u"m",
                                                 u"s",
                                                 u"x",
                                                 u"0",
                                                 u"12",
                                                 u"[[",
                                                 u"]]",
                                                 u"][",
                                                 u"[cite:",
                                                 u"[cite/t:",
                                                 u"[fn:",
                                                 u"[fn::",
                                                 u"<<",
                                                 u"<<<",
                                                 u">>",
                                                 u">>>",
                                                 u"{{{",
                                                 u"}}}",
                                                 u")}}}",
                                                 u"src_",
                                                 u"call_",
                                                 u"@@",
                                                 u"@@html:",
                                                 u"https://",
                                                 u"file:",
                                                 u"mailto:",
                                                 u"<2024-03-05 Tue>",
                                                 u"[2024-03-05 Tue 10:00-11:00]",
                                                 u"--",
                                                 u"<2024-03-05",
                                                 u" +1w",
                                                 u"<%%(",
                                                 u"\\alpha",
                                                 u"\\_ ",
                                                 u"\\frac12",
                                                 u"\\(",
                                                 u"\\)",
                                                 u"\\[",
                                                 u"\\]",
                                                 u"\\\\",
                                                 u"$$",
                                                 u"^{",
                                                 u"_{",
                                                 u"[50%]",
                                                 u"[1/3]",
                                                 u"my target",
                                                 u"My\nTarget",
                                                 u"ΟΔΟΣ",
                                                 u"😀",
                                                 u"é",
                                                 u"三",
                                                 u"\u00A0",
                                                 u"\u2028",
                                                 std::u16string(1, char16_t(0xDC00))};
    return all;
}

std::u16string randomText(std::mt19937& rng, int maxPieces) {
    const auto& all = pieces();
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    std::uniform_int_distribution<int> length(0, maxPieces);
    std::u16string text;
    for (int n = length(rng); n > 0; --n)
        text += all[pick(rng)];
    return text;
}

} // namespace

// Whatever the text, the tokens spell it exactly, no token is empty, node
// lengths add up, and a range of a text scans as the text cut there would.
TEST(InlineRandom, AnyTextScansLosslessly) {
    const std::vector<std::u16string> radioTargets{u"my target", u"οδοσ", u"a"};
    std::mt19937 rng(20240305);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = randomText(rng, 60);
        const auto root = scanParagraph(text, radioTargets);
        ASSERT_TRUE(isLossless(*root, text)) << utf16ToUtf8(text);

        InlineScanner scanner(text, radioTargets);
        std::uniform_int_distribution<std::int64_t> at(0, scanner.count());
        const std::int64_t cut = at(rng);
        GreenBuilder part;
        part.start(SyntaxKind::paragraph);
        scanner.scan({0, cut}, part, false);
        part.finish();
        const std::u16string prefix = text.substr(0, size_t(scanner.start(cut)));
        ASSERT_EQ(dump(*part.root()), dump(*scanParagraph(prefix, radioTargets))) << utf16ToUtf8(text);
    }
}

// Nesting deeper than any call stack could hold is scanned with a work list.
TEST(InlineRandom, DeepNestingDoesNotExhaustTheStack) {
    const int depth = 100000;
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"*/";
    text += u"a";
    for (int i = 0; i < depth; ++i)
        text += u"/*";
    const auto root = scanParagraph(text);
    EXPECT_TRUE(isLossless(*root, text));
    // The outermost object is bold, holding an italic, and so on.
    const GreenNode* node = root.get();
    int levels = 0;
    while (node) {
        const GreenNode* next = nullptr;
        for (const auto child : node->children())
            if (child.isNode()) next = child.node;
        node = next;
        levels += next ? 1 : 0;
    }
    EXPECT_EQ(levels, 2 * depth);
}

// Long runs of openers without closers, each of which once made every opener
// search to the end of the paragraph, still scan to plain text.
TEST(InlineRandom, OpenersWithoutClosersStayText) {
    const std::u16string units[] = {u"*a ",  u"[[a][", u"[cite:[", u"\\(",     u"$$x ",   u"@@b:",
                                    u"<%%(", u"{{{m(", u"src_a{",  u"call_f(", u"src_a[", u"[fn::"};
    for (const auto& unit : units) {
        std::u16string text;
        for (int i = 0; i < 2000; ++i)
            text += unit;
        const auto root = scanParagraph(text);
        EXPECT_TRUE(isLossless(*root, text)) << utf16ToUtf8(unit);
    }
}
