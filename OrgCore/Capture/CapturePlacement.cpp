// The last step of a capture: finding the target in the target file's text
// and inserting the filled text there, all or nothing.

#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Capture/Datetree.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"

namespace quivane::Capture {

namespace {

using Target = CaptureTemplate::Target;

// A heading line of any level whose title, after an optional keyword of
// capitals and an optional priority cookie, is exactly `title`, optionally
// followed by tags. Group 1 holds the stars.
std::u16string titledHeading(std::u16string_view title) {
    return u"^(\\*+)[ \\t]+(?:[A-Z]+[ \\t]+)?(?:\\[#.\\][ \\t]*)?" + EmacsBuffer::regexEscape(title) +
           u"(?:[ \\t]+:[\\w@#%:]+:)?[ \\t]*$";
}

std::optional<std::int64_t> locateOutline(const std::vector<std::u16string>& path, EmacsBuffer& buffer) {
    if (path.empty()) return std::nullopt;
    std::int64_t from = 0;
    std::int64_t bound = buffer.length();
    std::int64_t parentLevel = 0;
    std::optional<std::int64_t> heading;
    for (const auto& title : path) {
        const std::u16string pattern = titledHeading(title);
        buffer.setPoint(from);
        std::optional<std::int64_t> accepted;
        while (const auto m = buffer.searchForward(pattern, bound)) {
            const std::int64_t level = (*m)[1]->end - (*m)[1]->start;
            if (level > parentLevel) {
                accepted = (*m)[0]->start;
                parentLevel = level;
                break;
            }
        }
        if (!accepted) {
            std::u16string joined;
            for (const auto& t : path)
                joined += (joined.empty() ? u"" : u"/") + t;
            throw Failure(u"Heading not found on outline path " + joined);
        }
        heading = accepted;
        endOfSubtree(buffer, *accepted);
        bound = buffer.point();
        from = *accepted;
    }
    return heading;
}

std::optional<std::int64_t> locateHeadline(std::u16string_view headline, EmacsBuffer& buffer) {
    buffer.setPoint(0);
    if (const auto m = buffer.searchForward(titledHeading(headline))) return (*m)[0]->start;
    buffer.setPoint(buffer.length());
    if (buffer.length() > 0 && buffer.unitAt(buffer.length() - 1) != u'\n') buffer.insert(u"\n");
    const std::int64_t at = buffer.point();
    buffer.insert(u"* " + std::u16string(headline) + u"\n");
    return at;
}

std::optional<std::int64_t> locateId(std::u16string_view id, EmacsBuffer& buffer) {
    buffer.setPoint(0);
    const auto m = buffer.searchForward(u"^[ \\t]*:ID:[ \\t]+" + EmacsBuffer::regexEscape(id) + u"[ \\t]*$",
                                        std::nullopt, true);
    if (!m) throw Failure(u"Cannot find target ID \"" + std::u16string(id) + u"\"");
    buffer.setPoint((*m)[0]->start);
    if (buffer.outlineLevel() == 0) return std::nullopt;
    return buffer.backToHeading();
}

} // namespace

RegexpTarget locateRegexp(std::u16string_view regexp, bool prepend, EmacsBuffer& buffer) {
    buffer.setPoint(0);
    const std::u16string pattern = EmacsRegex::translate(regexp, false);
    std::optional<MatchRanges> m;
    try {
        m = buffer.searchForward(pattern, std::nullopt, true);
    } catch (const RegexError& e) {
        throw Failure(u"Invalid target regexp: " + utf8ToUtf16(e.what()));
    }
    if (!m) throw Failure(u"No match for target regexp in file");
    const std::int64_t exact = prepend ? (*m)[0]->start : (*m)[0]->end;
    const std::int64_t line = buffer.lineStart(exact);
    buffer.setPoint(line);
    RegexpTarget out;
    out.exact = exact;
    if (buffer.headingLevel(line)) out.heading = line;
    return out;
}

std::optional<std::int64_t> locate(const Target& target, EmacsBuffer& buffer, Days::Date date) {
    if (std::holds_alternative<Target::File>(target.value)) return std::nullopt;
    if (const auto* t = std::get_if<Target::Headline>(&target.value))
        return locateHeadline(t->headline, buffer);
    if (const auto* t = std::get_if<Target::Outline>(&target.value)) return locateOutline(t->path, buffer);
    if (const auto* t = std::get_if<Target::DateTree>(&target.value)) {
        const auto parent = locateOutline(t->path, buffer);
        return Datetree::findCreate(buffer, parent, t->tree, date);
    }
    if (const auto* t = std::get_if<Target::Regexp>(&target.value))
        return locateRegexp(t->regexp, false, buffer).heading;
    if (const auto* t = std::get_if<Target::Id>(&target.value)) return locateId(t->id, buffer);
    if (const auto* t = std::get_if<Target::Heading>(&target.value)) {
        if (t->offset >= 0 && t->offset <= buffer.length()) {
            const std::int64_t line = buffer.lineStart(t->offset);
            if (buffer.headingLevel(line)) return line;
        }
        throw Failure(u"The clocked entry moved; try again");
    }
    throw Failure(u"No running clock");
}

Result<Placed> placement(std::u16string_view filled, const CaptureTemplate& capture,
                         std::u16string_view target, const OrgSettings& settings, Instant now,
                         const CalendarContext& calendar) {
    try {
        EmacsBuffer buffer(std::make_shared<const std::u16string>(target), 0, settings, EditingOptions::org(),
                           now, calendar);
        const DateComponents today = calendar.components(now);
        const Days::Date date{today.year, today.month, today.day};
        std::optional<std::int64_t> heading;
        std::optional<std::int64_t> exact;
        if (const auto* r = std::get_if<Target::Regexp>(&capture.target.value)) {
            const auto found = locateRegexp(r->regexp, capture.options.prepend, buffer);
            heading = found.heading;
            exact = found.exact;
        } else {
            heading = locate(capture.target, buffer, date);
        }
        std::int64_t start = 0;
        switch (capture.kind) {
        case CaptureTemplate::Kind::entry:
            start = placeEntry(filled, capture.options, heading, buffer);
            break;
        case CaptureTemplate::Kind::item:
        case CaptureTemplate::Kind::checkitem:
            start = placeItem(filled, capture.kind == CaptureTemplate::Kind::checkitem, capture.options,
                              heading, exact, buffer);
            break;
        case CaptureTemplate::Kind::plain:
            start = placePlain(filled, capture.options, heading, exact, buffer);
            break;
        case CaptureTemplate::Kind::tableLine:
            start = placeTableLine(filled, capture.options, heading, exact, buffer);
            break;
        }
        std::u16string text(buffer.text());
        if (!text.empty() && text.back() != u'\n') text.push_back(u'\n');
        // The lines filed into a CR LF file end in CR LF.
        text = endLinesInCRLF(target, text, usesCRLF(target), &start);
        return Placed{std::move(text), start};
    } catch (const Failure& failure) {
        return failure;
    } catch (const EmacsBuffer::UserError& e) {
        return Failure(e.message());
    } catch (const std::exception& e) {
        return Failure(utf8ToUtf16(e.what()));
    }
}

Result<std::u16string> place(std::u16string_view filled, const CaptureTemplate& capture,
                             std::u16string_view target, const OrgSettings& settings, Instant now,
                             const CalendarContext& calendar) {
    auto placed = placement(filled, capture, target, settings, now, calendar);
    if (auto* failure = std::get_if<Failure>(&placed)) return *failure;
    return std::move(std::get<Placed>(placed).text);
}

} // namespace quivane::Capture
