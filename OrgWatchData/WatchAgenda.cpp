#include "OrgWatchData/WatchAgenda.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "OrgCore/Support/JsonFields.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ISODate.h"
#include "OrgCore/Time/ISODateJson.h"

namespace quivane {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

using namespace JsonFields;

Json entryJson(const WatchAgenda::Entry& e) {
    Json j = {{"id", utf8(e.id)},         {"title", utf8(e.title)},
              {"gutter", utf8(e.gutter)}, {"category", utf8(e.category)},
              {"status", utf8(e.status)}, {"isDone", e.isDone},
              {"isEvent", e.isEvent}};
    if (e.todo) j["todo"] = utf8(*e.todo);
    if (e.start) j["start"] = ISODate::format(*e.start);
    if (e.end) j["end"] = ISODate::format(*e.end);
    if (e.path) j["path"] = utf8(*e.path);
    if (e.offset) j["offset"] = *e.offset;
    if (e.headingLine) j["headingLine"] = utf8(*e.headingLine);
    if (e.doneKeyword) j["doneKeyword"] = utf8(*e.doneKeyword);
    return j;
}

WatchAgenda::Entry entry(const Json& j) {
    WatchAgenda::Entry e;
    e.id = text(need(j, "id"));
    e.title = text(need(j, "title"));
    e.gutter = text(need(j, "gutter"));
    e.category = text(need(j, "category"));
    e.status = text(need(j, "status"));
    e.isDone = flag(need(j, "isDone"));
    e.isEvent = flag(need(j, "isEvent"));
    e.todo = optional<std::u16string>(j, "todo", text);
    e.start = optional<Instant>(j, "start", instant);
    e.end = optional<Instant>(j, "end", instant);
    e.path = optional<std::u16string>(j, "path", text);
    e.offset = optional<std::int64_t>(j, "offset", integer);
    e.headingLine = optional<std::u16string>(j, "headingLine", text);
    e.doneKeyword = optional<std::u16string>(j, "doneKeyword", text);
    return e;
}

std::vector<WatchAgenda::Entry> entries(const Json& j) {
    if (!j.is_array()) throw Bad{};
    std::vector<WatchAgenda::Entry> out;
    for (const Json& e : j)
        out.push_back(entry(e));
    return out;
}

// The data folder, found as the program finds it: QUIVANE_DATA_DIR, else the
// XDG data home's "quivane".
fs::path dataFolder() {
    if (const char* dir = std::getenv("QUIVANE_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "quivane";
    return fs::path(utf16ToUtf8(OrgPaths::home())) / ".local" / "share" / "quivane";
}

} // namespace

std::string WatchAction::data() const {
    Json j;
    if (const Done* d = std::get_if<Done>(&value))
        j["done"] = {{"path", utf8(d->path)},
                     {"offset", d->offset},
                     {"headingLine", utf8(d->headingLine)},
                     {"keyword", utf8(d->keyword)}};
    else if (std::holds_alternative<ClockOut>(value))
        j["clockOut"] = Json::object();
    else if (std::holds_alternative<ClockInLast>(value))
        j["clockInLast"] = Json::object();
    else
        j["capture"] = {{"text", utf8(std::get<Capture>(value).text)}};
    return dump(j);
}

WatchAction WatchAction::decode(std::string_view json) {
    Json j;
    try {
        j = Json::parse(json);
    } catch (const Json::exception&) {
        throw DecodeError("The action is not JSON.");
    }
    if (!j.is_object()) throw DecodeError("The action is not an object.");
    int found = 0;
    for (const char* name : {"done", "clockOut", "clockInLast", "capture"})
        found += j.contains(name) ? 1 : 0;
    if (found != 1) throw DecodeError("Invalid number of keys found, expected one.");
    try {
        if (j.contains("done")) {
            const Json& d = j["done"];
            return {Done{text(need(d, "path")), integer(need(d, "offset")), text(need(d, "headingLine")),
                         text(need(d, "keyword"))}};
        }
        if (j.contains("capture")) return {Capture{text(need(j["capture"], "text"))}};
        const char* name = j.contains("clockOut") ? "clockOut" : "clockInLast";
        if (!j[name].is_object()) throw Bad{};
        if (j.contains("clockOut")) return {ClockOut{}};
        return {ClockInLast{}};
    } catch (const Bad&) {
        throw DecodeError("The action's fields are missing or of the wrong type.");
    }
}

WatchAction::UserInfo WatchAction::userInfo() const {
    const std::string json = data();
    return {{key, std::vector<std::uint8_t>(json.begin(), json.end())}};
}

std::optional<WatchAction> WatchAction::fromUserInfo(const UserInfo& info) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&it->second);
    if (!bytes) return std::nullopt;
    try {
        return decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

bool WatchAgenda::Entry::canBeDone() const {
    return !isDone && !isEvent && todo && path && offset && headingLine && doneKeyword;
}

std::optional<WatchAction> WatchAgenda::Entry::done() const {
    if (!canBeDone()) return std::nullopt;
    return WatchAction{WatchAction::Done{*path, *offset, *headingLine, *doneKeyword}};
}

std::vector<WatchAgenda::Entry> WatchAgenda::upcoming(Instant at, const CalendarContext& calendar) const {
    std::vector<Entry> result;
    if (!calendar.sameDay(day, at)) return result;
    for (const Entry& e : rows) {
        if (e.isDone) continue;
        const std::optional<Instant> ref = e.end ? e.end : e.start;
        if (!ref || *ref > at) result.push_back(e);
    }
    for (const Entry& e : overdue)
        if (!e.isDone) result.push_back(e);
    return result;
}

std::optional<WatchAgenda::Entry> WatchAgenda::next(Instant at, const CalendarContext& calendar) const {
    std::vector<Entry> list = upcoming(at, calendar);
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::int64_t WatchAgenda::openCount(Instant at, const CalendarContext& calendar) const {
    if (!calendar.sameDay(day, at)) return 0;
    std::int64_t n = 0;
    for (const std::vector<Entry>* list : {&overdue, &rows})
        for (const Entry& e : *list)
            if (!e.isDone && !e.isEvent && e.todo) ++n;
    return n;
}

WatchAgenda WatchAgenda::markingDone(std::u16string_view id) const {
    WatchAgenda copy = *this;
    for (std::vector<Entry>* list : {&copy.rows, &copy.overdue})
        for (Entry& e : *list)
            if (e.id == id) {
                e.isDone = true;
                e.todo = e.doneKeyword;
                e.status = u"done";
            }
    return copy;
}

std::string WatchAgenda::data() const {
    Json overdueJson = Json::array(), rowsJson = Json::array();
    for (const Entry& e : overdue)
        overdueJson.push_back(entryJson(e));
    for (const Entry& e : rows)
        rowsJson.push_back(entryJson(e));
    Json j = {{"generated", ISODate::format(generated)},
              {"day", ISODate::format(day)},
              {"overdue", std::move(overdueJson)},
              {"rows", std::move(rowsJson)}};
    if (clock)
        j["clock"] = {{"heading", utf8(clock->heading)}, {"startedAt", ISODate::format(clock->startedAt)}};
    if (lastClocked) j["lastClocked"] = utf8(*lastClocked);
    return dump(j);
}

std::optional<WatchAgenda> WatchAgenda::decode(std::string_view json) {
    return decoded<WatchAgenda>(json, [](const Json& j) {
        WatchAgenda w;
        w.generated = instant(need(j, "generated"));
        w.day = instant(need(j, "day"));
        w.overdue = entries(need(j, "overdue"));
        w.rows = entries(need(j, "rows"));
        w.clock = optional<Clock>(j, "clock", [](const Json& c) {
            return Clock{text(need(c, "heading")), instant(need(c, "startedAt"))};
        });
        w.lastClocked = optional<std::u16string>(j, "lastClocked", text);
        return w;
    });
}

std::optional<fs::path> WatchAgenda::file(std::string_view group) {
    if (group != WatchAgenda::group) return std::nullopt;
    return dataFolder() / "Shared" / "Widgets" / "watch.json";
}

std::optional<WatchAgenda> WatchAgenda::read(const std::optional<fs::path>& file) {
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return decode(bytes.str());
}

bool WatchAgenda::write(const std::optional<fs::path>& file) const {
    if (!file) return false;
    if (std::optional<WatchAgenda> stored = read(file); stored && *stored == *this) return false;
    fs::create_directories(file->parent_path());
    const std::string bytes = data();
    fs::path temporary = *file;
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fs::filesystem_error("watch.json", temporary, std::error_code(errno, std::generic_category()));
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw fs::filesystem_error("watch.json", temporary,
                                       std::error_code(error, std::generic_category()));
        }
        written += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), file->c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw fs::filesystem_error("watch.json", *file, std::error_code(error, std::generic_category()));
    }
    return true;
}

} // namespace quivane
