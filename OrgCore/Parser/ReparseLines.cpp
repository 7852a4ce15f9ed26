#include "OrgCore/Parser/ReparseLines.h"

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::ReparseLines {

using Kind = LineClass::Kind;
using SV = std::u16string_view;

// Keyword lines with these keys change how the whole document is parsed.
bool isSettingsKey(const std::u16string& key) {
    return key == u"TODO" || key == u"SEQ_TODO" || key == u"TYP_TODO" || key == u"PRIORITIES" || key == u"STARTUP";
}

bool isStructural(Kind k) {
    return k == Kind::heading || k == Kind::blockBegin || k == Kind::blockEnd || k == Kind::latexBegin ||
           k == Kind::latexEnd || k == Kind::dynamicBegin || k == Kind::dynamicEnd;
}

// The settings keyword lines that the settings scanner applies in a stretch
// of lines that starts at a heading line (or the text's start) and ends just
// before one (or at the text's end). Begin and end lines pair only between
// two headings, so what the scanner skips there depends on these lines alone.
std::vector<std::pair<std::u16string, std::u16string>> appliedSettingsLines(SV chunk, bool alphabetical) {
    const auto lines = splitRawLines(chunk);
    const auto info = classifyLines(lines, alphabetical);
    const BlockEnds ends = Parser::matchEnds(info, lines);
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& cls = info[i].cls;
        if (cls.is(Kind::blockBegin) || cls.is(Kind::dynamicBegin)) {
            if (auto end = ends.find(static_cast<std::int64_t>(i)); end && *end > static_cast<std::int64_t>(i))
                i = static_cast<std::size_t>(*end);
        } else if (cls.is(Kind::keyword) && isSettingsKey(cls.name)) {
            out.emplace_back(cls.name, SettingsScanner::keywordValue(lines[i].content()));
        }
    }
    return out;
}

// Whether a drawer node's first line opens a property drawer.
bool opensProperties(const GreenNode& n, bool alphabetical) {
    const std::u16string text = n.text();
    const auto first = splitRawLines(SV(text).substr(0, text.find(u'\n')));
    if (first.empty()) return false;
    const auto cls = classifyLine(first[0], alphabetical).cls;
    return cls.is(Kind::drawerBegin) && toUpperFull(cls.name) == u"PROPERTIES";
}

bool isPairingKind(Kind k) {
    return k == Kind::blockBegin || k == Kind::blockEnd || k == Kind::dynamicBegin || k == Kind::dynamicEnd ||
           k == Kind::drawerBegin || k == Kind::drawerEnd || k == Kind::latexBegin || k == Kind::latexEnd;
}

// The rest of a line after its indentation starts a grid-table line.
bool startsGridLine(SV line) {
    std::size_t k = 0;
    while (k < line.size() && (line[k] == u' ' || line[k] == u'\t')) ++k;
    return k < line.size() && (line[k] == u'+' || line[k] == u'|');
}

bool opensPropertiesLine(const ClassifiedLine& l) {
    return l.cls.is(Kind::drawerBegin) && l.cls.name.size() == 10 && toUpperFull(l.cls.name) == u"PROPERTIES";
}

namespace {

// Whether a line may begin a pair, or (`ends`) may end one: only these are
// classified.
bool mayPair(SV line, bool ends, bool alphabetical) {
    std::size_t k = 0;
    while (k < line.size() && (line[k] == u' ' || line[k] == u'\t')) ++k;
    if (ends && line.find(u'\\') != SV::npos) return true;
    if (k == line.size() || (line[k] != u'#' && line[k] != u':' && line[k] != u'\\')) return false;
    const auto raw = splitRawLines(line);
    if (raw.empty()) return false;
    const Kind c = classifyLine(raw[0], alphabetical).cls.kind;
    if (ends) return c == Kind::blockEnd || c == Kind::dynamicEnd || c == Kind::drawerEnd || c == Kind::latexEnd;
    return c == Kind::blockBegin || c == Kind::dynamicBegin || c == Kind::drawerBegin || c == Kind::latexBegin;
}

} // namespace

bool anyMayPair(SV block, bool ends, bool alphabetical) {
    for (std::size_t a = 0; a < block.size();) {
        std::size_t b = block.find(u'\n', a);
        if (b == SV::npos) b = block.size();
        SV line = block.substr(a, b - a);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (mayPair(line, ends, alphabetical)) return true;
        a = b + 1;
    }
    return false;
}

} // namespace quivane::ReparseLines
