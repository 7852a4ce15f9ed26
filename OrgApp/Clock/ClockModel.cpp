#include "OrgApp/Clock/ClockModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <QTimer>

#include "OrgApp/Clock/ClockCommands.h"
#include "OrgApp/Clock/ClockText.h"
#include "OrgApp/Reminders/ReminderCenter.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Settings/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::atomic<std::int64_t> parses{0};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the clock
// file's reference date.
constexpr std::int64_t referenceOffsetMs = 978307200LL * 1000;

double referenceSeconds(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count() - referenceOffsetMs) / 1000.0;
}

Instant fromReferenceSeconds(double seconds) {
    return Instant(std::chrono::milliseconds(std::llround(seconds * 1000.0) + referenceOffsetMs));
}

std::optional<std::u16string> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return utf8ToUtf16(it->get<std::string>());
}

std::optional<ClockModel::Running> runningFromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto path = stringMember(object, "path");
    auto start = stringMember(object, "start");
    auto heading = stringMember(object, "heading");
    const auto at = object.find("startedAt");
    if (!path || !start || !heading || at == object.end() || !at->is_number()) return std::nullopt;
    return ClockModel::Running{std::move(*path), std::move(*start), std::move(*heading),
                               fromReferenceSeconds(at->get<double>())};
}

json runningToJson(const ClockModel::Running& running) {
    return json{{"path", utf16ToUtf8(running.path)},
                {"start", utf16ToUtf8(running.start)},
                {"heading", utf16ToUtf8(running.heading)},
                {"startedAt", referenceSeconds(running.startedAt)}};
}

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// A temporary file in the same folder, synced, then renamed over the old one.
void writeAtomically(const fs::path& target, const std::string& bytes) {
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) {
        fs::rename(temporary, target, error);
    }
    if (!ok || error) fs::remove(temporary, error);
}

struct Parsed {
    OrgTree tree;
    DocumentModel model;
};

Parsed parseText(std::u16string_view text, const OrgSettings& defaults) {
    ++parses;
    OrgTree tree = OrgParser::parse(text, defaults);
    DocumentModel model(tree);
    return {std::move(tree), std::move(model)};
}

// The last heading whose line starts at or before the offset.
std::optional<std::size_t> headingAt(const DocumentModel& model, std::int64_t offset) {
    for (std::size_t i = model.headings.size(); i-- > 0;) {
        if (model.headings[i].headingRange.start <= offset) return i;
    }
    return std::nullopt;
}

std::u16string inQuotes(const std::u16string& text) {
    return u"\"" + text + u"\"";
}

std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return out;
}

std::optional<std::u16string> lastProperty(const HeadingInfo& heading, std::u16string_view name) {
    std::optional<std::u16string> value;
    for (const Property& p : heading.properties) {
        if (upper(p.key) == name) value = p.value;
    }
    return value;
}

} // namespace

std::int64_t ClockModel::parseCount() {
    return parses.load();
}

ClockModel::ClockModel(fs::path file, const SettingsStore& defaults, QObject* parent)
    : QObject(parent), file_(std::move(file)), defaults_(defaults) {
    const std::optional<std::string> bytes = readBytes(file_);
    if (!bytes) return;
    const json value = json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) return;
    // The older form held only the running clock.
    if (auto bare = runningFromJson(value)) {
        running_ = std::move(*bare);
        return;
    }
    if (!value.is_object()) return;
    const auto history = value.find("history");
    if (history == value.end() || !history->is_array()) return;
    std::vector<ClockTask> tasks;
    for (const json& item : *history) {
        auto task = ClockTask::fromJson(item);
        if (!task) return;
        tasks.push_back(std::move(*task));
    }
    std::optional<Running> running;
    if (const auto r = value.find("running"); r != value.end()) {
        running = runningFromJson(*r);
        if (!running) return;
    }
    running_ = std::move(running);
    history_ = std::move(tasks);
}

ClockModel::~ClockModel() {
    *alive_ = false;
}

// --- Observed fields ---

void ClockModel::setRunning(std::optional<Running> value) {
    if (running_ == value) return;
    running_ = std::move(value);
    Q_EMIT runningChanged();
}

void ClockModel::setHistory(std::vector<ClockTask> value) {
    if (history_ == value) return;
    history_ = std::move(value);
    Q_EMIT historyChanged();
}

