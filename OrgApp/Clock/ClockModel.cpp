/*
 * Keeps at most one running clock, with the history of clocked tasks, in a JSON file and in step
 * with the clock lines of Org text. A clock is known by its path and the text of its start stamp,
 * not by an offset, so each operation finds its line again in the current text, taken from the
 * open document or from disk. Clocking in and out edits the text through the session first; after
 * a commit the running value changes, and then the saved file, the watched heading and the effort
 * alert follow. A scan compares the open clock lines it finds with those seen before, to adopt a
 * clock started elsewhere or drop one stopped elsewhere. The line hint, the trackers and the
 * filters are caches that spare repeated searches and parses of open documents.
 */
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
#include "OrgApp/Session/SessionPaths.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Raised by parseText and by parsedSettings, the two places here that run the parser. Atomic, so
// that parses on more than one thread are counted without a race.
std::atomic<std::int64_t> parses{0};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the clock
// file's reference date.
constexpr std::int64_t referenceOffsetMs = 978307200LL * 1000;

// Milliseconds since the Unix epoch become fractional seconds since the reference date:
// 978307201500 ms gives 1.5.
double referenceSeconds(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count() - referenceOffsetMs) / 1000.0;
}

// The way back from referenceSeconds: 1.5 gives 978307201500 ms. Rounding, not truncation, keeps a
// product that lands just under a whole millisecond from losing one, so a saved start reads back
// equal.
Instant fromReferenceSeconds(double seconds) {
    return Instant(std::chrono::milliseconds(std::llround(seconds * 1000.0) + referenceOffsetMs));
}

// A missing member and one of another type are treated alike, so callers need a single test for
// both.
std::optional<std::u16string> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return utf8ToUtf16(it->get<std::string>());
}

// The four members are needed together: if one is missing or of the wrong type there is no running
// clock at all, not one with gaps. Other members are ignored.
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

// An empty file gives an empty string, not nullopt: copying no characters sets a failure flag on
// `s`, not on `in`, and str() doesn't look at it. Nullopt means the file couldn't be opened or a
// read broke off.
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
    // The same folder keeps both names on one file system, which rename needs to replace the
    // target in one step. For clock.json the name is .clock.json.tmp; O_TRUNC empties one left
    // behind by an earlier run.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked for, so the loop goes on from what was taken. A
        // result of zero or less ends it as failed, which leaves the target as it was.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes are synced before the rename, so that after a crash the target's name doesn't lead
    // to contents that never reached the disk. The close stands to the left of && so that the
    // descriptor is released after a failed write too.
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

// The model is built while `tree` still holds the parse; moving the tree out first would leave
// nothing to build it from.
Parsed parseText(std::u16string_view text, const OrgSettings& defaults) {
    ++parses;
    OrgTree tree = OrgParser::parse(text, defaults);
    DocumentModel model(tree);
    return {std::move(tree), std::move(model)};
}

// The last heading whose line starts at or before the offset.
std::optional<std::size_t> headingAt(const DocumentModel& model, std::int64_t offset) {
    // Needs the headings in order of their starts. With starts 10, 40 and 90, offset 55 finds 90
    // as the first one beyond it and answers index 1; offset 40 answers 1 as well, and offset 5
    // lies before the first heading and has none.
    const auto after =
        std::upper_bound(model.headings.begin(), model.headings.end(), offset,
                         [](std::int64_t at, const HeadingInfo& h) { return at < h.headingRange.start; });
    if (after == model.headings.begin()) return std::nullopt;
    return static_cast<std::size_t>(after - model.headings.begin()) - 1;
}

// What of a parse a reader needs alike.
enum class Reads {
    headings, // which lines are headings, their keywords, titles and own properties; the keywords
    all,      // every element too (clock lines, say)
};

// Whether parses with the two settings agree on what the reader reads. The
// headings depend only on the keywords and priorities (with those of setup
// files); the elements on everything but what inheritance and attachments read.
bool sameParse(const OrgSettings& a, const OrgSettings& b, Reads reads) {
    if (reads == Reads::headings)
        return a.todoSequences == b.todoSequences && a.priorities == b.priorities &&
               a.setupKeywords == b.setupKeywords;
    // Works on a copy, sets the fields that don't affect the elements to one common value and
    // compares the rest. A field later added to the settings therefore counts as a difference
    // until it is listed here, which costs a parse but doesn't lend a model that was parsed
    // otherwise.
    const auto plain = [](OrgSettings s) {
        const OrgSettings blank;
        s.propertyInheritance = blank.propertyInheritance;
        s.deadlineWarningDays = blank.deadlineWarningDays;
        s.tagInheritance = blank.tagInheritance;
        s.tagsExcludedFromInheritance = blank.tagsExcludedFromInheritance;
        s.attachIDDir = blank.attachIDDir;
        s.attachUseInheritance = blank.attachUseInheritance;
        return s;
    };
    return plain(a) == plain(b);
}

// A file's text with the model a parse with some settings makes of it.
struct Modelled {
    std::shared_ptr<const std::u16string> text;
    std::shared_ptr<const DocumentModel> model;
};

