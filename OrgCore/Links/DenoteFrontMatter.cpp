// The front-matter side of Denote notes: the keyword lines at the top of a
// note that repeat its title, date, tags, identifier and signature.

#include <algorithm>
#include <array>

#include <unicode/utf16.h>

#include "OrgCore/Links/Denote.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane::Denote {

namespace {

// Only the head of a note is front matter.
constexpr std::size_t scannedLines = 40;

// The keywords whose presence marks a note as having front matter, in the order lines() emits
// them. They must stay lower case, because carriesKey lower-cases the line it tests but not the
// key.
constexpr std::array<std::u16string_view, 5> keys = {u"title", u"date", u"filetags", u"identifier", u"signature"};

// Splits at line feeds and leaves a CR on the end of its line. A final line feed yields a last
// empty string, so joinLines gives back exactly what was split: "a\r\nb\n" becomes "a\r", "b" and
// "".
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (true) {
        const auto feed = text.find(u'\n', start);
        if (feed == std::u16string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, feed - start));
        start = feed + 1;
    }
}

// Spaces, tabs and other space separators trimmed at both ends.
std::u16string_view trimmed(std::u16string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t units = 0;
        if (!isBlankScalar(scalarAt(text, start, &units))) break;
        start += units;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t back = end - 1;
        // Steps back over a whole surrogate pair, so that scalarAt reads from the lead unit and
        // the trim cannot cut a pair in half.
        if (back > start && U16_IS_TRAIL(text[back]) && U16_IS_LEAD(text[back - 1])) --back;
        if (!isBlankScalar(scalarAt(text, back))) break;
        end = back;
    }
    return text.substr(start, end - start);
}

// The keyword may be indented and in any letter case, but nothing may stand between "#+", the key
// and the colon.
bool carriesKey(std::u16string_view line, std::u16string_view key) {
    const std::u16string prefix = u"#+" + std::u16string(key) + u":";
    const auto trimmedLine = trimmed(withoutCR(line));
    // Lower-casing a short head is enough: the prefix is ASCII.
    const auto head = trimmedLine.substr(0, std::min(trimmedLine.size(), prefix.size() + 8));
    return toLowerFull(head).starts_with(prefix);
}

// The first line with the key wins; a repeat further down is neither read nor replaced.
std::optional<std::size_t> locate(const std::vector<std::u16string>& lines, std::u16string_view key) {
    for (std::size_t i = 0; i < lines.size() && i < scannedLines; ++i)
        if (carriesKey(lines[i], key)) return i;
    return std::nullopt;
}

// Null means that no such line was found, while an empty string means the line is there with
// nothing after its colon. The callers treat the two differently.
std::optional<std::u16string> value(const std::vector<std::u16string>& lines, std::u16string_view key) {
    const auto at = locate(lines, key);
    if (!at) return std::nullopt;
    // The CR of a CR LF line is no part of the value.
    const auto line = trimmed(withoutCR(lines[*at]));
    // The 3 counts "#", "+" and ":". For "#+title: My note" the drop is 5 + 3 = 8 units, which
    // leaves " My note" for the outer trim.
    const std::size_t drop = std::min(line.size(), key.size() + 3);
    return std::u16string(trimmed(line.substr(drop)));
}

std::u16string padded(std::u16string_view keyword) {
    std::u16string out(keyword);
    // Lines up the values in one column: "#+title:" has 8 units and gets six spaces,
    // "#+identifier:" has 13 and gets one.
    if (out.size() < 14) out.append(14 - out.size(), u' ');
    return out;
}

std::u16string dateText(Instant date, const CalendarContext& calendar) {
    static constexpr std::array<std::u16string_view, 7> weekdays = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                                   u"Thu", u"Fri", u"Sat"};
    const auto c = calendar.components(date);
    // The calendar's weekday is read as 1 for Sunday up to 7 for Saturday. The clamp keeps the
    // index within 0 to 6 whatever the calendar returns.
    const auto weekday = weekdays[static_cast<std::size_t>(std::clamp<std::int64_t>(c.weekday, 1, 7) - 1)];
    return u"[" + decimalText(c.year, 4) + u"-" + decimalText(c.month, 2) + u"-" + decimalText(c.day, 2) + u" " +
           std::u16string(weekday) + u" " + decimalText(c.hour, 2) + u":" + decimalText(c.minute, 2) + u"]";
}

