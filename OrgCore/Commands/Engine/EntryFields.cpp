/*
 * Reads and edits an entry's metadata directly in the buffer's text, keeping no model of its own.
 * Position helpers work out where a drawer belongs and the patterns below decide whether one is
 * there. entryPut builds on both: propertyBlock finds or makes the drawer, the property line is
 * written, and alignNodeProperty lays it out. Tags and outline paths come from walking up the
 * heading lines instead. Offsets are plain positions in the text, so one taken before an edit is
 * stale if it lies behind the place of the change.
 */
#include "OrgCore/Commands/Engine/EntryFields.h"

#include <algorithm>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

// The repeat is lazy because ":END:" itself has the shape of a property line, so a greedy one
// could run on to a later ":END:". A line between the markers that is not ":KEY:" with an optional
// value makes the whole pattern fail, and the text does not count as a drawer.
constexpr std::u16string_view drawerPattern =
    u"^[ \\t]*:PROPERTIES:[ \\t]*\\r?\\n(?:[ \\t]*:\\S+:(?:[ \\t].*)?[ \\t]*\\r?\\n)*?[ \\t]*:END:[ \\t]*$";
constexpr std::u16string_view planningPattern = u"^[ \\t]*(?:SCHEDULED|DEADLINE|CLOSED):";
constexpr std::u16string_view commentPattern = u"^[ \\t]*#(?:[ \\t]|$)";
// Group 2 is the tag list without its outer colons: "* Plan :a:b:" gives "a:b". The list must
// follow a blank, so the colons in "* at 10:30:" are not taken for tags.
constexpr std::u16string_view tagsPattern = u"^\\*+ (?:.*[ \\t])?(:([[:alnum:]_@#%:]+):)[ \\t]*$";

bool isHorizontalBlank(char16_t c) { return isBlankScalar(c); }

std::u16string trimmed(std::u16string_view s, bool (*strip)(char16_t)) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && strip(s[a])) ++a;
    while (b > a && strip(s[b - 1])) --b;
    return std::u16string(s.substr(a, b - a));
}

bool isWhiteSpaceUnit(char16_t c) { return isWhiteSpaceScalar(c); }

// The start of the line after the one holding `offset`, or the text end.
std::int64_t nextLineStart(const EmacsBuffer& b, std::int64_t offset) {
    const std::int64_t e = b.lineEnd(offset);
    return e < b.length() ? e + 1 : e;
}

bool matchesAt(EmacsBuffer& b, std::u16string_view pattern, std::int64_t at, bool caseInsensitive = false) {
    return b.matchAt(pattern, at, std::nullopt, caseInsensitive).has_value();
}

// Where a heading's drawer belongs: after its line, and after the planning
// line when one follows directly.
std::int64_t entryDrawerPosition(EmacsBuffer& b, std::int64_t heading) {
    std::int64_t at = nextLineStart(b, heading);
    if (at > b.lineEnd(heading) && matchesAt(b, planningPattern, at)) at = nextLineStart(b, at);
    return at;
}

// Where the file's drawer belongs: after the comment lines that open the file.
std::int64_t fileDrawerPosition(EmacsBuffer& b, std::int64_t from) {
    std::int64_t at = from;
    while (at < b.length() && (at == 0 || b.unitAt(at - 1) == u'\n') && matchesAt(b, commentPattern, at))
        at = nextLineStart(b, at);
    return at;
}

// Point moves to where the drawer of the entry at point (or of the file) belongs.
void goToDrawerPosition(EmacsBuffer& b) {
    if (b.outlineLevel() > 0)
        b.setPoint(entryDrawerPosition(b, b.backToHeading()));
    else
        b.setPoint(fileDrawerPosition(b, 0));
}

TextRange drawerContent(const EmacsBuffer& b, const MatchRanges& match) {
    const TextRange whole = *match[0];
    return {nextLineStart(b, whole.start), b.lineStart(whole.end)};
}