// An open document lends its own model, which its edits keep up to date,
// when it was parsed alike; any other text is parsed. Hold the result only
// while the document does not change: a model still held makes its next
// update a copy.
Modelled modelled(const std::u16string& path, const DocumentSession& session, const OrgSettings& settings,
                  Reads reads = Reads::headings) {
    // Ends in one of two states: text and model both set, or both null when the file can't be
    // read. Callers can therefore test the model alone and then use the text.
    Modelled out;
    const bool open = ClockText::withOpen(path, session, [&](const DocumentState& state) {
        out.text = state.sharedText();
        if (sameParse(state.defaults(), settings, reads)) out.model = state.sharedModel();
    });
    if (!open) {
        if (auto text = session.readText(path))
            out.text = std::make_shared<const std::u16string>(std::move(*text));
    }
    // Reached for a closed file, and for an open document whose settings differ: its text is
    // shared, but its model could take other lines for keywords or headings. The parse runs after
    // the callback has returned.
    if (out.text && !out.model)
        out.model = std::make_shared<const DocumentModel>(parseText(*out.text, settings).model);
    return out;
}

// The settings a parse of the file's text with `defaults` ends with, as far
// as its keywords go (an open document's own parse may differ in the rest).
std::optional<OrgSettings> parsedSettings(const std::u16string& path, const DocumentSession& session,
                                          const OrgSettings& defaults) {
    std::optional<OrgSettings> out;
    std::shared_ptr<const std::u16string> text;
    const bool open = ClockText::withOpen(path, session, [&](const DocumentState& state) {
        if (sameParse(state.defaults(), defaults, Reads::headings)) {
            out = state.tree().settings();
        } else {
            text = state.sharedText();
        }
    });
    // An open document parsed alike already has the answer in its tree, with no parse. Otherwise
    // its own text, or the file's when it isn't open, is parsed below.
    if (out) return out;
    if (!open) {
        if (auto read = session.readText(path))
            text = std::make_shared<const std::u16string>(std::move(*read));
    }
    if (!text) return std::nullopt;
    // Counted here because this parse doesn't go through parseText, which would build a model that
    // isn't needed for the settings.
    ++parses;
    return OrgParser::parse(*text, defaults).settings();
}

// How much two trees' texts have in common from the start, at least: shared
// nodes are skipped whole, equal tokens by their text, and the first pair of
// nodes of one kind that differ is entered. After an edit the trees share
// every node off the path to the edited element.
std::size_t sharedPrefix(const GreenNode* a, const GreenNode* b) {
    // For example, a first child shared by both trees with length 10 is skipped whole; the second
    // differs and is entered at offset 10; its first token of length 2 is equal and the next
    // differs, so the answer is 12. A token that differs counts for nothing, even if it begins
    // alike, so the result may be too small but not too large.
    std::size_t offset = 0;
    while (a != b) {
        const GreenNode* nextA = nullptr;
        const GreenNode* nextB = nullptr;
        const auto as = a->children();
        const auto bs = b->children();
        auto i = as.begin();
        auto j = bs.begin();
        for (; i != as.end() && j != bs.end(); ++i, ++j) {
            const GreenNode::Child x = *i;
            const GreenNode::Child y = *j;
            if (x.isNode() != y.isNode() || x.kind != y.kind) return offset;
            if (x.isNode() && x.node != y.node) {
                nextA = x.node;
                nextB = y.node;
                break;
            }
            if (!x.isNode() && x.text != y.text) return offset;
            offset += static_cast<std::size_t>(x.length);
        }
        // No differing pair of nodes was met, so one list of children ended: what has been added
        // up so far is the common part.
        if (!nextA) return offset;
        a = nextA;
        b = nextB;
    }
    // Reached when both roots are the same node, since the loop enters only pairs that differ. The
    // offset is still 0 then, and the whole text is common.
    return offset + static_cast<std::size_t>(a->length());
}

std::u16string inQuotes(const std::u16string& text) {
    return u"\"" + text + u"\"";
}

// Changes the letters a to z alone and leaves other characters as they are, which is enough for
// comparing with the plain names used here.
std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return out;
}

// A later property of the same name wins over an earlier one. `name` must be given in upper case,
// because only the heading's key is raised before comparing.
std::optional<std::u16string> lastProperty(const HeadingInfo& heading, std::u16string_view name) {
    std::optional<std::u16string> value;
    for (const Property& p : heading.properties()) {
        if (upper(p.key) == name) value = p.value;
    }
    return value;
}

} // namespace

std::int64_t ClockModel::parseCount() {
    return parses.load();
}

// Loads all or nothing: one unreadable history item, a missing history or a malformed running
// clock leaves the model empty. The fields are set directly and not through the setters, so
// loading emits no signals. Parsing with exceptions off turns broken JSON into a discarded value.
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
    // A missing "running" is the normal state with no clock, while one that is present but
    // malformed rejects the file. For that reason save() leaves the member out and doesn't write
    // null.
    if (const auto r = value.find("running"); r != value.end()) {
        running = runningFromJson(*r);
        if (!running) return;
    }
    running_ = std::move(running);
    history_ = std::move(tasks);
}

// The effort alert's pending callbacks hold a weak pointer to this flag and test whether it has
// expired before they touch the model.
ClockModel::~ClockModel() {
    *alive_ = false;
}

// --- Observed fields ---

void ClockModel::setRunning(std::optional<Running> value) {
    // An equal value emits nothing, so listeners aren't woken without a change. The hint belongs
    // to the old clock's line and also holds a whole tree, so it goes before the new value is set.
    // The signal comes last, so that a slot reads the new clock.
    if (running_ == value) return;
    hint_.reset();
    running_ = std::move(value);
    Q_EMIT runningChanged();
}