std::u16string joinLines(const std::vector<std::u16string>& lines) {
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += u'\n';
        out += lines[i];
    }
    return out;
}

} // namespace

FrontMatter frontMatter(std::u16string_view text) {
    const auto lines = splitLines(text);
    FrontMatter out;
    out.title = value(lines, u"title");
    // Without a filetags line the keywords stay null; with an empty one they become an empty list,
    // which renamed() still counts as front matter.
    if (const auto tags = value(lines, u"filetags")) {
        std::vector<std::u16string> pieces;
        std::size_t from = 0;
        // Empty pieces are dropped, so ":a::b:" gives "a" and "b". A missing last colon is taken
        // to be at the end of the text, which moves `from` past the size and ends the loop.
        while (from <= tags->size()) {
            auto colon = tags->find(u':', from);
            if (colon == std::u16string::npos) colon = tags->size();
            if (colon > from) pieces.push_back(tags->substr(from, colon - from));
            from = colon + 1;
        }
        out.keywords = std::move(pieces);
    }
    out.identifier = value(lines, u"identifier");
    // An empty identifier counts as none, so that renamed() falls back on the one in the file
    // name. An empty signature is kept as it is.
    if (out.identifier && out.identifier->empty()) out.identifier.reset();
    out.signature = value(lines, u"signature");
    return out;
}

std::optional<Instant> date(std::u16string_view text, const CalendarContext& calendar) {
    // ASCII digits only, so that what is read is what the system writes.
    static const Regex pattern(u"^[ \\t]*#\\+date:[ \\t]*[\\[<]([0-9]{4})-([0-9]{2})-([0-9]{2})"
                               u"(?:[^\\]>0-9]*([0-9]{1,2}):([0-9]{2}))?",
                               Regex::caseInsensitive | Regex::multiline);
    const auto match = pattern.search(text);
    if (!match) return std::nullopt;
    // The time is optional in the pattern, so its groups can be unmatched; they then read as 0,
    // and a date without a time means midnight.
    const auto number = [&](std::size_t group) -> std::int64_t {
        if (!match->matched(group)) return 0;
        return parseDigits(match->group(text, group)).value_or(0);
    };
    return calendar.instant(number(1), number(2), number(3), number(4), number(5));
}

// One entry for each keyword, in writing order. A null line means there is nothing to write:
// rewritingFrontMatter then leaves an existing date line alone but deletes an existing signature
// line. Title, filetags and identifier have a line even when their value is empty.
std::vector<Line> lines(std::u16string_view title, std::optional<Instant> date,
                        const std::vector<std::u16string>& keywords, std::u16string_view identifier,
                        std::u16string_view signature, const CalendarContext& calendar) {
    std::u16string tags;
    // Keywords "a" and "b" become ":a:b:". With no keywords the value stays empty rather than a
    // lone colon.
    if (!keywords.empty()) {
        tags = u":";
        for (const auto& keyword : keywords)
            tags += keyword + u":";
    }
    std::vector<Line> out;
    out.push_back({u"title", padded(u"#+title:") + std::u16string(title)});
    out.push_back({u"date", date ? std::optional(padded(u"#+date:") + dateText(*date, calendar)) : std::nullopt});
    out.push_back({u"filetags", padded(u"#+filetags:") + tags});
    out.push_back({u"identifier", padded(u"#+identifier:") + std::u16string(identifier)});
    out.push_back({u"signature",
                   signature.empty() ? std::nullopt : std::optional(padded(u"#+signature:") + std::u16string(signature))});
    return out;
}

std::u16string frontMatter(std::u16string_view title, Instant date, const std::vector<std::u16string>& keywords,
                           std::u16string_view identifier, std::u16string_view signature,
                           const CalendarContext& calendar) {
    std::u16string out;
    for (const auto& entry : lines(title, date, keywords, identifier, signature, calendar))
        if (entry.line) out += *entry.line + u"\n";
    // The extra line feed leaves a blank line between the front matter and the body.
    return out + u"\n";
}

