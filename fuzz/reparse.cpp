// libFuzzer target: a document and a sequence of edits. After every edit the
// tree that the incremental reparse gives must equal a full parse of the new
// text, with equal settings. The input is the document's bytes, a zero byte,
// then four bytes per edit: position (two bytes), number of units removed,
// and the text put in (an index into a table of typical insertions, or one
// character). An input without a zero byte is all document, and its edits
// are drawn from a generator seeded by the input, so that every seed file
// exercises the reparse.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "reparse invariant broken: %s\n", why);
    std::abort();
}

const char16_t* const inserted[] = {u"\n",        u"* ",         u"*",           u"#+BEGIN_SRC\n", u"#+END_SRC\n",
                                    u":END:\n",   u"| 1 | 2 |\n", u"- ",          u" :: ",          u"[ ] ",
                                    u"<<<",       u">>>",        u"#+TODO: A\n", u"\\end{x}\n",    u":PROPERTIES:\n",
                                    u"\n\n",      u"# ",         u": ",          u"#+",            u"CLOCK: "};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t split = 0;
    while (split < size && data[split] != 0) ++split;
    const SourceText source(std::vector<std::uint8_t>(data, data + split));
    std::u16string text = source.text;
    const OrgSettings& defaults = OrgSettings::defaults();
    OrgTree tree = OrgParser::parse(text, defaults);
    std::vector<std::uint8_t> script(data + std::min(size, split + 1), data + size);
    if (split == size) {
        std::uint64_t state = size;
        for (std::size_t k = 0; k < size && k < 64; ++k) state = state * 131 + data[k];
        for (int k = 0; k < 64; ++k) {
            // splitmix64
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            for (int b = 0; b < 4; ++b) script.push_back(static_cast<std::uint8_t>(z >> (8 * b)));
        }
    }
    for (std::size_t at = 0; at + 4 <= script.size(); at += 4) {
        const auto length = static_cast<std::int64_t>(text.size());
        const std::int64_t pos = (script[at] | (script[at + 1] << 8)) % (length + 1);
        const std::int64_t end = std::min(length, pos + script[at + 2] % 16);
        const std::uint8_t what = script[at + 3];
        std::u16string replacement;
        if (what < std::size(inserted))
            replacement = inserted[what];
        else if (what >= 0x20 && what < 0x7F)
            replacement = std::u16string(1, static_cast<char16_t>(what));
        else if (what >= 0x80)
            replacement = inserted[what % std::size(inserted)];
        const TextEdit edit{{pos, end}, replacement};
        OrgTree next = OrgParser::reparse(tree, text, edit, defaults);
        text = edit.apply(text);
        const OrgTree full = OrgParser::parse(text, defaults);
        if (!(*next.green() == *full.green())) fail("the reparsed tree differs from a full parse");
        if (!(next.settings() == full.settings())) fail("the reparsed settings differ from a full parse");
        if (next.green()->text() != text) fail("the reparsed tree does not spell the text");
        tree = std::move(next);
    }
    return 0;
}
