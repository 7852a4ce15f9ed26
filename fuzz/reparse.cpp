// libFuzzer target: a document and a sequence of edits. The tree that the
// incremental reparse gives must spell the new text after every edit, and
// equal a full parse of it, with equal settings, every few edits and after
// the last. The input is the document's bytes, a zero byte, then four bytes
// per edit: position (two bytes), number of units removed, and the text put
// in (an index into a table of typical insertions, or one character). A
// count byte with its high bit set makes an aimed edit instead: the position
// picks one of the begin, end, drawer, grid, task, keyword or item lines, and
// the other bytes what is done to it (broken, mended, commented out, emptied,
// deleted, or another such line put before it). An input without a zero byte
// is all document, and its edits are drawn from a generator seeded by the
// input, so that every seed file exercises the reparse. Inputs stay small
// (4 KB) and only the first 16 edits are replayed, so that the fuzzer spends
// its time on many documents rather than on a few long ones.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Syntax/TokenWalk.h"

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

const char16_t* const before[] = {u"#+BEGIN_SRC\n", u"#+END_SRC\n", u":END:\n",  u":PROPERTIES:\n",
                                  u"+--+\n",        u"| x |\n",      u"# c\n",     u"*************** task\n",
                                  u"*************** END\n", u"#+BEGIN: x\n", u"#+END:\n", u"\\begin{x}\n",
                                  u"- \n"};

constexpr std::size_t maxEdits = 16;
constexpr std::size_t maxInput = 4096;
// A full parse is compared after every this many edits, and after the last.
constexpr std::size_t fullEvery = 4;

// The lines an aimed edit may pick: after their indentation they start with
// "#", ":", a backslash, "+", "|", "- " or fifteen stars.
std::vector<std::pair<std::int64_t, std::int64_t>> aimedLines(const std::u16string& text) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (std::size_t s = 0; s < text.size();) {
        const auto lf = text.find(u'\n', s);
        const std::size_t e = lf == std::u16string::npos ? text.size() : lf + 1;
        std::size_t k = s;
        while (k < e && (text[k] == u' ' || text[k] == u'\t')) ++k;
        const std::u16string_view rest(text.data() + k, e - k);
        if (rest.starts_with(u"#") || rest.starts_with(u":") || rest.starts_with(u"\\") || rest.starts_with(u"+") ||
            rest.starts_with(u"|") || rest.starts_with(u"- ") || rest.starts_with(u"***************"))
            out.emplace_back(static_cast<std::int64_t>(s), static_cast<std::int64_t>(e));
        s = e;
    }
    return out;
}

TextEdit aimedEdit(const std::u16string& text, std::uint32_t pick, std::uint8_t action, std::uint8_t what) {
    const auto lines = aimedLines(text);
    if (lines.empty()) return {{0, 0}, before[what % std::size(before)]};
    const auto [s, e] = lines[pick % lines.size()];
    const auto content = e > s && text[static_cast<std::size_t>(e) - 1] == u'\n' ? e - 1 : e;
    switch (action % 8) {
    case 0: return {{s, std::min(s + 2, content)}, u"# "};
    case 1: return {{s, content}, u""};
    case 2: return {{s, e}, u""};
    case 3: {
        const auto p = s + static_cast<std::int64_t>(what % static_cast<std::uint32_t>(content - s + 1));
        return {{p, std::min(p + 1, content)}, u"_"};
    }
    case 4: return {{s, s}, u"+"};
    case 5: return {{s, s}, u"|"};
    case 6: return {{s, s}, u"#+"};
    default: return {{s, s}, before[what % std::size(before)]};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, maxInput);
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
        for (std::size_t k = 0; k < maxEdits; ++k) {
            // splitmix64
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            for (int b = 0; b < 4; ++b) script.push_back(static_cast<std::uint8_t>(z >> (8 * b)));
        }
    }
    const std::size_t edits = std::min(script.size() / 4, maxEdits);
    for (std::size_t n = 0, at = 0; n < edits; ++n, at += 4) {
        const auto length = static_cast<std::int64_t>(text.size());
        const auto pick = static_cast<std::uint32_t>(script[at] | (script[at + 1] << 8));
        const std::uint8_t what = script[at + 3];
        TextEdit edit;
        if (script[at + 2] & 0x80) {
            edit = aimedEdit(text, pick, script[at + 2], what);
        } else {
            const std::int64_t pos = pick % (length + 1);
            const std::int64_t end = std::min(length, pos + script[at + 2] % 16);
            std::u16string replacement;
            if (what < std::size(inserted))
                replacement = inserted[what];
            else if (what >= 0x20 && what < 0x7F)
                replacement = std::u16string(1, static_cast<char16_t>(what));
            else if (what >= 0x80)
                replacement = inserted[what % std::size(inserted)];
            edit = TextEdit{{pos, end}, replacement};
        }
        OrgTree next = OrgParser::reparse(tree, text, edit, defaults);
        text = edit.apply(text);
        if (!tokensSpell(*next.green(), text)) fail("the reparsed tree does not spell the text");
        if ((n + 1) % fullEvery == 0 || n + 1 == edits) {
            const OrgTree full = OrgParser::parse(text, defaults);
            if (!(*next.green() == *full.green())) fail("the reparsed tree differs from a full parse");
            if (!(next.settings() == full.settings())) fail("the reparsed settings differ from a full parse");
        }
        tree = std::move(next);
    }
    return 0;
}
