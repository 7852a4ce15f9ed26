// libFuzzer target: a document and a sequence of edits. After every edit the
// tree that the incremental reparse gives must equal a full parse of the new
// text, with equal settings. The input is the document's bytes, a zero byte,
// then four bytes per edit: position (two bytes), number of units removed,
// and the text put in (an index into a table of typical insertions, or one
// character).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/SourceText.h"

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
    for (std::size_t at = split + 1; at + 4 <= size; at += 4) {
        const auto length = static_cast<std::int64_t>(text.size());
        const std::int64_t pos = (data[at] | (data[at + 1] << 8)) % (length + 1);
        const std::int64_t end = std::min(length, pos + data[at + 2] % 16);
        const std::uint8_t what = data[at + 3];
        std::u16string replacement;
        if (what < std::size(inserted))
            replacement = inserted[what];
        else if (what >= 0x20 && what < 0x7F)
            replacement = std::u16string(1, static_cast<char16_t>(what));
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