void ClockModel::setDefaultTask(std::optional<ClockTask> value) {
    if (defaultTask_ == value) return;
    defaultTask_ = std::move(value);
    Q_EMIT defaultTaskChanged();
}

void ClockModel::setInterruptedTask(std::optional<ClockTask> value) {
    if (interruptedTask_ == value) return;
    interruptedTask_ = std::move(value);
    Q_EMIT interruptedTaskChanged();
}

void ClockModel::setLeftover(std::optional<Instant> value) {
    if (leftover_ == value) return;
    leftover_ = value;
    Q_EMIT leftoverChanged();
}

void ClockModel::setResolving(bool value) {
    if (isResolving_ == value) return;
    isResolving_ = value;
    Q_EMIT isResolvingChanged();
}

void ClockModel::save() {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (!running_ && history_.empty()) {
        fs::remove(file_, error);
        return;
    }
    json saved = json::object();
    if (running_) saved["running"] = runningToJson(*running_);
    json history = json::array();
    for (const ClockTask& task : history_)
        history.push_back(task.toJson());
    saved["history"] = std::move(history);
    std::string bytes;
    try {
        bytes = saved.dump();
    } catch (const json::exception&) {
        fs::remove(file_, error);
        return;
    }
    writeAtomically(file_, bytes);
}

// --- Reading clocked files ---

std::optional<std::u16string> ClockModel::text(const std::u16string& path, DocumentSession& session) {
    if (auto shared = ClockText::shared(path, session)) return *shared;
    return std::nullopt;
}

std::optional<ClockModel::Location> ClockModel::lineLocation(const std::u16string& path,
                                                             const std::u16string& start,
                                                             DocumentSession& session) const {
    const auto text = ClockText::shared(path, session);
    if (!text) return std::nullopt;
    const std::size_t at = text->find(ClockText::clockLine(start));
    return Location{path, at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at)};
}

std::optional<std::int64_t> ClockModel::headingStart(const Location& location,
                                                     DocumentSession& session) const {
    const auto text = ClockText::shared(location.path, session);
    if (!text) return std::nullopt;
    const Parsed parsed = parseText(*text, OrgSettings::defaults());
    const auto h = headingAt(parsed.model, location.offset);
    if (!h) return std::nullopt;
    return parsed.model.headings[*h].headingRange.start;
}

std::optional<ClockModel::Location> ClockModel::locate(const ClockTask& task,
                                                       DocumentSession& session) const {
    const auto text = ClockText::shared(task.path, session);
    if (!text) return std::nullopt;
    const auto offset = task.locate(*text);
    if (!offset) return std::nullopt;
    return Location{task.path, *offset};
}

// --- Clocking in and out ---

bool ClockModel::isRunning(const std::u16string& path, std::int64_t headingStart,
                           DocumentSession& session) const {
    if (!running_ || running_->path != path) return false;
    const auto where = entry(session);
    return where && where->offset == headingStart;
}

std::optional<ClockTask> ClockModel::runningTask(DocumentSession& session) const {
    if (!running_) return std::nullopt;
    const auto text = ClockText::shared(running_->path, session);
    if (!text) return std::nullopt;
    const std::size_t at = text->find(ClockText::clockLine(running_->start));
    if (at == std::u16string::npos) return std::nullopt;
    ++parses;
    return ClockTask::at(static_cast<std::int64_t>(at), *text, running_->path);
}

std::optional<ClockModel::Location> ClockModel::entry(DocumentSession& session) const {
    if (!running_) return std::nullopt;
    const auto text = ClockText::shared(running_->path, session);
    if (!text) return std::nullopt;
    const std::size_t found = text->find(ClockText::clockLine(running_->start));
    const std::int64_t line = found == std::u16string::npos ? 0 : static_cast<std::int64_t>(found);
    const Parsed parsed = parseText(*text, OrgSettings::defaults());
    const auto h = headingAt(parsed.model, line);
    if (!h) return std::nullopt;
    return Location{running_->path, parsed.model.headings[*h].headingRange.start};
}

std::optional<ClockModel::Location> ClockModel::location(DocumentSession& session) const {
    if (!running_) return std::nullopt;
    return lineLocation(running_->path, running_->start, session);
}

void ClockModel::push(const ClockTask& task, DocumentSession& session) {
    const std::int64_t length = OrgPreferences::clockHistoryLength(defaults_);
    setHistory(ClockHistory::push(task, history_, length,
                                  [&session](const std::u16string& path) { return text(path, session); }));
}

