/*
 * Turns the widget records into JSON bytes and back, and builds the habit record from agenda
 * entries and a theme. Each encode assembles a JSON tree that dump turns into text; each decode
 * hands a body to decoding, which gives either the whole record or nothing. habitJson and habitOf
 * are two halves of one format, so a key changed in one has to change in the other. Unset optional
 * fields leave no key at all, while the lists are written even when empty because their readers
 * require them.
 */
#include "OrgApp/Widgets/HabitSnapshot.h"

#include <nlohmann/json.hpp>

#include "OrgApp/WidgetFiles/WidgetData.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/JsonFields.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/ISODate.h"
#include "OrgCore/Time/ISODateJson.h"

namespace quivane {

using namespace JsonFields;

namespace {

// A habit's own reader throws a UserError on a value it cannot read.
template <typename T, typename Body> std::optional<T> decoding(std::string_view bytes, Body body) {
    try {
        return decoded<T>(bytes, body);
    } catch (const UserError&) {
        // Only a UserError becomes an empty result; an exception of another type that leaves
        // decoded goes on to the caller.
        return std::nullopt;
    }
}

// The habit's fields as Habit::encode writes them, without a text between.
Json habitJson(const Habit& h) {
    Json j = {{"doneDates", h.doneDates},
              {"repeatType", utf16ToUtf8(h.repeatType)},
              {"scheduled", h.scheduled},
              {"scheduledRepeat", h.scheduledRepeat}};
    // An unset value leaves its key out instead of writing null; habitOf reads these two with
    // optional and demands the others with need.
    if (h.deadlineDay) j["deadlineDay"] = *h.deadlineDay;
    if (h.deadlineRepeatDays) j["deadlineRepeatDays"] = *h.deadlineRepeatDays;
    return j;
}

// As Habit::decode reads them, with the same checks.
Habit habitOf(const Json& j) {
    if (!j.is_object()) throw Bad{};
    Habit h;
    h.scheduled = integer(need(j, "scheduled"));
    h.scheduledRepeat = integer(need(j, "scheduledRepeat"));
    h.deadlineDay = optional<std::int64_t>(j, "deadlineDay", integer);
    h.deadlineRepeatDays = optional<std::int64_t>(j, "deadlineRepeatDays", integer);
    const Json& done = need(j, "doneDates");
    if (!done.is_array()) throw Bad{};
    h.doneDates.reserve(done.size());
    for (const Json& d : done)
        h.doneDates.push_back(integer(d));
    h.repeatType = text(need(j, "repeatType"));
    // The graph divides by the repeat: a damaged file must not get that far.
    if (h.scheduledRepeat < 1 || (h.deadlineRepeatDays && *h.deadlineRepeatDays <= h.scheduledRepeat))
        throw Bad{};
    // A scheduledRepeat of 7 gets here with a deadlineRepeatDays of 8 or with none, while 7 and 7
    // is refused.
    return h;
}

} // namespace

AppLink HabitSnapshot::Entry::link() const {
    return AppLink::entry(path, offset);
}

HabitSnapshot HabitSnapshot::make(std::vector<Entry> habits, const ThemeSpec& theme) {
    HabitSnapshot s;
    s.habits = std::move(habits);
    for (std::u16string_view face : {u"habit-clear", u"habit-ready", u"habit-alert", u"habit-overdue"}) {
        std::optional<RGBA> light = theme.color(face, false), dark = theme.color(face, true);
        // With only a dark colour, light takes it here and the next line changes nothing; with
        // only a light one, the next line fills dark. After both steps the two are set together or
        // not at all, which is why testing light alone is enough to dereference both.
        if (!light) light = dark;
        if (!dark) dark = light;
        if (light) s.colors[std::u16string(face)] = {light->hex(), dark->hex()};
    }
    return s;
}

HabitSnapshot HabitSnapshot::make(const std::vector<HabitSnapshotEntry>& habits, const ThemeSpec& theme) {
    std::vector<Entry> entries;
    entries.reserve(habits.size());
    for (const HabitSnapshotEntry& h : habits)
        entries.push_back({h.title, h.path, h.offset, h.habit});
    // The moved vector holds Entry values, so this picks the other overload rather than calling
    // itself.
    return make(std::move(entries), theme);
}

std::string HabitSnapshot::encode() const {
    // Starting from an explicit array makes an empty list come out as [], where a default Json
    // would be null and fail the is_array check in decode.
    Json list = Json::array();
    for (const Entry& e : habits)
        list.push_back({{"habit", habitJson(e.habit)},
                        {"offset", e.offset},
                        {"path", utf16ToUtf8(e.path)},
                        {"title", utf16ToUtf8(e.title)}});
    Json faces = Json::object();
    for (const auto& [face, pair] : colors)
        faces[utf16ToUtf8(face)] = {{"dark", utf16ToUtf8(pair.dark)}, {"light", utf16ToUtf8(pair.light)}};
    return dump({{"colors", std::move(faces)}, {"habits", std::move(list)}});
}

std::optional<HabitSnapshot> HabitSnapshot::read(const std::optional<std::filesystem::path>& file) {
    return WidgetData::read<HabitSnapshot>(file);
}

bool HabitSnapshot::write(const std::optional<std::filesystem::path>& file) const {
    return WidgetData::write(*this, file);
}

std::string ClockSnapshot::encode() const {
    Json top = Json::object();
    if (running) top["running"] = utf16ToUtf8(*running);
    if (startedAt) top["startedAt"] = ISODate::format(*startedAt);
    if (last) top["last"] = utf16ToUtf8(*last);
    return dump(top);
}

std::optional<ClockSnapshot> ClockSnapshot::decode(std::string_view bytes) {
    return decoding<ClockSnapshot>(bytes, [](const Json& top) {
        // The values go in by position. running and last have the same type, so swapping them
        // would still compile and silently exchange the two.
        return ClockSnapshot{optional<std::u16string>(top, "running", text),
                             optional<Instant>(top, "startedAt", instant),
                             optional<std::u16string>(top, "last", text)};
    });
}

std::string TemplateList::encode() const {
    Json list = Json::array();
    for (const Template& t : templates)
        list.push_back({{"key", utf16ToUtf8(t.key)}, {"name", utf16ToUtf8(t.name)}});
    return dump({{"templates", std::move(list)}});
}

std::optional<TemplateList> TemplateList::decode(std::string_view bytes) {
    return decoding<TemplateList>(bytes, [](const Json& top) -> std::optional<TemplateList> {
        const Json& list = need(top, "templates");
        if (!list.is_array()) return std::nullopt;
        TemplateList result;
        for (const Json& t : list)
            result.templates.push_back({text(need(t, "key")), text(need(t, "name"))});
        return result;
    });
}

std::u16string HabitSnapshot::Entry::id() const {
    // Decimal digits are ASCII, so each char widens to the same UTF-16 unit. The path notes.org
    // with offset 120 gives notes.org:120, which tells two headings of one file apart.
    const std::string number = std::to_string(offset);
    return path + u":" + std::u16string(number.begin(), number.end());
}

std::filesystem::path HabitSnapshot::file() {
    return WidgetData::file<HabitSnapshot>();
}

std::optional<HabitSnapshot> HabitSnapshot::decode(std::string_view bytes) {
    return decoding<HabitSnapshot>(bytes, [](const Json& top) -> std::optional<HabitSnapshot> {
        HabitSnapshot s;
        const Json& habits = need(top, "habits");
        if (!habits.is_array()) return std::nullopt;
        for (const Json& h : habits) {
            if (!h.is_object()) return std::nullopt;
            s.habits.push_back({text(need(h, "title")), text(need(h, "path")), integer(need(h, "offset")),
                                habitOf(need(h, "habit"))});
        }
        const Json& colors = need(top, "colors");
        if (!colors.is_object()) return std::nullopt;
        // Any face name is accepted, not only the four that make looks up, but each needs both its
        // light and its dark colour.
        for (const auto& [face, pair] : colors.items()) {
            if (!pair.is_object()) return std::nullopt;
            s.colors[utf8ToUtf16(face)] = {text(need(pair, "light")), text(need(pair, "dark"))};
        }
        return s;
    });
}

} // namespace quivane
