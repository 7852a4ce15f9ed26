#pragma once

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Agenda/AgendaSnapshot.h"
#include "OrgApp/Shell/ShellClock.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

struct HabitSnapshot;
class BackgroundExecutor;
class DocumentSession;
class ReminderScheduler;
class SettingsStore;
class WorkspaceModel;

// Asks the desktop to draw the widgets again after their data changed.
class WidgetReloader {
  public:
    virtual ~WidgetReloader() = default;
    // After habits.json was written: the widgets of one kind.
    virtual void reloadTimelines(std::u16string_view kind) = 0;
    // After agenda.json was written: every widget.
    virtual void reloadAllTimelines() = 0;
    // The widgets program watches its folder and reads what changed, so on
    // this system nothing needs to be sent.
    static std::shared_ptr<WidgetReloader> watchedFolder();
};

// The main window's timed work: the reminder notifications of the agenda's
// timed entries, and the two widget files (agenda.json, habits.json) with
// the rows of today for the tray's menu. A pass runs when the window shows
// and whenever one of its inputs changes (the reminder settings, the hidden
// folders, the workspace's files, a file changed on disk, unsaved edits, the
// theme, the hour); it starts with a 2 s wait and a new change cancels the
// pass in progress, so a burst of edits costs one pass after it ends. The
// wait counts from the edit itself, heard from the session as it is made;
// the panes' news of it, which comes with the outline, a few tenths of a
// second later for a big file, changes nothing more.
// Nothing reaches the scheduler, the tray or the files before the wait has
// ended; with a document of tens of megabytes open, whose week takes most
// of a second to read and make rows of, the pass begins its reading and
// its rows 0.6 s before that, or as soon after as the autosave of a large
// file then writing has ended, computing for the moment the wait ends, and
// hands them over then. agenda.json (whose long days list only what the
// widgets may show) is compared, encoded and written beside its file
// before the wait ends, and only renamed over it then; the version it replaces stays
// linked beside it until the pass has ended, so that the rename frees no
// blocks of it at that moment. A watcher's announcement of an
// open document's file that a pass begun found as it is (its own save,
// announced late) does not begin the pass again.
//
// Timers do not run while the machine sleeps, so besides counting the hour
// on the continuous clock the wall clock is compared every half minute:
// after a suspend the next pass runs within a minute. Main thread only.
class WindowDuties : public QObject {
    Q_OBJECT
  public:
    struct Sources {
        WorkspaceModel* workspace = nullptr;
        DocumentSession* session = nullptr;
        SettingsStore* settings = nullptr;
        // The folders hidden from the agenda; none: no folder is hidden.
        std::function<std::set<std::u16string>()> hidden;
        std::function<ThemeSpec()> theme;
        // None when the desktop offers no notification service.
        std::shared_ptr<ReminderScheduler> scheduler;
        std::shared_ptr<WidgetReloader> reloader = WidgetReloader::watchedFolder();
        std::shared_ptr<BackgroundExecutor> executor;
        // The agenda sources shared with the program's other agendas; none: a cache of its own.
        std::shared_ptr<AgendaSourceCache> agendaSources;
        // The continuous clock the waits run on, and the wall clock.
        std::shared_ptr<ShellClock> timers = ShellClock::eventLoop();
        std::function<Instant()> now;
        // Where agenda.json and habits.json go; none: no files, only the tray's rows.
        std::optional<std::filesystem::path> folder = widgetsFolder();
        // An open document of this many UTF-16 units or more begins the
        // pass ahead of the end of its wait.
        std::size_t readsAheadFrom = std::size_t{16} << 20;
        // A save of an open document of this many units or more is let end
        // before a pass reads.
        std::size_t savesWaitedFrom = std::size_t{16} << 20;
    };
    // What the pass reads; a change restarts it.
    struct Key {
        bool enabled = true;
        std::int64_t lead = 0;
        bool subfolders = false;
        std::set<std::u16string> hidden;
        std::int64_t files = 0;
        std::optional<std::int64_t> changed;
        std::int64_t edits = 0;
        std::int64_t hour = 0;
        ThemeSpec theme;
        bool operator==(const Key&) const = default;
    };
    // What the passes did, for tests and the benchmark.
    struct Counts {
        std::int64_t reconciles = 0;
        std::int64_t clears = 0;
        std::int64_t widgetPasses = 0; // reached the agenda refresh
        std::int64_t agendaWrites = 0;
        std::int64_t habitWrites = 0;
    };