std::u16string ClockModel::clockIn(DocumentSession& session, const std::u16string& path, std::int64_t at,
                                   Instant now) {
    std::optional<std::u16string> current = text(path, session);
    if (!current) return u"Can't read " + path;
    std::int64_t offset = at;
    std::int64_t start = 0;
    ClockTask target;
    {
        const Parsed parsed = parseText(*current, OrgSettings::defaults());
        const auto h = headingAt(parsed.model, offset);
        if (!h) return u"Before first headline";
        const HeadingInfo& heading = parsed.model.headings[*h];
        target = ClockTask{path, heading.title, static_cast<std::int64_t>(*h), heading.id()};
        start = heading.headingRange.start;
    }
    if (running_) {
        if (isRunning(path, start, session)) return u"Clock continues in " + inQuotes(running_->heading);
        std::optional<ClockTask> interrupted = runningTask(session);
        std::u16string stopped = clockOut(session, false, now);
        if (running_) return stopped;
        setInterruptedTask(std::move(interrupted));
        current = text(path, session);
        const std::optional<std::int64_t> moved = current ? target.locate(*current) : std::nullopt;
        if (!moved) return u"Can't find " + target.title + u" after clocking out.";
        offset += *moved - start;
        start = *moved;
    } else {
        setInterruptedTask(std::nullopt);
    }
    const CommandStep step = session.perform(*ClockCommands::clockIn(), path, offset, std::nullopt, {}, now);
    if (step.isFailed()) return step.failureMessage() ? *step.failureMessage() : u"Can't clock in here.";
    if (!step.isCommit()) return u"Can't clock in here.";
    current = text(path, session);
    const std::optional<std::u16string> stamp =
        current ? ClockCommands::runningStart(*current, start) : std::nullopt;
    if (!stamp) return u"The clock line wasn't found after clocking in.";
    setRunning(Running{path, *stamp, target.title, now});
    if (auto task = ClockTask::at(start, *current, path)) push(*task, session);
    save();
    watched_ = clockedHeading(path, session);
    remindAtEffort(session, now);
    return u"Clock starts at [" + *stamp + u"]";
}

std::u16string ClockModel::clockIn(DocumentSession& session, Instant now) {
    const std::optional<std::u16string> path = session.path();
    if (!path || !session.isOpen(*path)) return u"No file is open.";
    return clockIn(session, *path, session.caret(*path).value_or(0), now);
}

void ClockModel::withdrawEffort() {
    ++effortGeneration_;
    if (notifications_) notifications_->remove({std::u16string(effortReminderID)});
}

std::u16string ClockModel::clockOut(DocumentSession& session, bool cancel, Instant now) {
    if (!running_) return u"No active clock";
    withdrawEffort();
    const Running clock = *running_;
    const CommandStep step =
        session.perform(*ClockCommands::clockOut(clock.start, cancel), clock.path, 0, std::nullopt, {}, now);
    if (step.isFailed()) {
        if (ClockCommands::lineGone(step)) {
            setRunning(std::nullopt);
            save();
        }
        return step.failureMessage() ? *step.failureMessage() : u"Can't clock out.";
    }
    if (!step.isCommit()) return u"Can't clock out.";
    setRunning(std::nullopt);
    watched_.reset();
    save();
    if (cancel) return u"Clock canceled";
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - clock.startedAt).count();
    std::u16string message = u"Clock stopped after " + ClockText::hoursMinutes(seconds / 60);
    if (const auto after = ClockText::shared(clock.path, session);
        after && after->find(ClockText::clockLine(clock.start)) == std::u16string::npos) {
        message += u" => LINE REMOVED";
    }
    return message;
}

std::optional<std::u16string> ClockModel::clockedHeadingLine(std::u16string_view text) const {
    if (!running_) return std::nullopt;
    const std::size_t found = text.find(ClockText::clockLine(running_->start));
    if (found == std::u16string::npos) return std::nullopt;
    return ClockText::headingLineAbove(text, found);
}

std::optional<std::pair<std::u16string, std::optional<std::u16string>>>
ClockModel::clockedHeading(const std::u16string& path, DocumentSession& session) const {
    const auto current = ClockText::shared(path, session);
    if (!current) return std::nullopt;
    const auto line = clockedHeadingLine(*current);
    if (!line) return std::nullopt;
    ++parses;
    const OrgTree tree = OrgParser::parse(*current, session.defaults());
    return std::pair{*line, ClockText::keywordOf(*line, tree.settings().todoKeywordNames())};
}