std::u16string rewritingFrontMatter(std::u16string_view text, std::u16string_view title,
                                    const std::vector<std::u16string>& keywords, std::u16string_view signature,
                                    std::optional<Instant> date, std::u16string_view identifier, Instant now,
                                    const CalendarContext& calendar) {
    auto current = splitLines(text);
    const auto entries = lines(title, date, keywords, identifier, signature, calendar);
    bool any = false;
    for (const auto key : keys)
        any = any || locate(current, key).has_value();
    // The lines put in end like the note's own.
    const bool crlf = usesCRLF(text);
    // With no keyword found, a complete block goes in front of the untouched text. `now` is used
    // in this case alone; a note that already has some front matter gets no invented date.
    if (!any)
        return endLinesInCRLF(
            text,
            frontMatter(title, date.value_or(now), keywords, identifier, signature, calendar) +
                std::u16string(text),
            crlf);
    const std::u16string_view cr = crlf ? u"\r" : u"";

    // Positions are looked up afresh for each entry, since an insertion or a deletion in an
    // earlier round shifts the lines below it.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& entry = entries[e];
        const auto at = locate(current, entry.key);
        if (at) {
            if (entry.line) {
                // A replaced line keeps its own ending, so a note with mixed line ends does not
                // change there.
                const bool endsInCR = current[*at].ends_with(u'\r');
                current[*at] = *entry.line + (endsInCR ? u"\r" : u"");
            } else if (entry.key == u"signature") {
                current.erase(current.begin() + static_cast<std::ptrdiff_t>(*at));
            }
            continue;
        }
        if (!entry.line) continue;
        // Next to the nearest neighbour that is there: after an earlier one,
        // else before a later one.
        std::optional<std::size_t> insertAt;
        // Walks back from the entry just before this one. For filetags it tries date and then
        // title, so a note with a title but no date gets its tags right below the title.
        for (std::size_t k = e; k-- > 0 && !insertAt;)
            if (const auto before = locate(current, entries[k].key)) insertAt = *before + 1;
        for (std::size_t k = e + 1; k < entries.size() && !insertAt; ++k)
            if (const auto after = locate(current, entries[k].key)) insertAt = *after;
        current.insert(current.begin() + static_cast<std::ptrdiff_t>(insertAt.value_or(0)),
                       *entry.line + std::u16string(cr));
    }
    return joinLines(current);
}

std::optional<std::u16string> renamed(std::u16string_view path, std::u16string_view text) {
    const auto fileName = name(path);
    const auto matter = frontMatter(text);
    if (!matter.title && !matter.keywords && !matter.identifier && !matter.signature) return std::nullopt;
    // The identifier in the front matter takes precedence over the one in the file name. With
    // neither, there is nothing to build a name from.
    const auto id = matter.identifier ? matter.identifier : fileName.identifier;
    if (!id) return std::nullopt;
    // The identifier starts the new name, so one that names a path would move
    // the note out of its folder.
    if (id->find(u'/') != std::u16string::npos || id->find(u"..") != std::u16string::npos ||
        id->find(u'\0') != std::u16string::npos)
        throw RenameError(
            utf16ToUtf8(u"Cannot rename the note: its identifier \"" + *id + u"\" is not a plain name."));
    std::vector<std::u16string> forms;
    for (const auto& tag : matter.keywords.value_or(std::vector<std::u16string>{})) {
        // Duplicates are looked for after the conversion, so two tags that end up with the same
        // form appear once, at the place of the first.
        auto form = keyword(tag);
        if (form.empty() || std::find(forms.begin(), forms.end(), form) != forms.end()) continue;
        forms.push_back(std::move(form));
    }
    const std::optional<std::u16string> sig =
        matter.signature ? std::optional(Denote::signature(*matter.signature)) : std::nullopt;
    const auto newName = Denote::fileName(*id, sig, matter.title.value_or(u""), forms,
                                          fileName.ext.empty() ? std::u16string(u"org") : fileName.ext);
    // Only the last component changes: for "notes/a.org" the part up to and including the slash is
    // kept.
    const auto slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos) return newName;
    return std::u16string(path.substr(0, slash + 1)) + newName;
}

} // namespace quivane::Denote