// Changes memory only: whoever changes the history or the running clock has to call save()
// afterwards for the file to follow.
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
    // With nothing to keep, the file is removed; a missing file loads as the empty model.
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
    // dump() throws on a string that isn't valid UTF-8. The file is then removed, so that the next
    // start doesn't bring back an outdated clock.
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
    // A line that isn't found gives offset 0, so the file can still be shown; nullopt means that
    // its text can't be had. Offset 0 alone doesn't tell whether the line is gone.
    const std::size_t at = ClockText::findRunning(*text, start);
    return Location{path, at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at)};
}

std::optional<std::int64_t> ClockModel::headingStart(const Location& location,
                                                     DocumentSession& session) const {
    const Modelled read = modelled(location.path, session, OrgSettings::defaults());
    if (!read.model) return std::nullopt;
    const auto h = headingAt(*read.model, location.offset);
    if (!h) return std::nullopt;
    return read.model->headings[*h].headingRange.start;
}

std::optional<ClockModel::Location> ClockModel::locate(const ClockTask& task,
                                                       DocumentSession& session) const {
    // Parsed with the default settings, as when clockIn made the task: a task carries its
    // heading's title and index, and other keywords could read those differently.
    const Modelled read = modelled(task.path, session, OrgSettings::defaults());
    if (!read.model) return std::nullopt;
    const auto offset = task.locate(*read.model);
    if (!offset) return std::nullopt;
    return Location{task.path, *offset};
}

// Nullopt means there is no clock or no readable text. A text without the running line still gives
// a Line, with `at` set to npos, and callers must test for that before using it as an offset.
std::optional<ClockModel::Line> ClockModel::runningLine(const DocumentSession& session) const {
    if (!running_) return std::nullopt;
    Line line;
    std::optional<OrgTree> tree;
    // Text and tree are taken in one callback, so they belong to the same state of the document
    // and offsets in one hold in the other.
    ClockText::withOpen(running_->path, session, [&](const DocumentState& state) {
        line.text = state.sharedText();
        tree = state.tree();
    });
    const std::u16string key = ClockText::clockLine(running_->start);
    if (!tree) {
        // A closed file has no tree to compare with later, so the hint is dropped and the whole
        // text is searched.
        hint_.reset();
        auto text = session.readText(running_->path);
        if (!text) return std::nullopt;
        line.text = std::make_shared<const std::u16string>(std::move(*text));
        line.at = ClockText::findRunning(*line.text, running_->start);
        return line;
    }
    // The line is searched for again only from where this text first
    // differs from the one it was last found in; a keystroke below it finds
    // it where it was.
    std::size_t from = 0;
    if (hint_ && hint_->path == running_->path && hint_->start == running_->start) {
        const std::size_t same = sharedPrefix(hint_->tree.green().get(), tree->green().get());
        // The key alone doesn't prove that the clock still runs, since a closed clock's line
        // begins with it too; findRunning is therefore asked again at the old place. With a key of
        // 20 units, a line last found at 60 and 100 common units, 60 + 20 lies within the common
        // part and the old place can be confirmed.
        if (hint_->at != std::u16string::npos && hint_->at + key.size() <= same &&
            ClockText::findRunning(*line.text, running_->start, hint_->at) == hint_->at) {
            from = std::u16string::npos;
            line.at = hint_->at;
        } else {
            // An open line starting earlier would have its whole key in the common part. With 100
            // common units and a key of 20 the search starts at 81, the first place where a key
            // reaches past the common part. The + 1 leaves out place 80, whose key ends exactly at
            // 100.
            from = same >= key.size() ? same - key.size() + 1 : 0;
        }
    }
    if (from != std::u16string::npos) line.at = ClockText::findRunning(*line.text, running_->start, from);
    // Stored even when the line wasn't found, so that the next call searches only from the changed
    // part on. The tree is moved in here because nothing below uses it.
    hint_ = Hint{running_->path, running_->start, std::move(*tree), line.at};
    return line;
}

// --- Clocking in and out ---

bool ClockModel::isRunning(const std::u16string& path, std::int64_t headingStart,
                           DocumentSession& session) const {
    if (!running_ || running_->path != path) return false;
    // The path is compared first, which spares reading and modelling the text for a heading in
    // another file.
    const auto where = entry(session);
    return where && where->offset == headingStart;
}

std::optional<ClockTask> ClockModel::runningTask(DocumentSession& session) const {
    const auto line = runningLine(session);
    // Unlike entry() and location(), a line that is gone gives no task here: offset 0 would name
    // some other heading, which must not enter the history.
    if (!line || line->at == std::u16string::npos) return std::nullopt;
    const Modelled read = modelled(running_->path, session, OrgSettings::defaults());
    if (!read.model) return std::nullopt;
    return ClockTask::at(static_cast<std::int64_t>(line->at), *read.model, running_->path);
}

std::optional<ClockModel::Location> ClockModel::entry(DocumentSession& session) const {
    const auto found = runningLine(session);
    if (!found) return std::nullopt;
    // For a line that is gone this falls back to offset 0, which yields the heading at the very
    // start of the text if there is one, and nullopt otherwise.
    const std::int64_t line = found->at == std::u16string::npos ? 0 : static_cast<std::int64_t>(found->at);
    const Modelled read = modelled(running_->path, session, OrgSettings::defaults());
    if (!read.model) return std::nullopt;
    const auto h = headingAt(*read.model, line);
    if (!h) return std::nullopt;
    return Location{running_->path, read.model->headings[*h].headingRange.start};
}