std::optional<std::u16string> ClockModel::textChanged(const std::optional<std::u16string>& path,
                                                      DocumentSession& session, Instant now) {
    if (!running_ || !path || *path != running_->path) return std::nullopt;
    const std::optional<TextSet> clocksOut = OrgPreferences::clockOutWhenDone(defaults_);
    if (!clocksOut) return std::nullopt;
    std::optional<std::u16string> line;
    {
        const auto current = ClockText::shared(*path, session);
        if (!current) return std::nullopt;
        line = clockedHeadingLine(*current);
    }
    if (!line) return std::nullopt;
    if (watched_ && watched_->first == *line) return std::nullopt;
    auto heading = clockedHeading(*path, session);
    if (!heading) return std::nullopt;
    const auto previous = std::exchange(watched_, std::move(heading));
    if (!previous) return std::nullopt;
    const auto current = ClockText::shared(*path, session);
    if (!current) return std::nullopt;
    ++parses;
    const OrgTree tree = OrgParser::parse(*current, session.defaults());
    const auto closes = [&](const std::optional<std::u16string>& keyword) {
        if (!keyword) return false;
        return clocksOut->empty() ? tree.settings().isDone(*keyword) : clocksOut->contains(*keyword);
    };
    if (closes(watched_->second) && !closes(previous->second)) return clockOut(session, false, now);
    return std::nullopt;
}

// --- The effort alert ---

std::optional<ClockModel::Effort> ClockModel::effort(DocumentSession& session, Instant now,
                                                     const CalendarContext& calendar) const {
    if (!running_) return std::nullopt;
    const auto current = ClockText::shared(running_->path, session);
    if (!current) return std::nullopt;
    const std::size_t line = current->find(ClockText::clockLine(running_->start));
    if (line == std::u16string::npos) return std::nullopt;
    const Parsed parsed = parseText(*current, session.defaults());
    const auto h = headingAt(parsed.model, static_cast<std::int64_t>(line));
    if (!h) return std::nullopt;
    const HeadingInfo& heading = parsed.model.headings[*h];
    const std::optional<std::u16string> value = lastProperty(heading, u"EFFORT");
    if (!value) return std::nullopt;
    const std::optional<double> minutes = ColumnView::minutes(*value);
    if (!minutes || !(*minutes > 0)) return std::nullopt;

    const auto at = [&](const Timestamp::Point& p) {
        return calendar.instant(p.year, p.month, p.day, p.hour.value_or(0), p.minute.value_or(0));
    };
    // None: every closed clock counts; "current" counts none of them.
    std::optional<Instant> from;
    bool none = false;
    const std::u16string mode = lastProperty(heading, u"CLOCK_MODELINE_TOTAL").value_or(u"auto");
    if (mode == u"current") {
        none = true;
    } else if (mode == u"today") {
        const DateComponents today = calendar.components(now);
        from = calendar.instant(today.year, today.month, today.day);
    } else if (mode != u"all") {
        if (const auto repeat = lastProperty(heading, u"LAST_REPEAT")) {
            if (const auto stamp = Timestamp::parse(*repeat)) from = at(stamp->start);
        }
    }
    std::int64_t clocked = 0;
    if (!none) {
        for (std::size_t i = *h; i < parsed.model.headings.size(); ++i) {
            const HeadingInfo& item = parsed.model.headings[i];
            if (i != *h && item.level <= heading.level) break;
            for (const Clock& clock : item.clocks) {
                if (!clock.end || !clock.minutes) continue;
                const std::optional<Instant> started = at(clock.start);
                if (!started || (from && *started < *from)) continue;
                clocked += *clock.minutes;
            }
        }
    }
    return Effort{static_cast<std::int64_t>(*minutes), clocked, *value};
}

