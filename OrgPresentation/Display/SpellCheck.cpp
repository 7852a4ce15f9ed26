#include "OrgPresentation/Display/SpellCheck.h"

#include <algorithm>
#include <string_view>

#include "OrgPresentation/Display/LineRange.h"

namespace quivane::SpellCheck {

namespace {

bool wholeNode(SyntaxKind k) {
    using K = SyntaxKind;
    switch (k) {
    case K::code: case K::verbatim: case K::link: case K::timestamp: case K::footnoteReference:
    case K::statisticsCookie: case K::target: case K::radioTarget: case K::macro: case K::inlineSourceBlock:
    case K::latexFragment: case K::entity: case K::latexEnvironment: case K::keyword: case K::affiliatedKeyword:
    case K::planning: case K::clock: case K::propertyDrawer: case K::fixedWidth: case K::tableFormula:
    case K::horizontalRule: case K::citation: case K::exportSnippet: case K::inlineBabelCall: case K::diarySexp:
        return true;
    default: return false;
    }
}

bool markerToken(SyntaxKind k) {
    using K = SyntaxKind;
    return k == K::stars || k == K::todoKeyword || k == K::priority || k == K::tags || k == K::bullet ||
           k == K::checkbox || k == K::counter;
}

// A source, example, export or comment block, by its opening line.
bool skippedBlock(std::u16string_view text, std::int64_t start) {
    TextRange line = Presentation::lineRange(text, start);
    std::u16string_view s = text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length()));
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    std::u16string lower;
    for (char16_t c : s.substr(0, 16)) lower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    for (std::u16string_view kind : {u"src", u"example", u"export", u"comment"})
        if (lower.rfind(std::u16string(u"#+begin_") + std::u16string(kind), 0) == 0) return true;
    return false;
}

// The armoured lines of an encrypted entry: letters and digits of base64,
// never words. A block without its last line runs to the end of the text.
void addArmour(std::u16string_view text, std::vector<TextRange>& out) {
    static constexpr std::u16string_view begin = u"-----BEGIN PGP MESSAGE-----";
    static constexpr std::u16string_view end = u"-----END PGP MESSAGE-----";
    std::size_t at = 0;
    while ((at = text.find(begin, at)) != std::u16string_view::npos) {
        std::size_t lineStart = at;
        while (lineStart > 0 && text[lineStart - 1] != u'\n') --lineStart;
        bool indented = true;
        for (std::size_t i = lineStart; i < at; ++i)
            if (text[i] != u' ' && text[i] != u'\t') indented = false;
        if (!indented) {
            at += begin.size();
            continue;
        }
        std::size_t stop = text.find(end, at + begin.size());
        stop = stop == std::u16string_view::npos ? text.size() : stop + end.size();
        out.push_back({static_cast<std::int64_t>(lineStart), static_cast<std::int64_t>(stop)});
        at = stop;
    }
}

} // namespace

std::vector<TextRange> skipped(const OrgTree& tree) {
    std::vector<TextRange> out;
    const std::u16string& text = tree.text();
    auto all = tree.root().descendants();
    for (std::size_t i = 1; i < all.size(); ++i) {
        const SyntaxNode& node = all[i];
        SyntaxKind kind = node.kind();
        TextRange range = node.range();
        if (wholeNode(kind)) {
            out.push_back(range);
        } else if (kind == SyntaxKind::block && skippedBlock(text, range.start)) {
            out.push_back(range);
        } else if (kind == SyntaxKind::drawer || kind == SyntaxKind::dynamicBlock || kind == SyntaxKind::block) {
            out.push_back(Presentation::lineRange(text, range.start));
            std::int64_t last = range.end - 1;
            while (last >= range.start && text[static_cast<std::size_t>(last)] == u'\n') --last;
            out.push_back(Presentation::lineRange(text, last >= range.start ? last : range.start));
        } else if (kind == SyntaxKind::heading || kind == SyntaxKind::item) {
            for (const auto& token : node.tokens())
                if (markerToken(token.kind)) out.push_back(token.range);
        }
    }
    addArmour(text, out);
    return out;
}

std::vector<TextRange> checkable(TextRange range, const std::vector<TextRange>& skipped) {
    std::vector<TextRange> kept;
    for (const auto& s : skipped)
        if (s.overlaps(range)) kept.push_back(s);
    std::stable_sort(kept.begin(), kept.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::vector<TextRange> out;
    std::int64_t cursor = range.start;
    for (const auto& s : kept) {
        if (cursor < s.start) out.push_back({cursor, s.start});
        cursor = std::max(cursor, s.end);
    }
    if (cursor < range.end) out.push_back({cursor, range.end});
    return out;
}

} // namespace quivane::SpellCheck