std::optional<ClockModel::Location> ClockModel::location(DocumentSession& session) const {
    const auto line = runningLine(session);
    if (!line) return std::nullopt;
    return Location{running_->path,
                    line->at == std::u16string::npos ? 0 : static_cast<std::int64_t>(line->at)};
}

void ClockModel::push(const ClockTask& task, DocumentSession& session) {
    const std::int64_t length = OrgPreferences::clockHistoryLength(defaults_);
    // The callback models a file when ClockHistory asks for it, and hands back a null model for
    // one that can't be read.
    setHistory(ClockHistory::push(task, history_, length, [&session](const std::u16string& path) {
        return modelled(path, session, OrgSettings::defaults()).model;
    }));
}

std::u16string ClockModel::clockIn(DocumentSession& session, const std::u16string& path, std::int64_t at,
                                   Instant now) {
    std::int64_t offset = at;
    std::int64_t start = 0;
    ClockTask target;
    {
        // The block ends the model's life before the session edits the document; a model still
        // held then would force a copy of it. What is needed later is kept in `target` and
        // `start`.
        const Modelled read = modelled(path, session, OrgSettings::defaults());
        if (!read.model) return u"Can't read " + path;
        const auto h = headingAt(*read.model, offset);
        if (!h) return u"Before first headline";
        const HeadingInfo& heading = read.model->headings[*h];
        target = ClockTask{path, heading.title, static_cast<std::int64_t>(*h), heading.id()};
        start = heading.headingRange.start;
    }
    if (running_) {
        // Clocking in on the heading that is already clocked changes nothing, neither the text nor
        // the history.
        if (isRunning(path, start, session)) return u"Clock continues in " + inQuotes(running_->heading);
        // Read before clocking out: afterwards there is no running clock, and its line is no
        // longer open to be found.
        std::optional<ClockTask> interrupted = runningTask(session);
        std::u16string stopped = clockOut(session, false, now);
        // A clock still set means that clocking out failed, and the new one isn't started beside
        // it. If the old line had merely vanished, clockOut has dropped the clock and clocking in
        // goes on.
        if (running_) return stopped;
        setInterruptedTask(std::move(interrupted));
        std::optional<std::int64_t> moved;
        {
            // Clocking out may have added or removed text above the target, so its heading is
            // looked up again and the caret moves with it. With a heading at 200, a caret at 230
            // and the heading found at 212 afterwards, the offset becomes 242.
            const Modelled read = modelled(path, session, OrgSettings::defaults());
            if (read.model) moved = target.locate(*read.model);
        }
        if (!moved) return u"Can't find " + target.title + u" after clocking out.";
        offset += *moved - start;
        start = *moved;
    } else {
        setInterruptedTask(std::nullopt);
    }
    const CommandStep step = session.perform(*ClockCommands::clockIn(), path, offset, std::nullopt, {}, now);
    if (step.isFailed()) return step.failureMessage() ? *step.failureMessage() : u"Can't clock in here.";
    if (!step.isCommit()) return u"Can't clock in here.";
    std::optional<std::u16string> stamp;
    std::optional<ClockTask> task;
    {
        const Modelled read = modelled(path, session, OrgSettings::defaults());
        // The stamp is read back from the text and not formatted from `now`, because later
        // searches compare with exactly these characters.
        if (read.text) stamp = ClockCommands::runningStart(*read.text, start);
        if (stamp) task = ClockTask::at(start, *read.model, path);
    }
    if (!stamp) return u"The clock line wasn't found after clocking in.";
    // The running clock is set first, since saving, reading the clocked heading and the effort
    // alert all start from it. The watched heading taken here is what textChanged compares later
    // edits with.
    setRunning(Running{path, *stamp, target.title, now});
    if (task) push(*task, session);
    save();
    watched_ = clockedHeading(session);
    remindAtEffort(session, now);
    return u"Clock starts at [" + *stamp + u"]";
}

std::u16string ClockModel::clockIn(DocumentSession& session, Instant now) {
    const std::optional<std::u16string> path = session.path();
    if (!path || !session.isOpen(*path)) return u"No file is open.";
    return clockIn(session, *path, session.caret(*path).value_or(0), now);
}

void ClockModel::withdrawEffort() {
    // The new generation makes an alert that is still waiting for its turn or for permission
    // stale; the remove takes back one that was already added. Either alone would miss the other
    // case.
    ++effortGeneration_;
    if (notifications_) notifications_->remove({std::u16string(effortReminderID)});
}

std::u16string ClockModel::clockOut(DocumentSession& session, bool cancel, Instant now) {
    if (!running_) return u"No active clock";
    withdrawEffort();
    // A copy, because setRunning(nullopt) below destroys the original while the message still
    // needs its start and path.
    const Running clock = *running_;
    const CommandStep step =
        session.perform(*ClockCommands::clockOut(clock.start, cancel), clock.path, 0, std::nullopt, {}, now);
    if (step.isFailed()) {
        // If the line no longer exists there is nothing left to close, and the clock is forgotten.
        // After other failures it stays set, which clockIn uses to tell the two apart.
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
    // Whole minutes are reported and the rest is cut off: 3725 seconds count as 62 minutes.
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - clock.startedAt).count();
    std::u16string message = u"Clock stopped after " + ClockText::hoursMinutes(seconds / 60);
    // A closed clock's line still begins with the same text, so its absence shows that the command
    // removed the line instead of closing it.
    if (const auto after = ClockText::shared(clock.path, session);
        after && after->find(ClockText::clockLine(clock.start)) == std::u16string::npos) {
        message += u" => LINE REMOVED";
    }
    return message;
}