    explicit WindowDuties(Sources sources, QObject* parent = nullptr);
    ~WindowDuties() override;

    // The window shows: the first pass and the clocks start. `stop` cancels
    // the pass in progress and the clocks.
    void start();
    void stop();
    // Looks at the inputs again; a changed key restarts the pass.
    void check();

    const Key& key() const { return key_; }
    std::int64_t hour() const { return hour_; }
    const Counts& counts() const { return counts_; }
    // The open rows the tray's menu lists of today's overdue rows, then
    // today's rows, from the last pass; and how many open rows follow them.
    // Thousands of rows would be compared, copied and freed on the main
    // thread after every save for the dozen the menu shows.
    const std::vector<AgendaSnapshot::Row>& menuToday() const { return menuToday_; }
    std::size_t menuTodayMore() const { return menuTodayMore_; }

    // "Widgets" in the data folder, the one the widgets program reads, and
    // the two files in it.
    static std::filesystem::path widgetsFolder();
    static std::filesystem::path agendaFile(const std::filesystem::path& folder);
    static std::filesystem::path habitsFile(const std::filesystem::path& folder);
    static constexpr std::u16string_view habitsKind = u"dulvo.quivane.habits";

    // The two halves of a pass; `done` runs when the half ended, unless it
    // was cancelled. A pass is numbered by its generation.
    void updateReminders(std::uint64_t generation, std::function<void()> done);
    void updateWidgets(std::uint64_t generation, std::function<void()> done);
    std::uint64_t generation() const { return generation_; }

  Q_SIGNALS:
    void menuTodayChanged();
    // A pass of the reminders and widgets ran to its end.
    void passFinished();

  private:
    Key currentKey() const;
    bool announcesNothingNew(const Key& key) const;
    void restart();
    void tick(std::uint64_t ticking);
    void followPanes();
    // `prepared`, when there is one, is `agenda` made ready for its file:
    // only put in place here.
    void writeFiles(std::shared_ptr<const HabitSnapshot> habits, std::shared_ptr<const AgendaSnapshot> agenda,
                    std::optional<AgendaSnapshot::Prepared> prepared, std::function<void()> done);
    void edited();
    void textEdited();
    // Edits were heard as they were made since the panes' last news of one.
    bool editsHeard_ = false;
    bool live(std::uint64_t generation) const { return started_ && generation == generation_; }
    AgendaModel::Open openTexts() const;
    // Runs `next` once no reader on another thread holds an older model of
    // an open document, the widgets' agenda of an earlier pass has ended
    // and no save of a large file is writing: a pass that took the
    // documents' parses meanwhile would make a large file's document copy
    // its model whole, read the agenda source of a large file whole a
    // second time, or hold that source beside the save's bytes. Held back
    // by a large file's save, it looks again as soon as that save has been
    // taken in rather than at the next look a quarter of a second on: the
    // autosave of a file of hundreds of megabytes ends about when a pass
    // begun ahead of its wait would begin reading, and the time lost there
    // came out of what the pass has left before its wait ends.
    void whenModelsFree(std::uint64_t generation, std::function<void()> next);
    struct HeldStep {
        std::uint64_t generation = 0;
        // Emptied by whichever runs it first: the save's end or the next look.
        std::shared_ptr<std::function<void()>> next;
    };
    // The steps held back by a large file's save, and the session's news
    // that a save has been taken in.
    std::vector<HeldStep> afterBigSave_;
    void writeTakenIn();
    // Whether an open document is large enough that an outdated pass lets
    // its source go at once.
    bool largeFileOpen() const;
    bool openOfAtLeast(std::size_t units) const;
    std::shared_ptr<AgendaSourceCache> agendaSourceCache();
    AgendaModel& reminderAgenda();
    AgendaModel& widgetAgenda();
    Instant now() const;
    // The wall-clock time a pass computes for: the end of its wait, when it
    // began ahead of it.
    Instant passNow() const;
    // Runs `next` once the wait of its pass has ended (at once
    // for a pass that did not begin ahead of it); the steps left waiting,
    // and those of a pass outdated before its wait ended, are let go.
    struct PassWait {
        std::uint64_t generation = 0;
        bool ahead = false; // it began before the end of its wait
        bool ended = false; // the wait has ended
    };
    void whenDue(const std::shared_ptr<const PassWait>& wait, std::function<void()> next);
    void dropWaiting();

