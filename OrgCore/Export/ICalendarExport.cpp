#include "OrgCore/Export/ICalendarExport.h"

#include <algorithm>

#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::ICalendarExport {

using namespace ExportText;

namespace {

// A name with the extension of its last component removed: "work.org" is
// "work", "a.tar.gz" is "a.tar", and ".org" (a hidden file) stays whole.
std::u16string withoutExtension(std::u16string_view name) {
    const auto slash = name.find_last_of(u'/');
    const std::size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
    const auto dot = name.find_last_of(u'.');
    if (dot == std::u16string_view::npos || dot <= start) return std::u16string(name);
    return std::u16string(name.substr(0, dot));
}

std::u16string titleKey(std::u16string_view title) {
    return std::u16string(trimBlanks(Links::displayFormat(title)));
}

// The section numbers the plain-text links show, by heading title; the first
// heading of a title keeps its number.
std::map<std::u16string, std::u16string> headingNumbers(const DocumentModel& model, std::int64_t levels) {
    std::map<std::u16string, std::u16string> numbers;
    std::int64_t deepest = 1;
    for (const auto& h : model.headings)
        deepest = std::max<std::int64_t>(deepest, h.level);
    // Levels past the deepest heading never count, so a huge H: option
    // costs nothing.
    std::vector<std::int64_t> counters(
        static_cast<std::size_t>(std::max<std::int64_t>(1, std::min(levels, deepest))), 0);
    for (const auto& h : model.headings) {
        if (h.level < 1 || h.level > levels) continue;
        const auto at = static_cast<std::size_t>(h.level - 1);
        ++counters[at];
        std::fill(counters.begin() + static_cast<std::ptrdiff_t>(at) + 1, counters.end(), 0);
        auto key = titleKey(h.title);
        if (numbers.count(key)) continue;
        std::u16string number;
        for (std::size_t k = 0; k <= at; ++k)
            number += (k ? u"." : u"") + decimal(counters[k]);
        numbers.emplace(std::move(key), std::move(number));
    }
    return numbers;
}

ExportOptions exportOptionsOf(const OrgTree& tree, const std::u16string& text, const OrgSettings& settings,
                              const ICalendarOptions& options) {
    auto result = ExportOptions::parse(settings.setupKeywords + u"\n" + text, ExportOptions::org());
    if (const auto tags = File::keyword(u"ICALENDAR_EXCLUDE_TAGS", tree, settings)) {
        result.excludeTags.clear();
        for (const auto w : words(*tags))
            result.excludeTags.emplace_back(w);
    } else {
        result.excludeTags = options.excludeTags;
    }
    if (!result.timestamps) result.timestamps = options.withTimestamps;
    return result;
}

std::u16string envelope(std::u16string_view name, std::u16string_view author, std::u16string_view zoneName,
                        std::u16string_view description, const std::optional<std::u16string>& ttl,
                        std::u16string_view components) {
    std::u16string out = u"BEGIN:VCALENDAR\nVERSION:2.0\n";
    out += u"X-WR-CALNAME:" + cleanup(name) + u"\n";
    out += u"PRODID:-//" + cleanup(author) + u"//Emacs with Org mode//EN\n";
    out += u"X-WR-TIMEZONE:" + cleanup(zoneName) + u"\n";
    // An empty value is no value to libical and the readers built on it,
    // which refuse the line.
    if (const auto value = cleanup(description); !value.empty()) out += u"X-WR-CALDESC:" + value + u"\n";
    if (const auto value = ttl ? cleanup(*ttl) : u""; !value.empty()) out += u"X-PUBLISHED-TTL:" + value + u"\n";
    out += u"CALSCALE:GREGORIAN\n";
    out += components;
    out += u"END:VCALENDAR\n";
    auto folded = fold(out);
    replaceAll(folded, u"\n", u"\r\n");
    return folded;
}

// The text with CR LF (or lone CR) line ends read as LF, so that no CR
// reaches a value; a subtree offset moves back by the CRs dropped before it.
std::u16string linesEndingInLF(std::u16string text, std::optional<std::int64_t>& subtree) {
    auto decoded = ExportPreprocess::decodedLineEnds(text);
    if (subtree && decoded.size() != text.size()) {
        std::int64_t dropped = 0;
        const auto upTo =
            static_cast<std::size_t>(std::clamp<std::int64_t>(*subtree, 0, std::int64_t(text.size())));
        for (std::size_t i = 0; i + 1 < text.size() && i < upTo; ++i)
            if (text[i] == u'\r' && text[i + 1] == u'\n') ++dropped;
        *subtree -= dropped;
    }
    return decoded;
}

Instant instantOf(std::chrono::system_clock::time_point now) {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(now);
}

} // namespace