std::optional<std::u16string> ClockModel::clockedHeadingLine(DocumentSession& session) const {
    const auto line = runningLine(session);
    if (!line || line->at == std::u16string::npos) return std::nullopt;
    // Taken from the text without a parse, which keeps the test in textChanged cheap while the
    // user types.
    return ClockText::headingLineAbove(*line->text, line->at);
}

std::optional<std::pair<std::u16string, std::optional<std::u16string>>>
ClockModel::clockedHeading(DocumentSession& session) const {
    const auto line = clockedHeadingLine(session);
    if (!line) return std::nullopt;
    const std::optional<OrgSettings> settings = parsedSettings(running_->path, session, session.defaults());
    if (!settings) return std::nullopt;
    return std::pair{*line, ClockText::keywordOf(*line, settings->todoKeywordNames())};
}

std::optional<std::u16string> ClockModel::textChanged(const std::optional<std::u16string>& path,
                                                      DocumentSession& session, Instant now) {
    // The tests run from cheap to costly: path, preference, heading line, and the keywords last.
    // Typing that leaves the clocked heading's line alone ends before the settings are looked up.
    if (!running_ || !path || *path != running_->path) return std::nullopt;
    const std::optional<TextSet> clocksOut = OrgPreferences::clockOutWhenDone(defaults_);
    if (!clocksOut) return std::nullopt;
    const std::optional<std::u16string> line = clockedHeadingLine(session);
    if (!line) return std::nullopt;
    if (watched_ && watched_->first == *line) return std::nullopt;
    const std::optional<OrgSettings> settings = parsedSettings(*path, session, session.defaults());
    if (!settings) return std::nullopt;
    // The new heading is stored before anything is decided, so one change isn't judged twice. With
    // no earlier heading, as after loading a clock from the file, this call only records where
    // things stand.
    const auto previous =
        std::exchange(watched_, std::pair{*line, ClockText::keywordOf(*line, settings->todoKeywordNames())});
    if (!previous) return std::nullopt;
    const auto closes = [&](const std::optional<std::u16string>& keyword) {
        if (!keyword) return false;
        // An empty set stands for every done keyword of the file; otherwise only the listed ones
        // close the clock.
        return clocksOut->empty() ? settings->isDone(*keyword) : clocksOut->contains(*keyword);
    };
    if (closes(watched_->second) && !closes(previous->second)) return clockOut(session, false, now);
    return std::nullopt;
}

// --- The effort alert ---

