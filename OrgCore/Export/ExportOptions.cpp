/*
 * Turns the keyword lines of a document's text into export settings. Parsing starts from a copy of
 * the given defaults, picks out candidate lines with cheap text searches, and runs the regular
 * expression only on those that pass. The toc and num values are held back raw until the whole
 * text has been read, because their depth is capped by the headline-level limit, which a later
 * line may still change.
 */
#include "OrgCore/Export/ExportOptions.h"

#include <algorithm>
#include <iterator>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"

namespace quivane {

namespace {

// The headline-level limit is kept in a range where every later sum stays
// far from overflow.
std::int64_t clampLevels(std::int64_t h) { return std::max<std::int64_t>(-1000, std::min<std::int64_t>(1000, h)); }

// Only the presence of the fallback counts, not its number: with a default of 3 and a limit of 5,
// a missing value gives 5. A written "nil" gives none, an integer is cut to the limit (toc:7 with
// H:4 gives 4), and other text, such as "t", means the limit itself.
std::optional<std::int64_t> depth(const std::optional<std::u16string>& raw, const std::optional<std::int64_t>& fallback,
                                  std::int64_t h) {
    if (!raw) return fallback ? std::optional<std::int64_t>(h) : std::nullopt;
    if (*raw == u"nil") return std::nullopt;
    if (auto n = parseInt64(std::u16string_view(*raw))) return std::min(*n, h);
    return h;
}

std::vector<std::u16string> tagList(std::u16string_view value) {
    std::vector<std::u16string> out;
    for (auto w : ExportText::words(value)) out.emplace_back(w);
    return out;
}

} // namespace

// The 3 in toc and num only switches them on: parse puts the headline-level limit in its place.
const ExportOptions& ExportOptions::org() {
    static const ExportOptions value = [] {
        ExportOptions o;
        o.toc = 3;
        o.num = 3;
        return o;
    }();
    return value;
}

// toc and num stay empty, so parsing over these defaults yields neither unless the text sets them.
const ExportOptions& ExportOptions::orgo() {
    static const ExportOptions value = [] {
        ExportOptions o;
        o.priority = true;
        return o;
    }();
    return value;
}

ExportOptions ExportOptions::parse(std::u16string_view text, const ExportOptions& defaults) {
    static const Regex keywordLine(
        uR"re(^[ \t]*#\+(OPTIONS|EXCLUDE_TAGS|SELECT_TAGS|HTML_HEAD|HTML_HEAD_EXTRA|LATEX_CLASS|LATEX_CLASS_OPTIONS|LATEX_HEADER|LATEX_HEADER_EXTRA|LATEX_COMPILER):[ \t]*(.*?)[ \t]*$)re",
        Regex::multiline | Regex::caseInsensitive);
    // The lazy key stops at the first colon that has a character before it, so "a:b:c" gives key
    // "a" and value "b:c".
    static const Regex pair(uR"re((\S+?):(\S+))re");
    // The pattern's names: lines of other plain names are passed over first.
    static constexpr std::u16string_view names[] = {
        u"OPTIONS",      u"EXCLUDE_TAGS",        u"SELECT_TAGS",  u"HTML_HEAD",          u"HTML_HEAD_EXTRA",
        u"LATEX_CLASS", u"LATEX_CLASS_OPTIONS", u"LATEX_HEADER", u"LATEX_HEADER_EXTRA", u"LATEX_COMPILER"};

    ExportOptions result = defaults;
    std::optional<std::u16string> rawToc, rawNum;
    // Keyword lines are rare: look only at lines holding "#+".
    std::size_t at = 0;
    while ((at = ExportText::findPair(text, u'#', u'+', at)) != std::u16string_view::npos) {
        std::size_t lineStart = text.rfind(u'\n', at);
        lineStart = lineStart == std::u16string_view::npos ? 0 : lineStart + 1;
        std::size_t lineEnd = text.find(u'\n', at);
        if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
        const auto line = text.substr(lineStart, lineEnd - lineStart);
        // Resuming at the line's end means a line is examined once, however many "#+" it holds.
        at = lineEnd;
        if (!ExportText::mayBeKeywordLine(line)) continue;
        // A line for which no name is returned still goes to the pattern. The list must hold each
        // name the pattern has: one added to the pattern alone would be dropped here.
        if (const auto name = ExportText::asciiKeywordName(line);
            name && std::none_of(std::begin(names), std::end(names),
                                 [&](std::u16string_view n) { return equalsIgnoringASCIICase(*name, n); }))
            continue;
        const auto m = keywordLine.matchAt(line, 0);
        if (!m) continue;
        // The pattern ignores case, so "#+options:" has to be upper-cased before the comparisons
        // below.
        const auto key = ExportText::asciiUpper(m->group(line, 1));
        const std::u16string value(m->group(line, 2));
        // A later tag line replaces the whole list, including the default tag, while head and
        // header lines accumulate.
        if (key == u"EXCLUDE_TAGS") result.excludeTags = tagList(value);
        else if (key == u"SELECT_TAGS") result.selectTags = tagList(value);
        else if (key == u"HTML_HEAD" || key == u"HTML_HEAD_EXTRA") result.htmlHead.push_back(value);
        else if (key == u"LATEX_CLASS") result.latexClass = value;
        else if (key == u"LATEX_CLASS_OPTIONS") result.latexClassOptions = value;
        else if (key == u"LATEX_HEADER") result.latexHeader.push_back(value);
        else if (key == u"LATEX_HEADER_EXTRA") result.latexHeaderExtra.push_back(value);
        else if (key == u"LATEX_COMPILER") {
            // The first compiler wins, even one that came with the defaults; for the class and its
            // options the last line wins.
            if (!result.latexCompiler) result.latexCompiler = value;
        } else if (key == u"OPTIONS") {
            for (const auto& p : pair.findAll(value)) {
                const std::u16string k(p.group(value, 1));
                const std::u16string v(p.group(value, 2));
                // Keys without a field of their own are kept here too; a repeated key keeps its
                // last value.
                result.items[k] = v;
                const bool on = v != u"nil";
                if (k == u"toc") rawToc = v;
                else if (k == u"num") rawNum = v;
                else if (k == u"tags") {
                    result.tags = on;
                    // "tags:not-in-toc" leaves tags on and clears only this flag; "tags:nil"
                    // clears tags and leaves this one true.
                    result.tagsInTOC = v != u"not-in-toc";
                } else if (k == u"todo") result.todo = on;
                else if (k == u"pri") result.priority = on;
                else if (k == u"^") result.scripts = v == u"{}" ? Scripts::braces : v == u"nil" ? Scripts::off : Scripts::on;
                else if (k == u"H") {
                    // A value that is no integer leaves the limit as it was; H:5000 becomes 1000.
                    if (auto h = parseInt64(std::u16string_view(v))) result.headlineLevels = clampLevels(*h);
                } else if (k == u"tex") result.tex = on;
                else if (k == u"author") result.author = on;
                else if (k == u"date") result.date = on;
                else if (k == u"title") result.title = on;
                else if (k == u"-") result.specialStrings = on;
                else if (k == u"<") result.timestamps = v;
            }
        }
    }
    // This has to follow the loop: in "toc:5 H:2" the limit comes after the value it caps, and toc
    // must end up as 2.
    result.toc = depth(rawToc, defaults.toc, result.headlineLevels);
    result.num = depth(rawNum, defaults.num, result.headlineLevels);
    return result;
}

} // namespace quivane