void ClockModel::remindAtEffort(DocumentSession& session, Instant now) {
    if (!notifications_) return;
    withdrawEffort();
    if (!running_) return;
    const std::optional<Effort> figures = effort(session, now, calendar_);
    if (!figures) return;
    Instant fire = running_->startedAt + std::chrono::minutes(figures->effort - figures->clocked);
    fire = std::max(fire, now + std::chrono::seconds(1));
    const auto line = location(session);
    const Reminder reminder{std::u16string(effortReminderID),
                            fire,
                            fire,
                            u"Effort used up",
                            u"Task `" + running_->heading + u"' should be finished by now. (" +
                                figures->value + u")",
                            running_->path,
                            line ? line->offset : 0,
                            std::nullopt};
    // The add waits for the centre's answer; a withdrawal or another clock
    // meanwhile makes it stale.
    const std::uint64_t generation = effortGeneration_;
    const Running clock = *running_;
    const std::shared_ptr<ReminderCenter> center = notifications_;
    const std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive, center, generation, clock, reminder] {
        const auto fresh = [this, alive, generation, clock] {
            return !alive.expired() && effortGeneration_ == generation && running_ &&
                   running_->path == clock.path && running_->start == clock.start;
        };
        if (!fresh()) return;
        center->authorize([center, fresh, reminder](bool granted) {
            if (granted && fresh()) center->add(reminder, [](bool) {});
        });
    });
}

// --- Following edits of clocked files ---

bool ClockModel::isActive(const OpenClock& clock) const {
    return running_ && running_->start == clock.start && ClockText::samePath(running_->path, clock.path);
}

std::vector<ClockModel::OpenClock> ClockModel::openClocks(DocumentSession& session,
                                                          const std::vector<std::u16string>& paths) const {
    std::vector<std::pair<std::u16string, std::u16string>> openOrg; // path, canonical
    for (const std::u16string& path : session.openPaths()) {
        if (path.ends_with(u".org")) openOrg.emplace_back(path, ClockText::canonical(path));
    }
    std::vector<std::u16string> candidates;
    std::set<std::u16string> seen;
    for (const auto& [path, real] : openOrg) {
        if (seen.insert(real).second) candidates.push_back(path);
    }
    for (const std::u16string& path : paths) {
        std::u16string real = ClockText::canonical(path);
        std::u16string spelled = path;
        for (const auto& [open, openReal] : openOrg) {
            if (openReal == real) {
                spelled = open;
                break;
            }
        }
        if (seen.insert(std::move(real)).second) candidates.push_back(spelled);
    }
    std::vector<OpenClock> result;
    for (const std::u16string& path : candidates) {
        const auto current = ClockText::shared(path, session);
        if (!current || current->find(u"CLOCK: [") == std::u16string::npos) continue;
        const std::vector<ClockResolution::OpenClock> lines = ClockResolution::openClocks(*current);
        if (lines.empty()) continue;
        const Parsed parsed = parseText(*current, OrgSettings::defaults());
        for (const ClockResolution::OpenClock& line : lines) {
            const std::optional<Instant> date = ClockResolution::date(line.start, calendar_);
            if (!date) continue;
            const auto h = headingAt(parsed.model, line.offset);
            result.push_back(OpenClock{path, line.start, *date, h ? parsed.model.headings[*h].title : u""});
        }
    }
    return result;
}

std::optional<std::u16string> ClockModel::sync(DocumentSession& session,
                                               const std::vector<std::u16string>& paths) {
    if (isResolving_) return std::nullopt;
    const std::vector<OpenClock> listed = openClocks(session, paths);
    std::vector<const OpenClock*> fresh;
    for (const OpenClock& clock : listed) {
        if (!seenOpen_.contains(clock.path + u'\0' + clock.start)) fresh.push_back(&clock);
    }
    for (const OpenClock& clock : listed)
        seenOpen_.insert(clock.path + u'\0' + clock.start);
    if (!running_) {
        if (fresh.empty()) return std::nullopt;
        const OpenClock* latest = fresh.front();
        for (const OpenClock* clock : fresh) {
            if (clock->startedAt > latest->startedAt) latest = clock;
        }
        const OpenClock adopted = *latest;
        setRunning(Running{adopted.path, adopted.start, adopted.heading, adopted.startedAt});
        if (const auto current = ClockText::shared(adopted.path, session)) {
            const std::size_t at = current->find(ClockText::clockLine(adopted.start));
            if (at != std::u16string::npos) {
                ++parses;
                if (auto task = ClockTask::at(static_cast<std::int64_t>(at), *current, adopted.path)) {
                    push(*task, session);
                }
            }
        }
        save();
        watched_ = clockedHeading(adopted.path, session);
        return u"Clock running in " + inQuotes(adopted.heading) + u" since [" + adopted.start + u"]";
    }
    const bool scanned =
        std::any_of(paths.begin(), paths.end(),
                    [this](const std::u16string& p) { return ClockText::samePath(p, running_->path); }) ||
        std::any_of(session.openPaths().begin(), session.openPaths().end(),
                    [this](const std::u16string& p) { return ClockText::samePath(p, running_->path); });
    if (!scanned) return std::nullopt;
    if (std::any_of(listed.begin(), listed.end(), [this](const OpenClock& c) { return isActive(c); })) {
        return std::nullopt;
    }
    if (!ClockText::shared(running_->path, session)) return std::nullopt;
    const std::u16string heading = running_->heading;
    withdrawEffort();
    setRunning(std::nullopt);
    watched_.reset();
    save();
    return u"The clock in " + inQuotes(heading) + u" was stopped elsewhere";
}