std::vector<std::u16string> lineTags(EmacsBuffer& b, std::int64_t heading) {
    return b.saveExcursion([&] {
        b.setPoint(heading);
        std::vector<std::u16string> out;
        if (!b.lookingAt(tagsPattern)) return out;
        const auto inner = *b.lastMatchText(2);
        size_t start = 0;
        while (start <= inner.size()) {
            const size_t colon = std::min(inner.find(u':', start), inner.size());
            if (colon > start) out.emplace_back(inner.substr(start, colon - start));
            start = colon + 1;
        }
        return out;
    });
}

// The nearest heading above `heading` with fewer stars than `level`.
std::optional<std::int64_t> parentHeading(const EmacsBuffer& b, std::int64_t heading, std::int64_t level) {
    std::int64_t s = heading;
    while (s > 0) {
        s = b.lineStart(s - 1);
        if (auto l = b.headingLevel(s); l && *l < level) return s;
    }
    return std::nullopt;
}

// Ancestor headings of the heading at `heading`, outermost first.
std::vector<std::int64_t> ancestors(const EmacsBuffer& b, std::int64_t heading) {
    // Levels may skip, so the climb compares star counts. With "* A", "*** B" and "** C" above it,
    // "**** D" collects C and then A; B is passed over because after C fewer than two stars are
    // wanted. The level falls with each round, which bounds the loop, and the reverse gives A, C.
    std::vector<std::int64_t> out;
    std::int64_t current = heading;
    std::int64_t level = *b.headingLevel(heading);
    while (level > 1) {
        const auto parent = parentHeading(b, current, level);
        if (!parent) break;
        out.push_back(*parent);
        current = *parent;
        level = *b.headingLevel(current);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::u16string headingTitle(EmacsBuffer& b, std::int64_t heading) {
    return b.saveExcursion([&] {
        b.setPoint(heading);
        const std::u16string pattern =
            u"^(\\*+)(?: +(" + b.keywordAlternation() +
            u"))?(?: +(\\[#(?:[A-Z]|[0-9]|[1-5][0-9]|6[0-4])\\]))?(?: +(.*?))?"
            u"?(?:[ \\t]+(:[[:alnum:]_@#%:]+:))?[ \\t]*$";
        if (!b.lookingAt(pattern)) return std::u16string();
        const auto title = b.lastMatchText(4);
        if (!title) return std::u16string();
        std::u16string t = EmacsBuffer::regex(u"\\[[0-9]+%\\]|\\[[0-9]+/[0-9]+\\]")->replaceAll(*title, u"");
        t = EmacsBuffer::regex(u"\\[\\[([^\\]]*)\\]\\[([^\\]]*)\\]\\]")->replaceAll(t, u"$2");
        t = EmacsBuffer::regex(u"\\[\\[([^\\]]*)\\]\\]")->replaceAll(t, u"$1");
        return trimmed(t, isWhiteSpaceUnit);
    });
}

} // namespace

void insertPropertyDrawer(EmacsBuffer& b) {
    b.saveExcursion([&] {
        goToDrawerPosition(b);
        if (b.looking(drawerPattern, true, true)) return;
        const std::int64_t p = b.point();
        bool newlineOwed = true;
        // Stepping back before the line feed lets the old one close the ":END:" line. In "*
        // A\nText" the insertion starts at 3 and leaves "* A", ":PROPERTIES:", ":END:" and "Text"
        // on lines of their own.
        if (p > 0 && b.unitAt(p - 1) == u'\n') b.setPoint(p - 1);
        if (b.point() > 0) {
            b.insert(u"\n");
            newlineOwed = false;
        }
        b.insert(u":PROPERTIES:\n:END:");
        // A line feed is still due when the drawer opens the text, as no earlier line was split,
        // or when it ends the text: "* A" without a line feed becomes three lines, the last one
        // closed.
        if (newlineOwed || b.point() == b.length()) b.insert(u"\n");
    });
}

TextRange propertyBlock(EmacsBuffer& b, std::int64_t position) {
    return b.saveExcursion([&] {
        b.setPoint(position);
        if (b.outlineLevel() > 0)
            b.setPoint(entryDrawerPosition(b, b.backToHeading()));
        else
            b.setPoint(fileDrawerPosition(b, b.point()));
        if (auto match = b.looking(drawerPattern, true, true)) return drawerContent(b, *match);
        // insertPropertyDrawer works out from point whether it serves a heading or the file, so
        // point has to go back to `position` first. It restores point afterwards, and the search
        // below therefore starts ahead of the new drawer.
        b.setPoint(position);
        insertPropertyDrawer(b);
        const auto match = b.searchForward(drawerPattern, std::nullopt, true);
        // The drawer was just made, so the search finds it.
        if (!match) throw EmacsBuffer::UserError(u"Could not create a property drawer");
        const std::int64_t end = b.lineStart((*match)[0]->end);
        return TextRange{end, end};
    });
}

void entryPut(EmacsBuffer& b, std::u16string_view key, std::u16string_view value) {
    b.saveExcursion([&] {
        b.setPoint(b.outlineLevel() > 0 ? b.backToHeading() : 0);
        const TextRange block = propertyBlock(b, b.point());
        b.setPoint(block.start);
        const std::u16string pattern =
            u"^[ \\t]*:" + EmacsBuffer::regexEscape(key) + u":(?:[ \\t]+.*?)?[ \\t]*$";
        // The bound keeps a look-alike line in the entry's body from being replaced. The match
        // leaves out the line feed, so after the deletion the new text lands on the same line.
        if (auto line = b.searchForward(pattern, std::min(block.end, b.length()), true)) {
            const TextRange found = *(*line)[0];
            b.deleteRegion(found.start, found.end);
            b.setPoint(found.start);
        } else {
            // The extra line feed goes in front of ":END:" and point returns before it, so the new
            // property becomes the drawer's last line and ":END:" keeps its own.
            b.setPoint(block.end);
            b.insert(u"\n");
            b.setPoint(block.end);
        }
        b.insert(u":" + std::u16string(key) + u":");
        b.insert(u" " + std::u16string(value));
        alignNodeProperty(b);
    });
}

std::optional<std::u16string> entryProperty(EmacsBuffer& b, std::u16string_view name) {
    return b.saveExcursion([&]() -> std::optional<std::u16string> {
        if (b.outlineLevel() > 0) {
            b.forwardLine(1);
            if (b.looking(planningPattern, false, false)) b.forwardLine(1);
        } else if (b.point() == 0 || b.bolp()) {
            while (b.point() < b.length() && b.looking(commentPattern, false, false))
                b.forwardLine(1);
        }
        const auto drawer = b.looking(drawerPattern, true, false);
        if (!drawer) return std::nullopt;
        const auto text = b.slice(*(*drawer)[0]);
        // The text still contains ":PROPERTIES:" and ":END:", but neither can match, as the
        // pattern asks for a non-blank value after the key. If a key occurs twice, the first line
        // with a value wins.
        const Regex line(u"^[ \\t]*:" + EmacsBuffer::regexEscape(name) + u":[ \\t]+(\\S.*?)[ \\t]*$",
                         Regex::caseInsensitive | Regex::multiline);
        const auto found = line.search(text);
        if (!found) return std::nullopt;
        return std::u16string(found->group(text, 1));
    });
}

void alignNodeProperty(EmacsBuffer& b) {
    const std::int64_t start = b.lineStart(b.point());
    // The line's content: a CR LF line's CR stays where it is.
    const std::int64_t end = b.lineContentEnd(b.point());
    const auto match =
        b.matchAt(u"^([ \\t]*)(:\\S+:)(?:[ \\t]+(.*?))?[ \\t]*$", start, end);
    if (!match || (*match)[0]->end != end) return;
    const auto text = b.text();
    auto group = [&](size_t g) {
        if (g >= match->size() || !(*match)[g]) return std::u16string_view();
        const TextRange r = *(*match)[g];
        return text.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.length()));
    };
    std::u16string line(group(2));
    // ":ID:" has 4 units and is padded to 10, which with the next space puts the value at column
    // 11, counting from 0; ":CUSTOM_ID:" has 11 and gets the space alone. The trim below removes
    // the padding when there is no value.
    if (line.size() < 10) line.resize(10, u' ');
    line.push_back(u' ');
    line.append(group(3));
    line = trimmed(line, isHorizontalBlank);
    b.setPoint(start);
    b.deleteRegion(start, end);
    b.insert(line);
}