    Sources sources_;
    Key key_;
    bool started_ = false;
    bool menuBarItem_ = false;
    std::uint64_t generation_ = 0;
    // The pass that began reading last, by its generation, and the open
    // documents' files (by their standard paths) as it began: a file found
    // so again when the watcher announces it was read as it is now.
    std::uint64_t readBegan_ = 0;
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0; // ns
        std::int64_t changed = 0;  // ns
        bool operator==(const Stamp&) const = default;
    };
    std::map<std::string, std::optional<Stamp>> readStamps_;
    // A save was writing an open document when the pass began reading: the
    // text it writes is the one the pass read from the buffer, so its file
    // as the save leaves it counts as read.
    bool readDuringSave_ = false;
    static std::optional<Stamp> stampOf(const std::string& path);
    void beganReading(std::uint64_t generation);
    void stampOpenDocuments();
    // Whether a file the cache read last names an open document as its
    // setup file: read from disk, it is read as a save leaves it.
    bool openDocumentIsSetupFile() const;
    // The live pass's wait: when it ends (wall clock), how long after the
    // change its reading begins (ms), and the steps that wait for its end.
    Instant due_{};
    std::int64_t readAfter_ = 2000;
    std::shared_ptr<PassWait> wait_;
    std::vector<std::function<void()>> waiting_;
    // When the inputs last changed (a key, a file, a setting): a pass that
    // reads them ends current that long after, which the signpost file gets.
    std::chrono::steady_clock::time_point changed_ = std::chrono::steady_clock::now();
    void signpostCurrent(std::chrono::steady_clock::time_point changed) const;
    std::int64_t hour_ = 0;
    std::int64_t edits_ = 0;
    // The continuous half-minutes counted towards the next hour, and the
    // wall-clock time that hour began.
    std::int64_t halfMinutes_ = 0;
    Instant hourBegan_{};
    std::uint64_t ticking_ = 0;
    // The reminders' and the widgets' agendas read the same files: one
    // cache holds each file's parsed source once for both.
    std::shared_ptr<AgendaSourceCache> agendaSources_;
    std::unique_ptr<AgendaModel> reminderAgenda_;
    std::unique_ptr<AgendaModel> widgetAgenda_;
    std::vector<AgendaSnapshot::Row> menuToday_;
    std::size_t menuTodayMore_ = 0;
    // What the last widget pass that ran to its end was built from. The
    // sources are held only while the pass runs; after it, their serials
    // tell whether a later pass reads the same ones.
    struct WidgetInputs {
        // The published results the pass read, by version: the pass lets
        // go of them once its rows are made.
        std::uint64_t results = 0;
        std::shared_ptr<const AgendaModel::Sources> sources;
        std::vector<std::uint64_t> serials;
        std::int64_t today = 0;
        ThemeSpec theme;
        CalendarContext calendar = CalendarContext::utc();
        bool same(const WidgetInputs& other) const;
    };
    std::optional<WidgetInputs> lastWidgets_;
    // Replaces lastWidgets_, freeing the old inputs off the main thread.
    void keepWidgets(std::optional<WidgetInputs> inputs);
    // The steps of updateWidgets after the widgets' agenda is refreshed.
    void widgetAgendaRefreshed(std::uint64_t generation, const std::shared_ptr<const PassWait>& wait,
                               const std::function<void()>& done);
    void makeWidgets(const std::shared_ptr<const PassWait>& wait, AgendaModel& agenda, WidgetInputs inputs,
                     std::shared_ptr<const AgendaModel::Sources> read,
                     std::shared_ptr<const AgendaModel::Results> results, const std::function<void()>& done);
    bool writing_ = false;
    bool writeFailed_ = false; // the last write of a file threw
    struct QueuedWrite {
        std::shared_ptr<const HabitSnapshot> habits;
        std::shared_ptr<const AgendaSnapshot> agenda;
        std::optional<AgendaSnapshot::Prepared> prepared;
        std::function<void()> done;
    };
    std::optional<QueuedWrite> queued_;
    Counts counts_;
    std::optional<std::int64_t> settingsToken_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