std::vector<std::u16string> ClockModel::apply(const ClockResolution::Plan& plan, const OpenClock& clock,
                                              DocumentSession& session, const Now& now) {
    std::vector<std::u16string> messages;
    const bool active = isActive(clock);
    std::optional<ClockTask> task;
    if (const auto where = lineLocation(clock.path, clock.start, session)) {
        if (const auto current = ClockText::shared(clock.path, session)) {
            ++parses;
            task = ClockTask::at(where->offset, *current, clock.path);
        }
    }
    const auto onFile = [&](bool cancel, Instant time) -> std::u16string {
        const CommandStep step = session.perform(*ClockCommands::clockOut(clock.start, cancel), clock.path, 0,
                                                 std::nullopt, {}, time);
        if (step.isFailed())
            return step.failureMessage() ? *step.failureMessage() : u"Can't change the clock.";
        if (!step.isCommit()) return u"Can't change the clock.";
        if (cancel) return u"Clock canceled";
        const std::int64_t m =
            std::chrono::duration_cast<std::chrono::seconds>(time - clock.startedAt).count() / 60;
        return u"Clock stopped after " + ClockText::hoursMinutes(m);
    };
    for (const ClockResolution::Step& step : plan.steps) {
        switch (step.kind) {
        case ClockResolution::Step::Kind::clockIn: {
            if (!task) break;
            const auto found = locate(*task, session);
            if (!found) break;
            messages.push_back(clockIn(session, task->path, found->offset, *step.time));
            break;
        }
        case ClockResolution::Step::Kind::cancel:
            messages.push_back(active ? clockOut(session, true, now()) : onFile(true, now()));
            break;
        case ClockResolution::Step::Kind::clockOut:
            messages.push_back(active ? clockOut(session, false, *step.time) : onFile(false, *step.time));
            break;
        case ClockResolution::Step::Kind::resume: {
            if (running_) messages.push_back(clockOut(session, false, now()));
            setRunning(Running{clock.path, clock.start, clock.heading, clock.startedAt});
            if (task) push(*task, session);
            save();
            watched_ = clockedHeading(clock.path, session);
            remindAtEffort(session, now());
            messages.push_back(u"Clock starts at [" + clock.start + u"]");
            break;
        }
        }
    }
    if (plan.setsLeftover) setLeftover(plan.leftover);
    return messages;
}

// --- Idle time ---

std::optional<Instant> ClockModel::idleSince(Instant backgrounded, Instant now,
                                             const std::optional<Running>& running,
                                             std::int64_t idleMinutes) {
    if (idleMinutes <= 0 || !running) return std::nullopt;
    const Instant since = std::max(running->startedAt, backgrounded);
    if (now - since > std::chrono::minutes(idleMinutes)) return since;
    return std::nullopt;
}

std::optional<Instant> ClockModel::cameBack(Instant now, std::int64_t idleMinutes) {
    const std::optional<Instant> away = std::exchange(awayAt_, std::nullopt);
    if (!away) return std::nullopt;
    return idleSince(*away, now, running_, idleMinutes);
}

std::optional<Instant> ClockModel::idleCheck(std::optional<double> idleSeconds, std::int64_t idleMinutes,
                                             Instant now) const {
    if (idleMinutes <= 0 || !running_ || isResolving_ || !idleSeconds) return std::nullopt;
    if (!(*idleSeconds > static_cast<double>(idleMinutes) * 60.0)) return std::nullopt;
    return now - std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(*idleSeconds * 1000.0)));
}

} // namespace quivane
