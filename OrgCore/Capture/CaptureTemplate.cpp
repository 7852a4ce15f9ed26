#include "OrgCore/Capture/CaptureTemplate.h"

#include <filesystem>

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

constexpr std::array<std::u16string_view, 5> kindNames{u"entry", u"item", u"checkitem", u"plain",
                                                       u"table-line"};
constexpr std::array<std::u16string_view, 5> groupNames{u"year", u"quarter", u"month", u"week", u"day"};

using Group = CaptureTemplate::TreeType::Group;

} // namespace

std::optional<CaptureTemplate::Kind> CaptureTemplate::kindFromRawValue(std::u16string_view rawValue) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == rawValue) return static_cast<Kind>(i);
    return std::nullopt;
}

std::u16string_view CaptureTemplate::rawValue(Kind kind) {
    return kindNames.at(static_cast<std::size_t>(kind));
}

std::optional<Group> CaptureTemplate::TreeType::group(std::u16string_view rawValue) {
    for (std::size_t i = 0; i < groupNames.size(); ++i)
        if (groupNames[i] == rawValue) return static_cast<Group>(i);
    return std::nullopt;
}

std::u16string_view CaptureTemplate::TreeType::rawValue(Group group) {
    return groupNames.at(static_cast<std::size_t>(group));
}

CaptureTemplate::TreeType CaptureTemplate::TreeType::day() {
    return TreeType({Group::year, Group::month, Group::day});
}
CaptureTemplate::TreeType CaptureTemplate::TreeType::week() {
    return TreeType({Group::year, Group::week, Group::day});
}
CaptureTemplate::TreeType CaptureTemplate::TreeType::month() {
    return TreeType({Group::year, Group::month});
}

std::u16string CaptureTemplate::TreeType::rawValue() const {
    if (*this == day()) return u"day";
    if (*this == week()) return u"week";
    if (*this == month()) return u"month";
    std::u16string out;
    for (Group g : allCases) {
        if (!contains(g)) continue;
        if (!out.empty()) out.push_back(u' ');
        out += rawValue(g);
    }
    return out;
}

std::optional<CaptureTemplate::TreeType> CaptureTemplate::TreeType::fromRawValue(std::u16string_view text) {
    if (text == u"day") return day();
    if (text == u"week") return week();
    if (text == u"month") return month();
    std::set<Group> groups;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t units = 0;
        if (isWhiteSpaceScalar(scalarAt(text, i, &units))) {
            i += units;
            continue;
        }
        std::size_t end = i;
        while (end < text.size()) {
            std::size_t n = 0;
            if (isWhiteSpaceScalar(scalarAt(text, end, &n))) break;
            end += n;
        }
        const auto g = group(text.substr(i, end - i));
        if (!g) return std::nullopt;
        groups.insert(*g);
        i = end;
    }
    if (groups.empty()) return std::nullopt;
    return TreeType(std::move(groups));
}

std::optional<std::u16string> CaptureTemplate::Target::file() const {
    return std::visit(
        [](const auto& t) -> std::optional<std::u16string> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, Id> || std::is_same_v<T, Clock>)
                return std::nullopt;
            else
                return t.file;
        },
        value);
}

CaptureTemplate::CaptureTemplate(std::u16string key, std::u16string name, Kind kind, Target target,
                                 std::u16string templateText, bool prepend, Options options)
    : key(std::move(key)), name(std::move(name)), kind(kind), target(std::move(target)),
      templateText(std::move(templateText)), options(std::move(options)) {
    this->options.prepend = this->options.prepend || prepend;
}

CaptureTemplate::CaptureTemplate(std::u16string key, std::u16string name, Kind kind, Target target,
                                 std::u16string templateText, bool prepend)
    : CaptureTemplate(std::move(key), std::move(name), kind, std::move(target), std::move(templateText),
                      prepend, Options()) {}

bool CaptureTemplate::asksTreeDate() const {
    return options.timePrompt && std::holds_alternative<Target::DateTree>(target.value);
}

CaptureTemplate CaptureTemplate::retargeted(Target newTarget) const {
    CaptureTemplate copy = *this;
    copy.target = std::move(newTarget);
    return copy;
}

CaptureContext::CaptureContext(Instant now, CalendarContext calendar, std::u16string initial,
                               std::u16string annotation, std::u16string clipboard, std::u16string file,
                               std::u16string userName, std::u16string clockHeading, std::u16string clockLink,
                               std::vector<std::u16string> fileTags, std::vector<std::u16string> allTags,
                               std::int64_t tagsColumn)
    : now(now), calendar(std::move(calendar)), initial(std::move(initial)), annotation(std::move(annotation)),
      clipboard(std::move(clipboard)), file(std::move(file)), userName(std::move(userName)),
      clockHeading(std::move(clockHeading)), clockLink(std::move(clockLink)), fileTags(std::move(fileTags)),
      allTags(std::move(allTags)), tagsColumn(tagsColumn), directory(OrgPaths::home()),
      readFile([](const std::u16string&) -> std::optional<std::u16string> { return std::nullopt; }) {}

namespace Capture {

Failure::Failure(std::u16string message) : UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

std::u16string withoutMarks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (c < cursorMark || c > backslashStandIn) out.push_back(c);
    return out;
}

namespace {


} // namespace

std::optional<std::u16string> confirmationFor(std::u16string_view targetPath,
                                              const std::vector<std::u16string>& roots) {
    const std::string target = OrgPaths::lexicallyStandard(utf16ToUtf8(targetPath));
    for (const auto& root : roots) {
        const std::string r = OrgPaths::lexicallyStandard(utf16ToUtf8(root));
        if (r.empty()) continue;
        if (target == r) return std::nullopt;
        const std::string prefix = r == "/" ? r : r + "/";
        if (target.size() > prefix.size() && target.compare(0, prefix.size(), prefix) == 0)
            return std::nullopt;
    }
    return u"Capture into " + utf8ToUtf16(target) + u", which lies outside the workspace folders?";
}

} // namespace Capture
} // namespace quivane