std::optional<std::u16string> keyword(EmacsBuffer& b, std::u16string_view name) {
    const auto inBuffer = b.saveExcursion([&]() -> std::optional<std::u16string> {
        const auto pattern =
            EmacsBuffer::regex(u"^[ \\t]*#\\+" + EmacsBuffer::regexEscape(name) + u":[ \\t]*(.*?)[ \\t]*$", true);
        // A keyword line starts with "#+" after blanks, so only such lines are
        // matched, in text order: the same first match as searching the whole
        // text with the pattern, at a fraction of the cost on large files.
        // The scan for "#" is vectorised: whole documents are searched for a
        // keyword they mostly lack, so this loop is what a lookup costs.
        const auto text = b.text();
        for (size_t at = findUnit(text, u'#'); at != std::u16string_view::npos; at = findUnit(text, u'#', at + 1)) {
            if (at + 1 >= text.size() || text[at + 1] != u'+') continue;
            // The pattern has to be tried at the line start, so the blanks before the "#" are
            // walked back. In "see #+TITLE: x" the walk stops after "see" and the hit is dropped.
            size_t start = at;
            while (start > 0 && (text[start - 1] == u' ' || text[start - 1] == u'\t')) --start;
            if (start == 0 || text[start - 1] == u'\n') {
                if (auto match = b.matchAt(pattern, static_cast<std::int64_t>(start))) {
                    b.setLastMatch(*match);
                    b.setPoint((*match)[0]->end);
                    return std::u16string(b.lastMatchText(1).value_or(u""));
                }
            }
        }
        return std::nullopt;
    });
    // A keyword line with an empty value yields an empty string, not nothing, and so still hides
    // the setup-file value.
    if (inBuffer) return inBuffer;
    const std::u16string upper = toUpperFull(name);
    std::optional<std::u16string> found;
    for (const auto& [key, value] : SetupFile::keywords(b.settings().setupKeywords))
        if (key == upper) found = value;
    if (found) return trimmed(*found, isHorizontalBlank);
    return std::nullopt;
}