std::optional<ClockModel::Effort> ClockModel::effort(DocumentSession& session, Instant now,
                                                     const CalendarContext& calendar) const {
    const auto line = runningLine(session);
    if (!line || line->at == std::u16string::npos) return std::nullopt;
    // Clock lines are elements, so the document's own model will do only if it was parsed alike in
    // full, not just in its headings.
    const Modelled read = modelled(running_->path, session, session.defaults(), Reads::all);
    if (!read.model) return std::nullopt;
    const DocumentModel& model = *read.model;
    const auto h = headingAt(model, static_cast<std::int64_t>(line->at));
    if (!h) return std::nullopt;
    const HeadingInfo& heading = model.headings[*h];
    const std::optional<std::u16string> value = lastProperty(heading, u"EFFORT");
    if (!value) return std::nullopt;
    const std::optional<double> minutes = ColumnView::minutes(*value);
    // Written as a negated comparison so that a value that isn't a number is turned away along
    // with zero and negative ones.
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
        // "auto" and any unknown mode arrive here: clocks count from the last repeat on, or
        // without a limit when there is no such property or it can't be read as a timestamp.
        if (const auto repeat = lastProperty(heading, u"LAST_REPEAT")) {
            if (const auto stamp = Timestamp::parse(*repeat)) from = at(stamp->start);
        }
    }
    std::int64_t clocked = 0;
    if (!none) {
        // Goes through the heading and those below it, up to the next heading of the same or a
        // higher level. After a heading of level 2, levels 3, 4, 2 add the first two and stop at
        // the last.
        for (std::size_t i = *h; i < model.headings.size(); ++i) {
            const HeadingInfo& item = model.headings[i];
            if (i != *h && item.level <= heading.level) break;
            for (const Clock& clock : item.clocks()) {
                // The running clock has no end and is left out here; remindAtEffort accounts for
                // it by counting from its start.
                if (!clock.end || !clock.minutes) continue;
                const std::optional<Instant> started = at(clock.start);
                // A clock is judged by its start alone: one that began before the limit is left
                // out whole, even if it ended after it.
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
    // With an effort of 60 minutes, 45 of them clocked before, and a start at 10:00, the alert is
    // due at 10:15. With 80 clocked it would be due at 9:40, which has passed, so the next line
    // moves it to one second from now.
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
    // Runs from the event loop, after the current call has returned. With `this` as context the
    // timer is dropped if the model goes first; the answer to authorize can still come later, so
    // `fresh` asks for the model's life before reading its fields, and is asked again once
    // permission is given.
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
    // The stamps are compared first, as plain text; samePath then lets two spellings of one file
    // count as the same.
    return running_ && running_->start == clock.start && ClockText::samePath(running_->path, clock.path);
}

std::vector<ClockModel::OpenClock> ClockModel::openClocks(DocumentSession& session,
                                                          const std::vector<std::u16string>& paths) const {
    return openClocks(session, candidates(session, paths));
}

std::vector<ClockModel::Candidate> ClockModel::candidates(DocumentSession& session,
                                                          const std::vector<std::u16string>& paths) const {
    std::vector<std::pair<std::u16string, std::u16string>> opened; // path, canonical
    for (const std::u16string& path : session.openPaths())
        opened.emplace_back(path, ClockText::canonical(path));
    std::vector<Candidate> out;
    std::set<std::u16string> seen;
    // Open documents come first, so that a file given under another spelling in `paths` is found
    // in `seen` and read from the document instead of from disk. Open documents whose names don't
    // end in .org are taken only if `paths` names them.
    for (const auto& [path, real] : opened) {
        if (path.ends_with(u".org") && seen.insert(real).second) out.push_back({path, real, true});
    }
    for (const std::u16string& path : paths) {
        std::u16string real = ClockText::canonical(path);
        if (seen.contains(real)) continue;
        // An Org file open under another spelling was taken above.
        bool open = false;
        for (const auto& [other, otherReal] : opened)
            open = open || other == path || otherReal == real;
        // Inserted before the next line moves `real` away; the other way round the set would
        // receive an emptied string.
        seen.insert(real);
        out.push_back({path, std::move(real), open});
    }
    return out;
}

namespace {

// The open clocks of a file that is not open, read from disk. Most files
// hold no running line: their bytes are looked at before any decoding. A
// file past the bound on an Org file (a sparse file of gigabytes) holds none
// the program could show, and is not read.
std::vector<ClockModel::OpenClock> closedClocks(FileSystem& files, const std::u16string& path,
                                                const CalendarContext& calendar) {
    std::optional<Bytes> bytes;
    try {
        bytes = files.readBounded(SessionPaths::fsPath(path), Bounds::orgFile);
    } catch (const std::exception&) {
        // A file that can't be read counts as one without open clocks, so a single failure doesn't
        // end the scan of the others.
        return {};
    }
    // This look at the raw bytes has to come before SourceText, which takes them over.
    if (!bytes || !ClockResolution::mayHoldOpenClocks(
                      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
        return {};
    const SourceText source(std::move(*bytes));
    if (!source.isValidUTF8) return {};
    Parsed parsed = parseText(source.text, OrgSettings::defaults());
    std::vector<ClockModel::OpenClock> out;
    for (const ClockResolution::OpenClock& line : ClockResolution::openClocks(parsed.tree)) {
        const std::optional<Instant> date = ClockResolution::date(line.start, calendar);
        if (!date) continue;
        const auto h = headingAt(parsed.model, line.offset);
        // A clock line above the first heading is still reported, with an empty title.
        out.push_back({path, line.start, *date, h ? parsed.model.headings[*h].title : u""});
    }
    return out;
}

} // namespace

ClockModel::ListedClocks ClockModel::listClosed(FileSystem& files, const std::vector<std::u16string>& paths,
                                                const CalendarContext& calendar) {
    // Uses its arguments and no field of the model, so the disk can be read apart from it and the
    // result handed to sync. A path that was read without finding a clock still gets an entry, and
    // a repeated path is read once.
    ListedClocks out;
    for (const std::u16string& path : paths) {
        if (out.contains(path)) continue;
        out.emplace(path, closedClocks(files, path, calendar));
    }
    return out;
}

std::vector<ClockModel::OpenClock> ClockModel::openClocks(DocumentSession& session,
                                                          const std::vector<Candidate>& candidates,
                                                          const ListedClocks* listed) const {
    std::vector<OpenClock> result;
    std::set<std::u16string> tracked;
    for (const Candidate& candidate : candidates) {
        const std::u16string& path = candidate.path;
        std::vector<ClockResolution::OpenClock> lines;
        std::shared_ptr<const DocumentModel> model;
        // Sets the model whenever it sets a line, as the tracker's branch below does too; the loop
        // over the lines dereferences the model on that ground.
        const auto read = [&](std::u16string_view text) {
            if (!ClockResolution::mayHoldOpenClocks(text)) return;
            Parsed parsed = parseText(text, OrgSettings::defaults());
            lines = ClockResolution::openClocks(parsed.tree);
            if (!lines.empty()) model = std::make_shared<const DocumentModel>(std::move(parsed.model));
        };
        bool open = false;
        if (candidate.open) {
            std::shared_ptr<const std::u16string> text;
            open = ClockText::withOpen(path, session, [&](const DocumentState& state) {
                // Its own parse reads the clock lines as a new one would, and
                // from one save to the next only the sections edited between.
                if (sameParse(state.defaults(), OrgSettings::defaults(), Reads::all)) {
                    tracked.insert(path);
                    lines = trackers_[path].update(state.content(), state.tree());
                    if (!lines.empty()) model = state.sharedModel();
                    return;
                }
                // Otherwise the text is parsed as a new file would be, but
                // only when it may hold a running line: to tell, only the
                // sections edited since the last look are read again.
                tracked.insert(path);
                if (filters_[path].update(state.content(), state.tree())) text = state.sharedText();
            });
            // Parsed after withOpen has returned, from the shared text and with default settings,
            // so the stamps and headings agree with those of closed files.
            if (text) read(*text);
        }
        // `open` is what withOpen answered, not what the candidate claimed: a document closed in
        // the meantime is read as a file.
        if (!open) {
            // When a list is given it stands for the disk: a path missing from it adds nothing and
            // isn't read here.
            if (listed) {
                if (const auto found = listed->find(path); found != listed->end())
                    result.insert(result.end(), found->second.begin(), found->second.end());
            } else {
                std::vector<OpenClock> closed = closedClocks(session.fileSystem(), path, calendar_);
                result.insert(result.end(), std::make_move_iterator(closed.begin()),
                              std::make_move_iterator(closed.end()));
            }
            continue;
        }
        for (const ClockResolution::OpenClock& line : lines) {
            const std::optional<Instant> date = ClockResolution::date(line.start, calendar_);
            if (!date) continue;
            const auto h = headingAt(*model, line.offset);
            result.push_back(OpenClock{path, line.start, *date, h ? model->headings[*h].title : u""});
        }
    }
    // A closed document's tree goes with its trackers.
    std::erase_if(trackers_, [&](const auto& entry) { return !tracked.contains(entry.first); });
    std::erase_if(filters_, [&](const auto& entry) { return !tracked.contains(entry.first); });
    return result;
}

// First of three steps: this copies out the text and tree of open documents that have no tracker
// or filter yet, prime() works on those copies without the model or the session, and adopt()
// brings the result back.
std::vector<ClockModel::ToPrime> ClockModel::toPrime(DocumentSession& session) const {
    std::vector<ToPrime> out;
    for (const Candidate& candidate : candidates(session, {})) {
        if (!candidate.open || trackers_.contains(candidate.path) || filters_.contains(candidate.path)) continue;
        ClockText::withOpen(candidate.path, session, [&](const DocumentState& state) {
            out.push_back({candidate.path, state.content(), state.tree(),
                           sameParse(state.defaults(), OrgSettings::defaults(), Reads::all)});
        });
    }
    return out;
}

ClockModel::Primed ClockModel::prime(const std::vector<ToPrime>& documents) {
    Primed primed;
    for (const ToPrime& document : documents) {
        // The same choice as in openClocks, so that each document's result lands in the map the
        // scan will look in. What update() answers is dropped; the state it leaves behind is what
        // counts.
        if (document.defaultParse)
            primed.trackers[document.path].update(document.text, document.tree);
        else
            primed.filters[document.path].update(document.text, document.tree);
    }
    return primed;
}

void ClockModel::adopt(Primed primed) {
    // A scan made meanwhile knows the document as well; one no longer open
    // is let go at the next scan.
    for (auto& [path, tracker] : primed.trackers)
        if (!filters_.contains(path)) trackers_.try_emplace(path, std::move(tracker));
    for (auto& [path, filter] : primed.filters)
        if (!trackers_.contains(path)) filters_.try_emplace(path, std::move(filter));
}

std::optional<std::u16string> ClockModel::sync(DocumentSession& session,
                                               const std::vector<std::u16string>& paths) {
    return sync(session, paths, nullptr);
}

std::optional<std::u16string> ClockModel::sync(DocumentSession& session,
                                               const std::vector<std::u16string>& paths,
                                               const ListedClocks& closed) {
    return sync(session, paths, &closed);
}

std::optional<std::u16string> ClockModel::sync(DocumentSession& session,
                                               const std::vector<std::u16string>& paths,
                                               const ListedClocks* closed) {
    // While clocks are being resolved a scan would see half-finished changes as clocks started or
    // stopped elsewhere.
    if (isResolving_) return std::nullopt;
    const std::vector<Candidate> scan = candidates(session, paths);
    const std::vector<OpenClock> listed = openClocks(session, scan, closed);
    std::vector<const OpenClock*> fresh;
    for (const OpenClock& clock : listed) {
        // The zero character can't occur in a path, so no two pairs of path and stamp run together
        // into the same key.
        if (!seenOpen_.contains(clock.path + u'\0' + clock.start)) fresh.push_back(&clock);
    }
    // Marked even while another clock runs: a line first seen then isn't adopted later, when that
    // clock has stopped. Only lines new to a scan can become the running clock.
    for (const OpenClock& clock : listed)
        seenOpen_.insert(clock.path + u'\0' + clock.start);
    if (!running_) {
        if (fresh.empty()) return std::nullopt;
        const OpenClock* latest = fresh.front();
        for (const OpenClock* clock : fresh) {
            // The latest start wins, and of equal ones the first listed stays. With starts at
            // 9:00, 9:40 and 9:20 the one of 9:40 is adopted.
            if (clock->startedAt > latest->startedAt) latest = clock;
        }
        const OpenClock adopted = *latest;
        setRunning(Running{adopted.path, adopted.start, adopted.heading, adopted.startedAt});
        if (const auto line = runningLine(session); line && line->at != std::u16string::npos) {
            std::optional<ClockTask> task;
            if (const Modelled read = modelled(adopted.path, session, OrgSettings::defaults()); read.model)
                task = ClockTask::at(static_cast<std::int64_t>(line->at), *read.model, adopted.path);
            if (task) push(*task, session);
        }
        save();
        watched_ = clockedHeading(session);
        return u"Clock running in " + inQuotes(adopted.heading) + u" since [" + adopted.start + u"]";
    }
    // Every listed path has its real path among the candidates.
    const std::u16string runningReal = ClockText::canonical(running_->path);
    // A running clock missing from the list means something only if its file was looked at;
    // otherwise it is left alone.
    const bool scanned =
        std::any_of(scan.begin(), scan.end(), [&](const Candidate& c) { return c.real == runningReal; }) ||
        std::any_of(session.openPaths().begin(), session.openPaths().end(),
                    [this](const std::u16string& p) { return ClockText::samePath(p, running_->path); });
    if (!scanned) return std::nullopt;
    if (std::any_of(listed.begin(), listed.end(), [this](const OpenClock& c) { return isActive(c); })) {
        return std::nullopt;
    }
    // A file that can't be read at the moment doesn't show that the line is gone, so the clock
    // stays.
    if (!ClockText::shared(running_->path, session)) return std::nullopt;
    // Copied before setRunning clears the clock it comes from.
    const std::u16string heading = running_->heading;
    withdrawEffort();
    setRunning(std::nullopt);
    watched_.reset();
    save();
    return u"The clock in " + inQuotes(heading) + u" was stopped elsewhere";
}

void ClockModel::entryMoved(const std::u16string& from, const std::u16string& to, DocumentSession& session) {
    if (!running_ || !ClockText::samePath(running_->path, from)) return;
    // The line is the clock's only while it left the old file and stands
    // open in the new one.
    const auto left = ClockText::shared(running_->path, session);
    if (!left || ClockText::findRunning(*left, running_->start) != std::u16string::npos) return;
    const auto arrived = ClockText::shared(to, session);
    if (!arrived || ClockText::findRunning(*arrived, running_->start) == std::u16string::npos) return;
    // Only the path changes. The start stamp and time go along, so the elapsed time runs on and
    // the line is found by the same text.
    Running moved = *running_;
    moved.path = to;
    setRunning(std::move(moved));
    // Seen where it is now, so that a later scan takes it for the same clock.
    seenOpen_.insert(to + u'\0' + running_->start);
    // The task's place changed with it: the history names the new file.
    if (const auto line = runningLine(session); line && line->at != std::u16string::npos) {
        if (const Modelled read = modelled(to, session, OrgSettings::defaults()); read.model) {
            if (auto task = ClockTask::at(static_cast<std::int64_t>(line->at), *read.model, to))
                push(*task, session);
        }
    }
    save();
    watched_ = clockedHeading(session);
}

std::vector<std::u16string> ClockModel::apply(const ClockResolution::Plan& plan, const OpenClock& clock,
                                              DocumentSession& session, const Now& now) {
    std::vector<std::u16string> messages;
    // Settled once, before the steps, because they change the running clock that isActive compares
    // with.
    const bool active = isActive(clock);
    std::optional<ClockTask> task;
    // The task is noted while the line is still open: a step that closes or cancels it would leave
    // nothing to find the heading by.
    if (const auto where = lineLocation(clock.path, clock.start, session)) {
        if (const Modelled read = modelled(clock.path, session, OrgSettings::defaults()); read.model)
            task = ClockTask::at(where->offset, *read.model, clock.path);
    }
    // For a clock that isn't the running one: edits its line and reports, but leaves the running
    // clock, the history and the saved file alone.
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
            // Looked up anew, since a step before this one may have moved the heading. Steps that
            // clock in or out must carry a time, which is dereferenced without a test.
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
            // Resuming leaves the clock's own line as it stands and takes it over as the running
            // one, with its old start. A clock running until now is closed first, since there is
            // room for one.
            if (running_) messages.push_back(clockOut(session, false, now()));
            setRunning(Running{clock.path, clock.start, clock.heading, clock.startedAt});
            if (task) push(*task, session);
            save();
            watched_ = clockedHeading(session);
            remindAtEffort(session, now());
            messages.push_back(u"Clock starts at [" + clock.start + u"]");
            break;
        }
        }
    }
    // The flag tells a plan that clears the leftover, with an empty value, from one that doesn't
    // touch it.
    if (plan.setsLeftover) setLeftover(plan.leftover);
    return messages;
}

// --- Idle time ---

std::optional<Instant> ClockModel::idleSince(Instant backgrounded, Instant now,
                                             const std::optional<Running>& running,
                                             std::int64_t idleMinutes) {
    if (idleMinutes <= 0 || !running) return std::nullopt;
    // Time before the clock started isn't idle time of the clock. Started at 9:00, in the
    // background from 9:30 and back at 9:45 with a limit of 10 minutes gives 9:30; had it started
    // at 9:40, only 5 minutes would count and the answer is none. Exactly 10 minutes isn't enough
    // either.
    const Instant since = std::max(running->startedAt, backgrounded);
    if (now - since > std::chrono::minutes(idleMinutes)) return since;
    return std::nullopt;
}

std::optional<Instant> ClockModel::cameBack(Instant now, std::int64_t idleMinutes) {
    // Taking the mark also clears it, so one absence is answered once, and coming back without
    // having left gives nothing.
    const std::optional<Instant> away = std::exchange(awayAt_, std::nullopt);
    if (!away) return std::nullopt;
    return idleSince(*away, now, running_, idleMinutes);
}

std::optional<Instant> ClockModel::idleCheck(std::optional<double> idleSeconds, std::int64_t idleMinutes,
                                             Instant now) const {
    if (idleMinutes <= 0 || !running_ || isResolving_ || !idleSeconds) return std::nullopt;
    // With a limit of 15 minutes, 900 seconds isn't yet idle; 900.5 is, and the answer lies 900500
    // ms before `now`. Negating the comparison turns away a value that isn't a number as well,
    // before it reaches the rounding.
    if (!(*idleSeconds > static_cast<double>(idleMinutes) * 60.0)) return std::nullopt;
    return now - std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(*idleSeconds * 1000.0)));
}

} // namespace quivane
