#include "OrgCore/Export/BlockExports.h"

#include <algorithm>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::BlockExports {

namespace {

std::optional<std::u16string> exportsWord(std::u16string_view headers) {
    static const Regex word(uR"re((?:^|[ \t]):exports[ \t]+([^ \t\]\n]+))re", Regex::caseInsensitive);
    // No other character folds to one of ":export" (its "s" has the long s),
    // so a text without it, ASCII case aside, cannot match.
    if (!ExportText::containsCaseless(headers, u":export")) return std::nullopt;
    const auto all = word.findAll(headers);
    if (all.empty()) return std::nullopt;
    return toLowerFull(all.back().group(headers, 1));
}

} // namespace

bool isCallLine(std::u16string_view line) {
    static const Regex call(uR"re(^[ \t]*#\+CALL:)re", Regex::caseInsensitive);
    return call.matchAt(line, 0).has_value();
}

namespace {
std::u16string languageDefault(const std::optional<std::u16string>& language, bool languages) {
    if (languages && language) {
        static const std::u16string_view resultLanguages[] = {u"dot", u"plantuml", u"ditaa",
                                                               u"gnuplot", u"latex", u"lilypond"};
        for (auto l : resultLanguages)
            if (*language == l) return u"results";
    }
    return u"code";
}
} // namespace

bool setsHeaderArguments(std::u16string_view text) {
    // Both names hold "header": one search rules out nearly every document.
    if (!ExportText::containsCaseless(text, u"header")) return false;
    return ExportText::containsCaseless(text, u"header-args") || ExportText::containsCaseless(text, u"#+header:");
}

namespace {
// The language of a begin line of printable ASCII and tabs, read by hand;
// none when the line names none.
std::optional<std::u16string> plainLanguage(std::u16string_view line) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (line.substr(i, 2) != u"#+" || !equalsIgnoringASCIICase(line.substr(i + 2, 9), u"begin_src")) return std::nullopt;
    i += 11;
    const std::size_t gap = i;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == gap || i == line.size()) return std::nullopt;
    const std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    return std::u16string(line.substr(start, i - start));
}
} // namespace

std::u16string fromBeginLine(std::u16string_view blockText, bool languages) {
    const auto line = blockText.substr(0, blockText.find(u'\n'));
    if (const auto word = exportsWord(line)) return *word;
    // Lines of printable ASCII, nearly all begin lines, are read by hand;
    // others go to the pattern, whose case folding reaches beyond ASCII.
    if (isPrintableASCII(line))
        return languageDefault(plainLanguage(line), languages);
    static const Regex begin(uR"re(^[ \t]*#\+begin_src[ \t]+([^ \t\r]+))re", Regex::caseInsensitive);
    std::optional<std::u16string> language;
    if (const auto m = begin.matchAt(line, 0)) language = std::u16string(m->group(line, 1));
    return languageDefault(language, languages);
}

std::optional<std::u16string> element(std::int64_t offset, const DocumentModel& model, std::u16string_view text,
                                      bool languages) {
    // Source blocks are in document order: find the one starting here by halving.
    const auto found = std::lower_bound(model.srcBlocks.begin(), model.srcBlocks.end(), offset,
                                        [](const SrcBlockInfo& b, std::int64_t at) { return b.range.start < at; });
    for (auto it = found; it != model.srcBlocks.end() && it->range.start == offset; ++it) {
        const auto& block = *it;
        if (const auto it = block.headerArguments.find(u":exports");
            it != block.headerArguments.end() && it->second.source.kind != ValueSource::Kind::defaults)
            return toLowerFull(it->second.value);
        return languageDefault(block.language, languages);
    }
    const auto at = static_cast<std::size_t>(std::min<std::int64_t>(offset, static_cast<std::int64_t>(text.size())));
    std::size_t start = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
    start = start == std::u16string_view::npos ? 0 : start + 1;
    std::size_t end = text.find(u'\n', at);
    if (end == std::u16string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    if (!isCallLine(line)) return std::nullopt;
    const auto word = exportsWord(line);
    if (!word) return u"results";
    return (*word == u"both" || *word == u"results") ? u"results" : u"none";
}

std::u16string inlineSource(std::u16string_view nodeText) {
    const auto brace = nodeText.find(u'{');
    const auto head = nodeText.substr(0, brace);
    const auto open = head.find(u'[');
    if (open == std::u16string_view::npos) return u"results";
    return exportsWord(head.substr(open + 1)).value_or(u"results");
}

} // namespace quivane::BlockExports