std::u16string randomUUID() {
    auto bytes = OpenPGP::random(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

std::u16string calendar(std::u16string_view text, std::u16string_view name, const OrgSettings& settings,
                        const ICalendarOptions& options, std::optional<std::int64_t> subtree,
                        std::chrono::system_clock::time_point now, const CalendarContext& calendar,
                        const UUIDSource& uuids) {
    const File file(text, name, settings, options, subtree, now, calendar, uuids);
    std::u16string author = File::keyword(u"AUTHOR", file.tree, settings).value_or(options.userFullName);
    author = file.exportOptions.author ? file.ascii.inlineString(author) : std::u16string();
    auto ttl = File::keyword(u"ICAL-TTL", file.tree, settings);
    if (!ttl) ttl = options.ttl;
    return envelope(withoutExtension(name), author, zone(options, calendar, file.now), file.title(), ttl,
                    file.components());
}

std::u16string combined(const std::vector<Source>& files, const ICalendarOptions& options,
                        std::chrono::system_clock::time_point now, const CalendarContext& calendar,
                        const UUIDSource& uuids) {
    std::u16string components;
    for (const auto& f : files)
        components +=
            File(f.text, f.name, f.settings, options, std::nullopt, now, calendar, uuids).components();
    return envelope(options.combinedName, options.userFullName, zone(options, calendar, instantOf(now)),
                    options.combinedDescription, options.ttl, components);
}

std::u16string cleanup(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || c == u'\r') {
            // A bare CR is as much a line end as LF: left in a value it would
            // break the content line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            while (!out.empty() && (out.back() == u' ' || out.back() == u'\t'))
                out.pop_back();
            out += u"\\n";
            continue;
        }
        if (c == u'\\' || c == u',' || c == u';') out += u'\\';
        out += c;
    }
    return out;
}

std::u16string fold(std::u16string_view text) {
    // Octets of one scalar in UTF-8; a lone surrogate is written as U+FFFD.
    const auto octets = [](char32_t c) -> std::size_t {
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    };
    std::u16string out;
    out.reserve(text.size() + text.size() / 64 + 1);
    for (auto line : splitLines(text)) {
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::size_t used = 0, limit = 75;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t units = 1;
            const char32_t c = scalarAt(line, i, &units);
            const std::size_t n = octets(c);
            if (used + n > limit) {
                out += u"\n ";
                used = 1;
            }
            out.append(line.substr(i, units));
            used += n;
            i += units;
        }
        out += u'\n';
    }
    return out;
}

std::u16string zone(const ICalendarOptions& options, const CalendarContext& calendar, Instant at) {
    if (options.timezone && !options.timezone->empty()) return *options.timezone;
    const auto id = calendar.zoneID();
    std::unique_ptr<icu::TimeZone> tz(
        icu::TimeZone::createTimeZone(icu::UnicodeString(id.data(), int32_t(id.size()))));
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0, dst = 0;
    tz->getOffset(static_cast<UDate>(at.time_since_epoch().count()), false, raw, dst, status);
    icu::UnicodeString name;
    tz->getDisplayName(U_SUCCESS(status) && dst != 0, icu::TimeZone::SHORT, icu::Locale::getUS(), name);
    if (name.isEmpty()) return id;
    return std::u16string(name.getBuffer(), static_cast<std::size_t>(name.length()));
}

bool skipsTimestamp(std::u16string_view timestamp, std::u16string_view mode) {
    const bool active = !timestamp.empty() && timestamp.front() == u'<';
    if (mode == u"nil") return true;
    if (mode == u"active") return !active;
    if (mode == u"active-exclude-diary") return !active || timestamp.substr(0, 3) == u"<%%";
    if (mode == u"inactive") return active;
    return false;
}