EntryTags tags(EmacsBuffer& b) {
    if (b.outlineLevel() == 0) return {};
    return tags(b, keyword(b, u"FILETAGS"));
}

EntryTags tags(EmacsBuffer& b, const std::optional<std::u16string>& fileTags) {
    return b.saveExcursion([&] {
        EntryTags result;
        if (b.outlineLevel() == 0) return result;
        const std::int64_t heading = b.backToHeading();
        result.local = lineTags(b, heading);

        std::vector<std::u16string> candidates;
        if (fileTags) {
            std::u16string piece;
            // The added colon flushes the last piece, so ":work:home:" and "work home" both give
            // "work" and "home".
            for (char16_t c : *fileTags + u":") {
                if (c == u':' || c == u' ' || c == u'\t') {
                    if (!piece.empty()) candidates.push_back(piece);
                    piece.clear();
                } else {
                    piece.push_back(c);
                }
            }
        }
        for (std::int64_t ancestor : ancestors(b, heading))
            for (auto& tag : lineTags(b, ancestor)) candidates.push_back(std::move(tag));

        auto contains = [](const std::vector<std::u16string>& list, const std::u16string& tag) {
            return std::find(list.begin(), list.end(), tag) != list.end();
        };
        for (const auto& tag : candidates) {
            // Candidates run from the file's tags down to the parent's, and the first occurrence
            // fixes a tag's place. With file tags a and b, a parent tagged b and c, and an own tag
            // c, the inherited list is a, b, provided the settings let both through.
            if (contains(result.inherited, tag) || contains(result.local, tag)) continue;
            if (b.settings().inheritsTag(tag)) result.inherited.push_back(tag);
        }
        return result;
    });
}

std::vector<std::u16string> outlinePath(EmacsBuffer& b) {
    return b.saveExcursion([&] {
        std::vector<std::u16string> path;
        if (b.outlineLevel() == 0) return path;
        for (std::int64_t ancestor : ancestors(b, b.backToHeading())) path.push_back(headingTitle(b, ancestor));
        return path;
    });
}

} // namespace quivane
