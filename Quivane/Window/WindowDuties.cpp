#include "Quivane/Window/WindowDuties.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <shared_mutex>
#include <utility>

#include <sys/stat.h>

#include <QLoggingCategory>
#include <QMetaObject>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Clock/ClockMenuModel.h"
#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Reminders/ReminderScheduler.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Session/HeldModels.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/WidgetFiles/WidgetData.h"
#include "OrgApp/Widgets/HabitSnapshot.h"
#include "OrgApp/Widgets/WidgetAgenda.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"
#include "Quivane/Agenda/AgendaView.h"
#include "Quivane/Shared/WindowSettings.h"

Q_LOGGING_CATEGORY(dutiesLog, "quivane.window.duties", QtInfoMsg)

namespace quivane {

namespace fs = std::filesystem;

namespace {

class NoReloads final : public WidgetReloader {
  public:
    void reloadTimelines(std::u16string_view) override {}
    void reloadAllTimelines() override {}
};

// Ms before a pass reads anything, a large file open or not: a pass over a
// big document reads its sections a part at a time and stops at the next
// key, looks for a setup file only in the sections changed since the last
// pass, and waits for a save of it to end.
constexpr std::int64_t debounce = 2000;
// Ms before the end of the wait that a pass over a large open document
// begins: its reading and its rows take most of a second, and fill the end
// of the wait instead of following it. What it made is handed to the
// scheduler, the tray and the widget files only once the wait has ended.
// Begun after the autosave a second after the change has ended (a third of
// a second for a 200 MB file), which it would otherwise wait for, and no
// earlier: a key in the last second of the wait meets the reading and the
// document's model it holds, and begun 0.7 s ahead, with the key typed 1.3 s
// after the last, the letters' 95th percentile more than doubled. Begun 0.4 s
// ahead, the pass ended a tenth of a second after the wait.
constexpr std::int64_t readAhead = 600;
constexpr std::int64_t halfMinute = 30 * 1000; // how often the hour is looked at
constexpr std::int64_t halfMinutesAnHour = 120;
constexpr auto anHour = std::chrono::hours(1);
// A week of more lines than this (a few megabytes) is let go once its rows
// are made; a smaller one stays with the agenda, so that a pass over
// unchanged files sees the same results and makes nothing again.
constexpr std::size_t keptWeekLines = 4096;
// A file of this many UTF-16 units or more takes its save a second or more
// and its agenda pass hundreds of megabytes.
constexpr std::size_t bigWriteUnits = std::size_t{16} << 20;
// An open document of this many UTF-16 units or more is read a part at a
// time by the passes: its whole agenda source, tens of megabytes already
// for a file of a few, would otherwise sit beside its text, tree and model
// while the week is made. Smaller files are read whole, which is quicker.
constexpr std::size_t partsFromUnits = std::size_t{4} << 20;

// Lets go of the agenda's results when they are a big file's week.
void releaseBigResults(AgendaModel& agenda) {
    std::size_t lines = 0;
    for (const AgendaDay& d : agenda.days())
        lines += d.items.size();
    if (lines > keptWeekLines) agenda.releaseResults();
}

} // namespace

std::shared_ptr<WidgetReloader> WidgetReloader::watchedFolder() {
    return std::make_shared<NoReloads>();
}

fs::path WindowDuties::widgetsFolder() {
    return WidgetData::folder();
}
fs::path WindowDuties::agendaFile(const fs::path& folder) {
    return folder / "agenda.json";
}
fs::path WindowDuties::habitsFile(const fs::path& folder) {
    return folder / std::string(HabitSnapshot::name);
}

WindowDuties::WindowDuties(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {
    if (!sources_.now) {
        sources_.now = [] {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
        };
    }
    if (!sources_.reloader) sources_.reloader = WidgetReloader::watchedFolder();
    // Every input that can change what a pass computes looks at the key again.
    if (sources_.workspace) {
        connect(sources_.workspace, &WorkspaceModel::filesChanged, this, &WindowDuties::check);
        connect(sources_.workspace, &WorkspaceModel::changedFileChanged, this, &WindowDuties::check);
    }
    if (sources_.session) {
        connect(sources_.session, &DocumentSession::textEdited, this, &WindowDuties::textEdited);
        connect(sources_.session, &DocumentSession::panesChanged, this, &WindowDuties::followPanes);
        connect(sources_.session, &DocumentSession::writeTakenIn, this, &WindowDuties::writeTakenIn);
        followPanes();
    }
    if (sources_.settings) {
        // Settings are written in bursts; the key is read once on the next turn.
        std::weak_ptr<bool> alive = alive_;
        settingsToken_ = sources_.settings->observe([this, alive](const std::string&) {
            QMetaObject::invokeMethod(
                this,
                [this, alive] {
                    if (alive.lock()) check();
                },
                Qt::QueuedConnection);
        });
    }
}

WindowDuties::~WindowDuties() {
    *alive_ = false;
    if (settingsToken_ && sources_.settings) sources_.settings->unobserve(*settingsToken_);
}

Instant WindowDuties::now() const {
    return sources_.now();
}

Instant WindowDuties::passNow() const {
    return std::max(now(), due_);
}

void WindowDuties::followPanes() {
    for (const std::shared_ptr<EditorPane>& pane : sources_.session->panes()) {
        connect(pane.get(), &EditorPane::editVersionChanged, this, &WindowDuties::edited,
                Qt::UniqueConnection);
    }
    // What the passes keep of a document's tree goes when it closes.
    if (agendaSources_) {
        std::set<std::u16string> open;
        sources_.session->readOpenDocuments(
            [&open](const std::u16string& path, const DocumentState&) { open.insert(path); });
        agendaSources_->forgetClosed(open);
    }
}

void WindowDuties::edited() {
    // The outline's news of edits heard as they were made.
    if (std::exchange(editsHeard_, false)) return;
    ++edits_;
    check();
}

// Heard at the edit itself, the wait counts from it rather than from the
// panes' news of it, which follows the outline of a big file a few tenths
// of a second later. Only the edits are new: the rest of the key is looked
// at by its own news, and nothing more is done between keys.
void WindowDuties::textEdited() {
    if (!started_) return;
    editsHeard_ = true;
    key_.edits = ++edits_;
    restart();
}

WindowDuties::Key WindowDuties::currentKey() const {
    Key key;
    if (const SettingsStore* store = sources_.settings) {
        key.enabled = WindowSettings::boolean(*store, "reminders");
        key.lead = WindowSettings::integer(*store, "reminderLead");
        key.subfolders = OrgPreferences::agendaSubfolders(*store);
    }
    if (sources_.hidden) key.hidden = sources_.hidden();
    if (WorkspaceModel* workspace = sources_.workspace) {
        key.files = static_cast<std::int64_t>(workspace->files().size());
        if (const auto& changed = workspace->changedFile()) key.changed = changed->version;
    }
    key.edits = edits_;
    key.hour = hour_;
    if (sources_.theme) key.theme = sources_.theme();
    return key;
}

void WindowDuties::start() {
    if (started_) return;
    started_ = true;
    hourBegan_ = now();
    halfMinutes_ = 0;
    const std::uint64_t ticking = ++ticking_;
    sources_.timers->after(halfMinute, [this, alive = std::weak_ptr<bool>(alive_), ticking] {
        if (alive.lock()) tick(ticking);
    });
    key_ = currentKey();
    menuBarItem_ = sources_.settings && WindowSettings::boolean(*sources_.settings, "menuBarItem");
    restart();
}

void WindowDuties::stop() {
    started_ = false;
    ++generation_;
    ++ticking_;
    dropWaiting();
}

void WindowDuties::check() {
    if (!started_) return;
    // Turning the tray clock on fills its rows of today at once.
    const bool menuBarItem = sources_.settings && WindowSettings::boolean(*sources_.settings, "menuBarItem");
    if (menuBarItem && !menuBarItem_) updateWidgets(generation_, [] {});
    menuBarItem_ = menuBarItem;
    Key key = currentKey();
    if (key == key_) return;
    if (announcesNothingNew(key)) {
        key_.changed = key.changed;
        return;
    }
    key_ = std::move(key);
    restart();
}

// The watcher announces the program's own saves as well: the temporary
// items a save writes beside a file are no one's agenda, and an open
// document is read from its buffer, its file only as another file's setup
// file, which a pass that has not begun reading reads as it now is. Left
// to restart the wait, each autosave would hold the pass back two seconds
// more.
//
// A pass that has begun reading took in an open document's file as it then
// stood: the announcement of a save that ended before, which the index's
// rework after a big file's save holds back for seconds, is news of bytes
// the pass has read; only a file changed since the reading began is news.
bool WindowDuties::announcesNothingNew(const Key& key) const {
    Key others = key;
    others.changed = key_.changed;
    const auto& changed = sources_.workspace ? sources_.workspace->changedFile() : std::nullopt;
    if (!(others == key_) || !changed) return false;
    if (CoordinatedFileSystem::isReplacementItem(fs::path(changed->path).filename().string())) return true;
    if (!sources_.session || !sources_.session->isOpen(utf8ToUtf16(changed->path))) return false;
    if (readBegan_ != generation_) return true;
    const auto read = readStamps_.find(changed->path);
    return read != readStamps_.end() && read->second && read->second == stampOf(changed->path);
}

std::optional<WindowDuties::Stamp> WindowDuties::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Stamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                 std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                 std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

void WindowDuties::beganReading(std::uint64_t generation) {
    if (readBegan_ == generation) return;
    readBegan_ = generation;
    readDuringSave_ = sources_.session && sources_.session->isWriting();
    stampOpenDocuments();
}

// The open documents' files as the pass's reading finds them; a few stats,
// for as many documents as are open.
void WindowDuties::stampOpenDocuments() {
    readStamps_.clear();
    if (!sources_.session) return;
    sources_.session->readOpenDocuments([this](const std::u16string& path, const DocumentState&) {
        const std::string file = OrgPaths::lexicallyStandard(utf16ToUtf8(path));
        readStamps_[file] = stampOf(file);
    });
}

bool WindowDuties::openDocumentIsSetupFile() const {
    if (!agendaSources_ || !sources_.session) return false;
    std::set<std::u16string> open;
    sources_.session->readOpenDocuments([&open](const std::u16string& path, const DocumentState&) {
        open.insert(OrgPaths::lexicallyStandard(path));
    });
    std::shared_lock lock(agendaSources_->entriesLock);
    for (const auto& [file, entry] : agendaSources_->entries)
        for (const auto& [setup, facts] : entry.setupFiles)
            if (open.count(OrgPaths::lexicallyStandard(setup))) return true;
    return false;
}

void WindowDuties::tick(std::uint64_t ticking) {
    if (!started_ || ticking != ticking_) return;
    // An hour of the continuous clock, or of the wall clock after a suspend.
    ++halfMinutes_;
    const Instant wall = now();
    if (halfMinutes_ >= halfMinutesAnHour || wall - hourBegan_ >= anHour) {
        ++hour_;
        halfMinutes_ = 0;
        hourBegan_ = wall;
        check();
    }
    sources_.timers->after(halfMinute, [this, alive = std::weak_ptr<bool>(alive_), ticking] {
        if (alive.lock()) tick(ticking);
    });
}

void WindowDuties::restart() {
    const std::uint64_t generation = ++generation_;
    changed_ = std::chrono::steady_clock::now();
    const auto changed = changed_;
    // The pass computes as one begun when the wait ends would.
    due_ = now() + std::chrono::milliseconds(debounce);
    const bool ahead = openOfAtLeast(sources_.readsAheadFrom);
    readAfter_ = ahead ? debounce - readAhead : debounce;
    wait_ = std::make_shared<PassWait>(PassWait{generation, ahead, false});
    dropWaiting();
    sources_.timers->after(debounce, [this, alive = std::weak_ptr<bool>(alive_), wait = wait_] {
        if (!alive.lock() || !live(wait->generation)) return;
        wait->ended = true;
        // In the order they began waiting; a step may start another pass.
        std::vector<std::function<void()>> steps = std::exchange(waiting_, {});
        for (std::function<void()>& step : steps)
            step();
    });
    // What the passes begun before are gathering is for nobody now: a big
    // file read in parts stops, rather than make its week beside the
    // autosave that follows the edit.
    if (reminderAgenda_) reminderAgenda_->outdate();
    if (widgetAgenda_) widgetAgenda_->outdate();
    updateReminders(generation, [this, generation, changed, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock() || !live(generation)) return;
        whenModelsFree(generation, [this, generation, changed, alive] {
            updateWidgets(generation, [this, alive, changed] {
                if (!alive.lock()) return;
                signpostCurrent(changed);
                // Until the next pass, nothing here reads the open documents' sources.
                if (agendaSources_) agendaSources_->releaseOpen();
                Q_EMIT passFinished();
            });
        });
    });
}

void WindowDuties::whenDue(const std::shared_ptr<const PassWait>& wait, std::function<void()> next) {
    if (!wait || !wait->ahead || wait->ended) {
        next();
        return;
    }
    // Outdated before its wait ended, what it made reaches nobody. The steps
    // waiting are all the live pass's: a new pass lets them go.
    if (!live(wait->generation))
        AgendaModel::freeElsewhere(std::make_shared<std::function<void()>>(std::move(next)));
    else
        waiting_.push_back(std::move(next));
}

void WindowDuties::dropWaiting() {
    if (waiting_.empty()) return;
    // The steps hold what their pass made, a big file's rows and snapshot:
    // freed off the main thread, in the middle of the typing that outdated it.
    AgendaModel::freeElsewhere(
        std::make_shared<std::vector<std::function<void()>>>(std::exchange(waiting_, {})));
}

void WindowDuties::whenModelsFree(std::uint64_t generation, std::function<void()> next) {
    // An earlier pass's widget agenda still computing holds its sources: a
    // gathering now could not bring a large document's source up from
    // them, and would read a second whole one beside them.
    const bool computing = widgetAgenda_ && widgetAgenda_->isComputing();
    // The pass reads an open document from its buffer, not from the file a
    // save is writing, and goes ahead beside the save: waiting for a big
    // file's save, a second or more on a busy machine, made the pass that
    // much later. Only a file whose setup file is the open document reads
    // its file, and waits for the save to leave it whole and current.
    const bool bigSave = sources_.session && sources_.session->isWriting(sources_.savesWaitedFrom) &&
                         openDocumentIsSetupFile();
    if (!computing && !bigSave && (!sources_.session || !modelsHeldElsewhere(*sources_.session))) {
        next();
        return;
    }
    auto held = std::make_shared<std::function<void()>>(std::move(next));
    if (bigSave) afterBigSave_.push_back({generation, held});
    sources_.timers->after(heldModelRetry, [this, alive = std::weak_ptr<bool>(alive_), generation, held] {
        if (alive.lock() && live(generation) && *held)
            whenModelsFree(generation, std::exchange(*held, nullptr));
    });
}

void WindowDuties::writeTakenIn() {
    // No edit has come since the reading began (it would have begun
    // another pass), so what the save wrote is the text the pass read.
    if (readDuringSave_ && readBegan_ == generation_) {
        readDuringSave_ = sources_.session && sources_.session->isWriting();
        stampOpenDocuments();
    }
    for (HeldStep& step : std::exchange(afterBigSave_, {})) {
        if (live(step.generation) && *step.next)
            whenModelsFree(step.generation, std::exchange(*step.next, nullptr));
    }
}

bool WindowDuties::largeFileOpen() const {
    return openOfAtLeast(bigWriteUnits);
}

bool WindowDuties::openOfAtLeast(std::size_t units) const {
    bool large = false;
    if (sources_.session)
        sources_.session->readOpenDocuments(
            [&large, units](const std::u16string&, const DocumentState& state) {
                large = large || state.size() >= units;
            });
    return large;
}

std::shared_ptr<AgendaSourceCache> WindowDuties::agendaSourceCache() {
    if (!agendaSources_)
        agendaSources_ =
            sources_.agendaSources ? sources_.agendaSources : std::make_shared<AgendaSourceCache>();
    return agendaSources_;
}

AgendaModel& WindowDuties::reminderAgenda() {
    if (!reminderAgenda_) {
        reminderAgenda_ = std::make_unique<AgendaModel>(*sources_.workspace, agendaSourceCache(),
                                                        sources_.executor, sources_.settings);
        // A pass lets the open documents' sources go when it ends: a big
        // file's is read a part at a time rather than whole beside its tree.
        reminderAgenda_->setReadsInParts(partsFromUnits);
    }
    return *reminderAgenda_;
}

AgendaModel& WindowDuties::widgetAgenda() {
    if (!widgetAgenda_) {
        widgetAgenda_ = std::make_unique<AgendaModel>(*sources_.workspace, agendaSourceCache(),
                                                      sources_.executor, sources_.settings);
        widgetAgenda_->setReadsInParts(partsFromUnits);
    }
    return *widgetAgenda_;
}

namespace {

// The widgets' agenda: a week from today, read with the user's agenda
// settings, never with the log of clocked and closed items.
void setUpWidgetAgenda(AgendaModel& agenda, SettingsStore* store, std::set<std::u16string> hidden) {
    agenda.setMode(AgendaMode::agenda(7, 0));
    agenda.setStartOnWeekday(std::nullopt);
    agenda.setHiddenFolders(std::move(hidden));
    if (!store) return;
    agenda.setIncludeSubfolders(OrgPreferences::agendaSubfolders(*store));
    agenda.setExcludeArchives(OrgPreferences::agendaExcludeArchives(*store));
    agenda.setAgendaFiles(OrgPreferences::agendaFiles(*store));
    AgendaOptions options = OrgPreferences::agendaOptions(agenda.options(), *store);
    // The widgets never show the log of clocked and closed items.
    options.logMode = false;
    agenda.setOptions(std::move(options));
    const std::shared_ptr<const CalendarEvents> events = CalendarAccess::events();
    agenda.setCalendarEvents(
        OrgPreferences::calendarEvents(*store) && events && events->isAuthorized() ? events : nullptr);
    agenda.setCalendarNames(OrgPreferences::calendarEventCalendars(*store));
    agenda.setReminderLists(OrgPreferences::agendaReminders(*store) ? CalendarAccess::reminders() : nullptr);
    agenda.setReminderListNames(OrgPreferences::agendaReminderLists(*store));
}

} // namespace

void WindowDuties::updateReminders(std::uint64_t generation, std::function<void()> done) {
    const std::shared_ptr<ReminderScheduler> scheduler = sources_.scheduler;
    std::weak_ptr<bool> alive = alive_;
    // Without reminders the widget pass still waits for the edits to pause:
    // run on every key, its agenda of a big file would stall the typing.
    const auto afterTheWait = [this, alive, generation](std::function<void()> next) {
        sources_.timers->after(readAfter_, [this, alive, generation, next = std::move(next)] {
            if (alive.lock() && live(generation)) next();
        });
    };
    if (!scheduler) {
        afterTheWait(std::move(done));
        return;
    }
    if (!key_.enabled) {
        // Off clears at once, without the wait.
        ++counts_.clears;
        scheduler->clear([afterTheWait, done = std::move(done)]() mutable { afterTheWait(std::move(done)); });
        return;
    }
    sources_.timers->after(readAfter_, [this, alive, generation, scheduler,
                                        done = std::move(done)]() mutable {
        if (!alive.lock() || !live(generation) || !sources_.workspace || sources_.workspace->files().empty())
            return;
        whenModelsFree(generation, [this, alive, generation, scheduler, done = std::move(done)]() mutable {
            if (!sources_.workspace || sources_.workspace->files().empty()) return;
            AgendaModel& agenda = reminderAgenda();
            beganReading(generation);
            if (sources_.settings) {
                agenda.setIncludeSubfolders(OrgPreferences::agendaSubfolders(*sources_.settings));
                agenda.setExcludeArchives(OrgPreferences::agendaExcludeArchives(*sources_.settings));
            }
            // The widgets' pass follows on the same versions of the documents:
            // a big one the reminders read in parts is read for its week as
            // well, once rather than twice.
            std::shared_ptr<const std::vector<Agenda::DaysWanted>> ahead;
            SettingsStore* store = sources_.settings;
            if (sources_.folder || (store && WindowSettings::boolean(*store, "menuBarItem"))) {
                AgendaModel& widgets = widgetAgenda();
                setUpWidgetAgenda(widgets, store,
                                  sources_.hidden ? sources_.hidden() : std::set<std::u16string>{});
                ahead = widgets.partsWantedAt(passNow(), CalendarContext::systemZone());
            }
            agenda.reminders(
                openTexts(), passNow(), CalendarContext::systemZone(), 7, key_.lead,
                [this, alive, generation, scheduler, wait = wait_,
                 done = std::move(done)](std::vector<Reminder> wanted) {
                    if (!alive.lock()) return;
                    if (!live(generation)) {
                        // As for an outdated widget pass: a large file's source goes.
                        if (agendaSources_ && largeFileOpen()) agendaSources_->releaseOpen();
                        return;
                    }
                    whenDue(wait, [this, alive, generation, scheduler, wanted = std::move(wanted),
                                   done = std::move(done)]() mutable {
                        if (!alive.lock() || !live(generation)) return;
                        ++counts_.reconciles;
                        scheduler->reconcile(std::move(wanted), done);
                    });
                },
                std::move(ahead));
        });
    });
}

namespace {

// What a widget pass makes off the main thread.
struct WidgetsMade {
    std::shared_ptr<const AgendaSnapshot> agenda;
    std::vector<AgendaSnapshot::Row> today;
    std::size_t moreToday = 0;
    std::shared_ptr<const HabitSnapshot> habits;
    // agenda.json made ready to be put in place once the wait has ended;
    // none when making it ready failed, and the write at that moment tries.
    std::optional<AgendaSnapshot::Prepared> prepared;
    bool outdated = false;
};

} // namespace

void WindowDuties::updateWidgets(std::uint64_t generation, std::function<void()> done) {
    if (!live(generation) || !sources_.workspace || sources_.workspace->files().empty()) return;
    SettingsStore* store = sources_.settings;
    const bool menuBarItem = store && WindowSettings::boolean(*store, "menuBarItem");
    if (!sources_.folder && !menuBarItem) {
        // The reminders' gathering was the pass's last.
        if (agendaSources_) agendaSources_->releaseOpen();
        signpostCurrent(changed_);
        return;
    }
    beganReading(generation);
    AgendaModel& agenda = widgetAgenda();
    setUpWidgetAgenda(agenda, store, sources_.hidden ? sources_.hidden() : std::set<std::u16string>{});
    ++counts_.widgetPasses;
    std::weak_ptr<bool> alive = alive_;
    agenda.refresh(
        openTexts(), passNow(), CalendarContext::systemZone(),
        [this, alive, generation, wait = wait_, done = std::move(done)] {
            if (!alive.lock()) return;
            widgetAgendaRefreshed(generation, wait, done);
        },
        [this, alive, generation] { return alive.lock() && live(generation); });
}

// The widgets' agenda is refreshed: an outdated pass lets its sources go;
// else the rows and snapshots are made from what it published, unless they
// are those of the last pass.
void WindowDuties::widgetAgendaRefreshed(std::uint64_t generation,
                                         const std::shared_ptr<const PassWait>& wait,
                                         const std::function<void()>& done) {
    AgendaModel& agenda = widgetAgenda();
    if (!live(generation)) {
        // A later pass follows: it brings the open documents' sources
        // up from the cache's, which nothing else may hold then, and
        // makes its own rows. A large file's source is not kept
        // through the typing that outdated this pass, which the
        // next pass waits for to stop.
        agenda.releaseSources();
        releaseBigResults(agenda);
        if (agendaSources_ && largeFileOpen()) agendaSources_->releaseOpen();
        return;
    }
    WidgetInputs inputs{agenda.resultsVersion(),
                        agenda.publishedSources(),
                        {},
                        agenda.today(),
                        sources_.theme ? sources_.theme() : ThemeSpec::defaults(),
                        agenda.calendar()};
    for (const AgendaSourceCache::Source& s : *inputs.sources)
        inputs.serials.push_back(s->serial);
    // The pass holds the sources and results it reads; the model
    // need not keep an older version of a big file's source beside
    // the newest, nor a big file's week beside the next refresh's.
    std::shared_ptr<const AgendaModel::Results> results = agenda.results();
    agenda.releaseSources();
    releaseBigResults(agenda);
    // Nothing later in the pass reads the cache: the open documents'
    // sources go now, with the worker's hold below, rather than
    // stay through the building and writing of the files.
    if (agendaSources_) agendaSources_->releaseOpen();
    // The worker reads the sources for the habits only; the inputs
    // kept for the next pass's comparison name them by serial.
    std::shared_ptr<const AgendaModel::Sources> read = std::exchange(inputs.sources, nullptr);
    // The same results, sources, day and theme as the last pass make the
    // same rows and files: nothing is built, written or reloaded.
    if (lastWidgets_ && lastWidgets_->same(inputs)) {
        AgendaModel::freeElsewhere(std::move(read));
        AgendaModel::freeElsewhere(std::move(results));
        whenDue(wait, done);
        return;
    }
    makeWidgets(wait, agenda, std::move(inputs), std::move(read), std::move(results), done);
}

// The rows, the snapshots and the habits are built off the main thread,
// from the published results and sources the worker keeps alive; back on
// the main thread they go to the menu and into the widgets' files.
void WindowDuties::makeWidgets(const std::shared_ptr<const PassWait>& wait, AgendaModel& agenda,
                               WidgetInputs inputs, std::shared_ptr<const AgendaModel::Sources> read,
                               std::shared_ptr<const AgendaModel::Results> results,
                               const std::function<void()>& done) {
    std::weak_ptr<bool> alive = alive_;
    auto made = std::make_shared<WidgetsMade>();
    const bool files = sources_.folder.has_value();
    const std::optional<fs::path> agendaAt =
        files ? std::optional(agendaFile(*sources_.folder)) : std::nullopt;
    const Instant generated = passNow();
    // An edit while the rows are made makes them for nobody: a big
    // file's week and rows then go before the save that follows it.
    std::shared_ptr<const std::atomic<bool>> outdated = agenda.outdatedFlag();
    sources_.executor->run(
        [made, inputs, read = std::move(read), results = std::move(results), files, agendaAt, generated,
         outdated]() mutable {
            // The habits first, so that the sources are freed before
            // the rows are made, and the rows before the files are
            // encoded: a big file's sources, rows and snapshot are
            // tens of megabytes each, never needed at once.
            if (files)
                made->habits = std::make_shared<HabitSnapshot>(
                    HabitSnapshot::make(AgendaModel::habitEntries(*read), inputs.theme));
            read.reset();
            // The rows are made and handed to the snapshot a day at a time,
            // and the week goes before the files are encoded.
            WidgetAgenda week = WidgetAgenda::make(
                std::move(results), inputs.today, inputs.theme, inputs.calendar,
                files ? std::optional(generated) : std::nullopt, ClockMenuModel::rowLimit, outdated.get());
            made->outdated = week.outdated;
            made->today = std::move(week.today);
            made->moreToday = week.moreToday;
            made->agenda = std::move(week.snapshot);
            // The comparison with the file, the encoding and the writing,
            // all but the rename that shows the file, go before the wait
            // has ended rather than after it.
            if (agendaAt && made->agenda && !made->outdated) {
                try {
                    made->prepared = made->agenda->prepare(*agendaAt);
                    // Only a file found holding these days needs them again.
                    // A big week's snapshot is freed beside the hand-over
                    // rather than before it: its hundreds of thousands of
                    // rows took tens of milliseconds of what is left of the
                    // wait.
                    if (made->prepared->replacement) AgendaModel::freeElsewhere(std::move(made->agenda));
                } catch (const fs::filesystem_error& error) {
                    qCDebug(dutiesLog) << "agenda.json not made ready:" << error.what();
                }
            }
        },
        [this, alive, made, inputs, files, done, wait] {
            if (!alive.lock()) return;
            // The pass the edit began makes the rows and files instead.
            if (made->outdated) return;
            // The tray and the files get what a pass begun ahead made once
            // the wait has ended. The step alone holds what was made, so
            // that a step let go frees it (a big file's snapshot, its bytes
            // made ready) where it is let go, off the main thread.
            whenDue(wait, [this, alive, made = std::make_shared<WidgetsMade>(std::move(*made)), inputs, files,
                           done] {
                if (!alive.lock()) return;
                if (made->today != menuToday_ || made->moreToday != menuTodayMore_) {
                    menuToday_ = std::move(made->today);
                    menuTodayMore_ = made->moreToday;
                    Q_EMIT menuTodayChanged();
                }
                if (!files) {
                    keepWidgets(inputs);
                    done();
                    return;
                }
                // From here the pass runs to its end, even when a newer one started.
                writeFiles(made->habits, made->agenda, std::move(made->prepared),
                           [this, alive, inputs, done] {
                               if (!alive.lock()) return;
                               // A file that could not be written is tried again by the next pass.
                               if (writeFailed_)
                                   keepWidgets(std::nullopt);
                               else
                                   keepWidgets(inputs);
                               done();
                           });
            });
        });
}

// The inputs of the last pass hold the agenda sources of every file it read:
// hundreds of thousands of small blocks for a large workspace. They are let
// go on a worker, not in the middle of the main thread's next event.
void WindowDuties::keepWidgets(std::optional<WidgetInputs> inputs) {
    // Freed with the previous inputs, off the main thread.
    std::shared_ptr<const AgendaModel::Sources> read;
    if (inputs) read = std::exchange(inputs->sources, nullptr);
    auto previous =
        std::make_shared<std::optional<WidgetInputs>>(std::exchange(lastWidgets_, std::move(inputs)));
    if (!*previous && !read) return;
    sources_.executor->run(
        [previous, read = std::move(read)]() mutable {
            previous->reset();
            read.reset();
        },
        [] {});
}

// From the change a pass began with to its end: how long the reminders and
// the widgets lag behind the last key.
void WindowDuties::signpostCurrent(std::chrono::steady_clock::time_point changed) const {
    if (!Perf::signposting()) return;
    Perf::signpost("duties.current", std::chrono::steady_clock::now() - changed,
                   largeFileOpen() ? "large" : "");
}

AgendaModel::Open WindowDuties::openTexts() const {
    if (!sources_.session) return {};
    return AgendaModel::openDocuments(*sources_.session);
}

bool WindowDuties::WidgetInputs::same(const WidgetInputs& other) const {
    if (results != other.results || today != other.today || calendar.zoneID() != other.calendar.zoneID())
        return false;
    if (serials != other.serials) return false;
    return theme == other.theme;
}

void WindowDuties::writeFiles(std::shared_ptr<const HabitSnapshot> habits,
                              std::shared_ptr<const AgendaSnapshot> agenda,
                              std::optional<AgendaSnapshot::Prepared> prepared, std::function<void()> done) {
    if (writing_) {
        // One write at a time; the newest waiting one replaces an older.
        if (queued_ && queued_->done) queued_->done();
        // A replaced one's bytes made ready are a big file removed, and
        // its snapshot tens of megabytes: both go off the main thread.
        if (queued_) {
            if (queued_->prepared) AgendaModel::freeElsewhere(std::move(queued_->prepared->replacement));
            AgendaModel::freeElsewhere(std::move(queued_->agenda));
        }
        queued_ = QueuedWrite{std::move(habits), std::move(agenda), std::move(prepared), std::move(done)};
        return;
    }
    writing_ = true;
    struct Written {
        bool habits = false;
        bool agenda = false;
        bool failed = false;
    };
    auto written = std::make_shared<Written>();
    const fs::path folder = *sources_.folder;
    // The version a replacement made ready puts aside is let go only once
    // the pass has ended: its blocks are freed then, off the main thread.
    std::shared_ptr<const void> replaced = prepared ? prepared->replacement : nullptr;
    // Comparing with the files and encoding them is the costly part: it
    // runs off the main thread, which only hears what was written.
    sources_.executor->run(
        [written, folder, habits, agenda, prepared = std::move(prepared)] {
            try {
                written->habits = habits->write(habitsFile(folder));
            } catch (const fs::filesystem_error& error) {
                qCDebug(dutiesLog) << "habits.json not written:" << error.what();
                written->failed = true;
            }
            try {
                written->agenda = prepared ? AgendaSnapshot::finish(*prepared, agenda.get())
                                           : agenda->write(agendaFile(folder));
            } catch (const fs::filesystem_error& error) {
                qCDebug(dutiesLog) << "agenda.json not written:" << error.what();
                written->failed = true;
            }
        },
        [this, alive = std::weak_ptr<bool>(alive_), written, replaced = std::move(replaced),
         done = std::move(done)]() mutable {
            if (!alive.lock()) {
                AgendaModel::freeElsewhere(std::move(replaced));
                return;
            }
            writing_ = false;
            writeFailed_ = written->failed;
            if (written->habits) {
                ++counts_.habitWrites;
                sources_.reloader->reloadTimelines(habitsKind);
            }
            if (written->agenda) {
                ++counts_.agendaWrites;
                sources_.reloader->reloadAllTimelines();
            }
            if (done) done();
            AgendaModel::freeElsewhere(std::move(replaced));
            if (queued_) {
                QueuedWrite next = std::move(*queued_);
                queued_.reset();
                writeFiles(std::move(next.habits), std::move(next.agenda), std::move(next.prepared),
                           std::move(next.done));
            }
        });
}

} // namespace quivane