File::File(std::u16string_view text_, std::u16string_view name_, const OrgSettings& settings_,
           const ICalendarOptions& options_, std::optional<std::int64_t> subtree_,
           std::chrono::system_clock::time_point now_, const CalendarContext& calendar_, UUIDSource uuids_)
    : text(linesEndingInLF(ExportPreprocess::macros(std::u16string(text_), std::u16string(name_), now_,
                                                    settings_.setupKeywords),
                           subtree_)),
      tree(OrgParser::parse(text, settings_)), model(std::make_shared<const DocumentModel>(tree)),
      options(options_), exportOptions(exportOptionsOf(tree, text, settings_, options_)),
      ascii(exportOptions, headingNumbers(*model, exportOptions.headlineLevels)), name(name_),
      subtree(subtree_), now(instantOf(now_)), calendar(calendar_), settings(settings_),
      uuids(std::move(uuids_)) {
    const auto& hs = model->headings;
    // The selection walks the document again; skip it when no heading can
    // carry a select tag.
    const bool anySelected = std::any_of(hs.begin(), hs.end(), [&](const HeadingInfo& h) {
        return std::any_of(h.localTags.begin(), h.localTags.end(), [&](std::u16string_view t) {
            return std::find(exportOptions.selectTags.begin(), exportOptions.selectTags.end(), t) !=
                   exportOptions.selectTags.end();
        });
    });
    if (anySelected) selected = HTMLRenderer::selection(tree, exportOptions.selectTags);
    for (std::size_t i = 0; i < hs.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        headingIndex.emplace(hs[i].headingRange.start, index);
        children_[hs[i].parent.value_or(-1)].push_back(index);
        if (subtree && hs[i].headingRange.start <= *subtree) subtreeHeading_ = index;
    }
    if (!uuids) uuids = randomUUID;
    categoryKeyword_ = keyword(u"CATEGORY", tree, settings);
}

std::optional<std::u16string> File::keyword(std::u16string_view name, const OrgTree& tree,
                                            const OrgSettings& settings) {
    static const Regex pattern(u"^[ \\t]*#\\+([^:\\s]+):[ \\t]*(.*?)[ \\t]*\\n?$", Regex::caseInsensitive);
    std::optional<std::u16string> value;
    const auto consider = [&](std::u16string_view line) {
        const auto m = pattern.search(line);
        if (m && toUpperFull(m->group(line, 1)) == name) value = std::u16string(m->group(line, 2));
    };
    for (const auto line : splitLines(settings.setupKeywords))
        if (!line.empty()) consider(line);
    for (const auto& node : tree.root().descendants())
        if (node.kind() == SyntaxKind::keyword) consider(node.text());
    return value;
}

std::u16string File::title() const {
    if (subtreeHeading_) {
        const auto index = *subtreeHeading_;
        const auto property = model->property(u"EXPORT_TITLE", index);
        return ascii.inlineString(property ? property->value
                                           : titleKey(model->headings[std::size_t(index)].title));
    }
    const auto value = keyword(u"TITLE", tree, settings);
    return value ? ascii.inlineString(*value) : std::u16string();
}

std::u16string File::components() const {
    std::u16string out;
    for (const auto& child : tree.root().children())
        if (child.kind() == SyntaxKind::section) out += section(child);
    return out;
}

std::u16string File::section(const SyntaxNode& node) const {
    const auto heading = node.firstChild(SyntaxKind::heading);
    if (!heading) return {};
    const auto found = headingIndex.find(heading->offset());
    if (found == headingIndex.end()) return {};
    const std::int64_t index = found->second;
    const auto subsections = [&] {
        std::u16string out;
        for (const auto& child : node.children())
            if (child.kind() == SyntaxKind::section) out += section(child);
        return out;
    };
    if (subtreeHeading_ && index != *subtreeHeading_) {
        const auto above = model->ancestors(*subtreeHeading_);
        if (std::find(above.begin(), above.end(), index) != above.end()) return subsections();
        const auto mine = model->ancestors(index);
        if (std::find(mine.begin(), mine.end(), *subtreeHeading_) == mine.end()) return {};
    }
    const auto decision = HTMLRenderer::sectionExport(*heading, exportOptions, selected);
    if (decision == HTMLRenderer::SectionExport::skipped) return {};
    if (titleKey(model->headings[std::size_t(index)].title) == u"Footnotes") return {};
    const bool full = decision == HTMLRenderer::SectionExport::full;
    std::vector<SyntaxNode> body;
    std::optional<std::int64_t> firstSection;
    for (const auto& child : node.children()) {
        const auto kind = child.kind();
        if (kind == SyntaxKind::section && !firstSection) firstSection = child.offset();
        if (kind == SyntaxKind::section || kind == SyntaxKind::heading || kind == SyntaxKind::planning ||
            kind == SyntaxKind::propertyDrawer)
            continue;
        if (full) body.push_back(child);
    }
    const std::int64_t end = firstSection.value_or(node.range().end);
    std::u16string out = entry(index, *heading, body, end);
    if (full) out += subsections();
    return out;
}

} // namespace quivane::ICalendarExport
