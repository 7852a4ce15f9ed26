#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrgApp/Agenda/AgendaViews.h"
#include "OrgApp/Calendar/CalendarEvents.h"
#include "OrgApp/Calendar/ReminderLists.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaFilter.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Board.h"
#include "OrgCore/Agenda/Reminders.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgPresentation/Agenda/AgendaRows.h"

namespace quivane {

class DocumentSession;
class DocumentState;
class SettingsStore;
class ShellSession;
class WorkspaceModel;

// One habit of the habit snapshot.
struct HabitSnapshotEntry {
    std::u16string title;
    std::u16string path;
    std::int64_t offset = 0;
    Habit habit;
    bool operator==(const HabitSnapshotEntry&) const = default;
};

// Parsed agenda sources kept between gatherings: a closed file is not read
// again while its modification time and size stay, an open document's text
// is compared with the text its source was made from. Main thread only,
// but for the closed files' entries, which a gathering's worker looks up
// under `entriesLock` (the main thread, their only writer, writes them
// under it too).
// A file that names setup files keeps the facts of each setup file its scan
// looked for (found or not), and is read again only when one of them or the
// file itself changed. An open document that names one is scanned again
// every time, since the setup file may have changed. The program keeps one cache for the window
// duties' agenda (reminders and widgets), the sidebar agenda and the agenda
// window, so those passes share their sources.
struct AgendaSourceCache {
    struct FileFacts {
        std::optional<std::pair<std::int64_t, std::int64_t>> mtime; // seconds, nanoseconds
        std::int64_t size = -1;
        bool operator==(const FileFacts&) const = default;
    };
    // Sources are shared, so that reusing one copies nothing on the main thread.
    using Source = std::shared_ptr<const AgendaSource>;
    // The default settings sources were parsed under, shared by the entries
    // of one value so that checking them is mostly a pointer comparison.
    using Settings = std::shared_ptr<const OrgSettings>;
    // The setup files a scan looked for, by path, as they were before it read them.
    using SetupFacts = std::vector<std::pair<std::u16string, FileFacts>>;
    struct DiskEntry {
        FileFacts facts;
        Settings defaults;
        bool blocking = false;
        Source source;
        SetupFacts setupFiles;
        // The workspace's watch turn before the facts were taken, and the
        // device of a file a watch of its folder sees every change of (see
        // WatchedChanges): while the watcher reports no change since, the
        // file is not looked at again.
        std::uint64_t lookedAt = 0;
        std::optional<std::uint64_t> device;
    };
    struct OpenEntry {
        Settings defaults;
        bool blocking = false;
        Source source;
    };
    // Looked up by hash: a gathering looks up every agenda file's entry,
    // and tens of thousands of paths that share a folder cost more to
    // compare in a tree than to hash.
    std::unordered_map<std::u16string, DiskEntry> entries;
    std::shared_mutex entriesLock;
    std::map<std::u16string, OpenEntry> open;
    // Of each open document read from its tree, the last version found to
    // name no setup file: the next reading of it looks only at the sections
    // changed since. Its older nodes stay only while the document is open.
    std::map<std::u16string, GreenNodePtr> setupless;
    // How many texts gatherings through this cache have parsed, and how
    // many open documents' sources were read from their own parse instead.
    std::int64_t parses = 0;
    std::int64_t fromTrees = 0;
    // How many of those read from a tree were brought up from the source of
    // an older version, reading only the sections that changed.
    std::int64_t followed = 0;
    // How many closed files gatherings did not look at, the workspace's
    // watcher having reported no change of them since they were.
    std::int64_t unlooked = 0;
    // How many open documents were read in parts, their sources not kept.
    std::int64_t readInParts = 0;
    // The settings of the last gathering.
    Settings lastDefaults;
    // How many open documents' lines a gathering took from another's reading.
    std::int64_t takenAhead = 0;

    // An open document read in parts by one gathering for the views of the
    // next as well (the reminders' for the widgets', which follow them on
    // the same version): one reading of a file of hundreds of megabytes
    // instead of two. The next gathering of the document takes them, when it
    // reads the same version, under the same settings, for the same views;
    // any other lets them go.
    struct Ahead {
        GreenNodePtr green; // the version read
        Settings defaults;
        std::shared_ptr<const OrgSettings> parsedWith;
        bool blocking = false;
        std::vector<Agenda::DaysWanted> wanted;
        Source source;
        std::vector<std::vector<std::vector<AgendaItem>>> lines; // per wanted, per day
    };
    std::map<std::u16string, std::shared_ptr<Ahead>> ahead;

    // The memos of the agenda's lines (Agenda::Memo) that the models over
    // this cache share, one per options value, the last used first: a
    // source's lines of a day depend only on its scan, the day, today and the
    // options, so the agenda window opened after the widgets' pass finds the
    // days the two show already made. A few are kept; a model holds the one
    // it last used, so that no more memos are alive than models, as when each
    // had its own.
    std::shared_ptr<Agenda::Memo> memoFor(const AgendaOptions& options);
    std::vector<std::pair<AgendaOptions, std::shared_ptr<Agenda::Memo>>> memos;

    // Lets go of the open documents' sources, freed off the main thread, for
    // an owner whose gatherings have ended: a source read from a document's
    // tree holds that version's nodes, and a document closed or edited since
    // would otherwise stay whole in memory until the next gathering. The
    // next one reads them again from the documents' current parse.
    void releaseOpen();
    // Lets go of what is kept of the documents that are not open now.
    void forgetClosed(const std::set<std::u16string>& openPaths);
    void forget(const std::u16string& path);
};

// The agenda behind every agenda display. Owners set its inputs and call
// refresh; reading files, parsing and the engine's work run on the
// executor's threads, and only the refresh started last publishes its days,
// list, blocks, events and today. Main thread only.
class AgendaModel {
  public:
    enum class Field {
        days,
        list,
        blocks,
        mode,
        start,
        span,
        startOffset,
        startOnWeekday,
        includeSubfolders,
        excludeArchives,
        hiddenFolders,
        agendaFiles,
        options,
        viewSettings,
        isComputing,
        events,
        calendarEvents,
        calendarNames,
        reminderLists,
        reminderListNames,
        today,
        prepared,
    };
    // An open document as a refresh reads it: a text as an immutable shared
    // value, or the document's own parse (its tree, its model and the
    // settings it was parsed with), so that handing it over copies nothing
    // on the main thread. A parse holds no text, so the document goes on
    // editing its text in place; its source is read from that parse instead
    // of parsing the text again, and is made again only for a new tree.
    struct OpenText {
        OpenText(std::shared_ptr<const std::u16string> shared) : text(std::move(shared)) {}
        OpenText(std::u16string value) : text(std::make_shared<const std::u16string>(std::move(value))) {}
        OpenText(const char16_t* value) : OpenText(std::u16string(value)) {}
        explicit OpenText(const DocumentState& document);
        std::shared_ptr<const std::u16string> text;
        std::optional<OrgTree> tree;
        std::shared_ptr<const DocumentModel> model;
        std::shared_ptr<const OrgSettings> parsedWith;
    };
    // The open documents of a session, each by its parse.
    static std::map<std::u16string, OpenText> openDocuments(const DocumentSession& session);
    static std::map<std::u16string, OpenText> openDocuments(const ShellSession& session);
    using Open = std::map<std::u16string, OpenText>;
    // What one refresh published, as one shared value that readers on other
    // threads can keep while later refreshes publish.
    struct Results {
        std::vector<AgendaDay> days;
        std::vector<AgendaItem> list;
        std::vector<AgendaBlockResult> blocks;
        std::vector<AgendaEvent> events;
    };
    using Sources = std::vector<AgendaSourceCache::Source>;
    // What one display makes of a computation's results for itself (its
    // sections and rows), made on the computation's worker and published
    // with them: a publication then hands the main thread a finished value,
    // and what it replaces is freed off the main thread.
    struct Prepared {
        virtual ~Prepared() = default;
    };
    // Runs on a worker thread: it reads its arguments and what it holds by
    // value, nothing else. Rows it keeps may point into the shared results.
    using Prepare = std::function<std::shared_ptr<const Prepared>(
        const std::shared_ptr<const Results>& results, std::int64_t today, const CalendarContext& calendar)>;
    // Open texts as the documents' own immutable snapshots.
    using SharedOpen = std::map<std::u16string, std::shared_ptr<const std::u16string>>;

    // Without a store the settings table's fallbacks stand in for the user's.
    AgendaModel(WorkspaceModel& workspace, std::shared_ptr<AgendaSourceCache> cache,
                std::shared_ptr<BackgroundExecutor> executor, const SettingsStore* store = nullptr);
    ~AgendaModel();
    AgendaModel(const AgendaModel&) = delete;
    AgendaModel& operator=(const AgendaModel&) = delete;

    // Told after a property took a different value (references on every assignment).
    std::function<void(Field)> changed;

    // Results.
    const std::vector<AgendaDay>& days() const { return results_->days; }
    const std::vector<AgendaItem>& list() const { return results_->list; }
    const std::vector<AgendaBlockResult>& blocks() const { return results_->blocks; }
    const std::vector<AgendaEvent>& events() const { return results_->events; }
    bool isComputing() const { return isComputing_; }
    std::int64_t today() const { return today_; }
    const CalendarContext& calendar() const { return calendar_; }
    std::int64_t generation() const { return generation_; }
    const std::shared_ptr<AgendaSourceCache>& cache() const { return cache_; }
    const std::shared_ptr<const Results>& results() const { return results_; }
    // Changes whenever other results are published, and when they are let go.
    std::uint64_t resultsVersion() const { return resultsVersion_; }
    // Lets go of the published results, freed off the main thread, for an
    // owner that has taken what it reads of them: a big file's week is
    // hundreds of megabytes, otherwise held through every pause and beside
    // the next refresh's. Until the next refresh publishes, the results are
    // empty.
    void releaseResults();
    // The sources the last published refresh computed from, in their order.
    const std::shared_ptr<const Sources>& publishedSources() const { return publishedSources_; }
    // Lets go of them, freed off the main thread, for an owner that has
    // taken what it reads of them: a big file's source is tens of megabytes,
    // otherwise held beside the newer one of the next refresh.
    void releaseSources();
    // A display that reads only the results keeps no sources: the cache
    // holds the newest of each file, and an older one held here would sit
    // beside it through the next refresh.
    void setKeepsSources(bool keeps) { keepsSources_ = keeps; }
    // Open documents of at least `units` UTF-16 units are read a part of
    // about `partUnits` at a time (AgendaSource::inParts) by the reminders
    // and by refreshes that show only days (without skip conditions), when
    // no source of their version is at hand and their blocked entries are
    // not looked for: the lines of the days shown are made as the parts are
    // read, and neither a whole source nor a part is kept. For an owner
    // that refreshes seldom and lets the cache's open sources go after
    // each pass, where a big file's source would otherwise be read whole
    // beside the document's text, tree and model. Never, by default.
    void setReadsInParts(std::optional<std::size_t> units, std::size_t partUnits = std::size_t{1} << 20) {
        partsFrom_ = units;
        partUnits_ = partUnits;
    }
    // The refreshes and reminders begun so far are for nobody: a document
    // being read in parts for them stops at its next part, and they end
    // without computing (a refresh publishes nothing and calls `done`; the
    // reminders do not call back). For an owner whose pass an edit has
    // outdated: a big file's week is hundreds of megabytes, otherwise made
    // to the end beside whatever runs by then, the autosave after the edit.
    void outdate();
    // The flag the next outdate() sets, for work an owner does with what
    // the model publishes now: it ends the same way once that is old.
    std::shared_ptr<const std::atomic<bool>> outdatedFlag() const { return stop_; }

    // The day groups a display reads after each publication (its
    // showAllDates and filter): refreshes make them on their worker, so
    // that `groups(showAllDates, filter)` then costs nothing. None: not made.
    void setPreparedGroups(std::optional<std::pair<bool, AgendaFilter>> wanted) {
        preparedGroups_ = std::move(wanted);
    }

    // Taken by the refreshes started after it is set; none makes nothing.
    // `inputs` names what the preparation reads besides the results (the
    // display's mode and header, say): a publication whose results and
    // inputs are both as before keeps the prepared value it has, so the
    // display is not redrawn after every pause in the typing.
    void setPrepare(Prepare prepare, std::size_t inputs = 0) {
        prepare_ = std::move(prepare);
        prepareInputs_ = inputs;
    }
    // The value the last publication prepared; none before the first.
    const std::shared_ptr<const Prepared>& prepared() const { return prepared_; }

    // What a display makes of the day groups a refresh makes on its worker
    // (setPreparedGroups), made there right after them, so that a week of
    // tens of thousands of rows reaches the main thread as a finished value.
    // It runs on a worker thread and reads the groups and what it holds.
    // The groups are shared so that what it makes may point into their rows
    // and keep them, rather than copy every row.
    using SharedGroups = std::shared_ptr<const std::vector<AgendaDayGroup>>;
    using PrepareDays = std::function<std::shared_ptr<const Prepared>(const SharedGroups& groups)>;
    void setPrepareDays(PrepareDays prepare) { prepareDays_ = std::move(prepare); }
    // The value made with the day groups `groups(showAllDates, filter)`
    // answers now; none when those were made on the main thread or without
    // a preparation.
    std::shared_ptr<const Prepared> preparedDays() const {
        return groupsMemo_ && groupsMemo_->first.published == published_ ? groupsMade_ : nullptr;
    }

    // Lets go of a value on the main thread: when this is its last hold it
    // is freed on a thread of its own, since freeing a big agenda's blocks
    // takes longer than a key may wait.
    static void freeElsewhere(std::shared_ptr<const void> value);

    // Inputs.
    const AgendaMode& mode() const { return mode_; }
    void setMode(AgendaMode mode) { assign(mode_, std::move(mode), Field::mode); }
    std::optional<std::int64_t> start() const { return start_; }
    void setStart(std::optional<std::int64_t> start) { assign(start_, start, Field::start); }
    std::int64_t span() const { return span_; }
    void setSpan(std::int64_t span) { assign(span_, span, Field::span); }
    std::int64_t startOffset() const { return startOffset_; }
    void setStartOffset(std::int64_t offset) { assign(startOffset_, offset, Field::startOffset); }
    std::optional<int> startOnWeekday() const { return startOnWeekday_; }
    void setStartOnWeekday(std::optional<int> weekday) {
        assign(startOnWeekday_, weekday, Field::startOnWeekday);
    }
    bool includeSubfolders() const { return includeSubfolders_; }
    void setIncludeSubfolders(bool on) { assign(includeSubfolders_, on, Field::includeSubfolders); }
    bool excludeArchives() const { return excludeArchives_; }
    void setExcludeArchives(bool on) { assign(excludeArchives_, on, Field::excludeArchives); }
    const std::set<std::u16string>& hiddenFolders() const { return hiddenFolders_; }
    void setHiddenFolders(std::set<std::u16string> folders) {
        assign(hiddenFolders_, std::move(folders), Field::hiddenFolders);
    }
    const std::vector<std::u16string>& agendaFiles() const { return agendaFiles_; }
    void setAgendaFiles(std::vector<std::u16string> files) {
        assign(agendaFiles_, std::move(files), Field::agendaFiles);
    }
    const AgendaOptions& options() const { return options_; }
    void setOptions(AgendaOptions options) { assign(options_, std::move(options), Field::options); }
    const AgendaViewSettingsMap& viewSettings() const { return viewSettings_; }
    void setViewSettings(AgendaViewSettingsMap settings) {
        assign(viewSettings_, std::move(settings), Field::viewSettings);
    }
    const std::shared_ptr<const CalendarEvents>& calendarEvents() const { return calendarEvents_; }
    void setCalendarEvents(std::shared_ptr<const CalendarEvents> events) {
        calendarEvents_ = std::move(events);
        notify(Field::calendarEvents);
    }
    const std::vector<std::u16string>& calendarNames() const { return calendarNames_; }
    void setCalendarNames(std::vector<std::u16string> names) {
        assign(calendarNames_, std::move(names), Field::calendarNames);
    }
    const std::shared_ptr<ReminderLists>& reminderLists() const { return reminderLists_; }
    void setReminderLists(std::shared_ptr<ReminderLists> lists) {
        reminderLists_ = std::move(lists);
        notify(Field::reminderLists);
    }
    const std::vector<std::u16string>& reminderListNames() const { return reminderListNames_; }
    void setReminderListNames(std::vector<std::u16string> names) {
        assign(reminderListNames_, std::move(names), Field::reminderListNames);
    }

    // The first day and the number of days a mode shows: a 7- or 14-day
    // range starts on the start weekday on or before its first day.
    std::pair<std::int64_t, std::int64_t> shown(std::int64_t today, const AgendaMode& mode,
                                                std::optional<std::int64_t> start) const;
    // The first instant of a day; the current moment when the calendar has none.
    static Instant date(std::int64_t day, const CalendarContext& calendar);

    // Recomputes and publishes; `open` holds the texts of the open documents
    // by path, which stand in for the files. `done` runs when this refresh
    // has ended, published or overtaken. With `wanted`, asked once the files
    // are read: false ends the refresh there, computing and publishing
    // nothing, for an owner whose pass an edit has outdated meanwhile.
    void refresh(const Open& open, Instant now, const CalendarContext& calendar,
                 std::function<void()> done = {}, std::function<bool()> wanted = {});
    void shift(bool forward, Instant now, const CalendarContext& calendar);
    void showToday() { setStart(std::nullopt); }

    // The agenda files: the file list without the hidden folders.
    std::vector<std::u16string> files() const;
    // The same as one shared value: the list kept between refreshes while
    // the workspace's files stay is handed out as it is, not copied (tens of
    // thousands of paths took the main thread a millisecond and a half).
    using FilePaths = std::shared_ptr<const std::vector<std::u16string>>;
    FilePaths fileList() const;
    // The parsed sources of the agenda files in their order, unreadable
    // files and (when excluded) archive files left out.
    void sources(const Open& open, std::function<void(std::vector<AgendaSource>)> done);

    // With `ahead`, the documents read in parts are read for those views as
    // well, their lines kept in the cache for the gathering that wants them
    // next (AgendaSourceCache::Ahead).
    void reminders(const Open& open, Instant now, const CalendarContext& calendar, std::int64_t days,
                   std::int64_t lead, std::function<void(std::vector<Reminder>)> done,
                   std::shared_ptr<const std::vector<Agenda::DaysWanted>> ahead = {});
    // What a refresh begun at `now` reads of the documents read in parts,
    // with the inputs set now; none when it reads them whole.
    std::shared_ptr<const std::vector<Agenda::DaysWanted>> partsWantedAt(Instant now,
                                                                          const CalendarContext& calendar) const;
    void habits(const Open& open, std::function<void(std::vector<HabitSnapshotEntry>)> done);
    // The habits of gathered sources, in their order.
    static std::vector<HabitSnapshotEntry> habitEntries(const Sources& sources);
    void board(const Open& open, std::u16string match,
               std::function<void(std::vector<BoardEntry>, std::vector<std::u16string>)> done);
    void board(const SharedOpen& open, std::u16string match,
               std::function<void(std::vector<BoardEntry>, std::vector<std::u16string>)> done);

    std::vector<AgendaDayGroup> groups(bool showAllDates,
                                       const std::function<bool(const AgendaItem&)>& keep = {}) const;
    std::vector<AgendaDayGroup> groups(const AgendaBlockResult& block, bool showAllDates,
                                       const AgendaFilter& filter) const;
    // Remembered for the last result, showAllDates and filter asked; the
    // reference holds until the next call.
    const std::vector<AgendaDayGroup>& groups(bool showAllDates, const AgendaFilter& filter);
    // The same groups as a shared value that holds after later calls.
    SharedGroups sharedGroups(bool showAllDates, const AgendaFilter& filter);

  private:
    // Whether the value changed.
    template <typename T> bool assign(T& member, T value, Field field) {
        if (member == value) return false;
        member = std::move(value);
        notify(field);
        return true;
    }
    void notify(Field field) {
        if (changed) changed(field);
    }
    bool blocking() const;
    // The lines of a document a gathering read in parts: per wanted view,
    // per day.
    struct PartsRead {
        const AgendaSource* source = nullptr;
        std::vector<std::vector<std::vector<AgendaItem>>> lines;
    };
    using Wanted = std::shared_ptr<const std::vector<Agenda::DaysWanted>>;
    // One view a refresh computes.
    struct Job {
        AgendaMode mode;
        AgendaOptions options;
        std::int64_t first = 0;
        std::int64_t span = 0;
        std::u16string header;
        bool operator==(const Job&) const = default;
    };
    // What a computation of day views alone read: the sources (each scan
    // by its serial), the views, today and the zone. The day views are
    // made of nothing else (the current-time line is put in as they are
    // drawn), so a refresh over the same inputs (the window opened again
    // over files unchanged on disk, in any minute) keeps the published
    // results without making a week of thousands of files again.
    struct ComputedFrom {
        std::vector<std::uint64_t> serials;
        std::vector<Job> jobs;
        std::int64_t today = 0;
        std::u16string zone;
        bool operator==(const ComputedFrom&) const = default;
    };
    // The inputs of the published results, when a computation of day views
    // alone made them (no calendar events, reminders or documents read in
    // parts); none otherwise, and once they are let go.
    std::optional<ComputedFrom> computedFrom_;
    static std::optional<ComputedFrom> computedFrom(const Sources& sources, const std::vector<PartsRead>& parts,
                                                    const std::vector<AgendaEvent>& reminders,
                                                    const std::vector<Job>& jobs, std::int64_t today,
                                                    const CalendarContext& calendar,
                                                    const std::shared_ptr<const CalendarEvents>& calendarEvents);
    // A computation's results and which of them differ from the ones
    // published when it began (`previous`).
    struct Outcome {
        std::shared_ptr<const Results> previous;
        std::shared_ptr<const Results> fresh;
        std::array<bool, 4> differs{}; // days, list, events, blocks
        std::shared_ptr<const Sources> sources;
        // The day groups asked for, made from `fresh` on the worker.
        std::optional<std::pair<bool, AgendaFilter>> prepared;
        SharedGroups groups;
        std::shared_ptr<const Prepared> groupsMade; // of `groups`, by prepareDays
        // The display's own value, made from `fresh`, and the inputs it read.
        std::shared_ptr<const Prepared> made;
        std::size_t madeInputs = 0;
        // What the results were made from, when only day views read the sources.
        std::optional<ComputedFrom> from;
    };
    // The views a refresh computes on `today`.
    std::vector<Job> jobsFor(std::int64_t today) const;
    // What a view of days alone wants of the documents setReadsInParts
    // names; nothing when a view reads more than days.
    Wanted partsWanted(const std::vector<Job>& jobs, std::int64_t today) const;
    // On the worker: the results of the views computed, whether they differ
    // from the ones published, and the groups and display's value asked for
    // that do not stand as they are.
    static void complete(Outcome& outcome, std::vector<AgendaBlockResult> computed, bool blocks, std::int64_t today,
                         const CalendarContext& calendar, const Prepare& prepare, const PrepareDays& prepareDays,
                         bool groupsStand, bool preparedStands);
    // Takes up an outcome, unless a later refresh has begun since
    // (`generation`), and lets go of what it replaces.
    void publish(Outcome& outcome, std::int64_t generation, std::int64_t today, const CalendarContext& calendar);
    void gather(FilePaths files, const Open& open, std::function<void(Sources)> done);
    // With `wanted`, the documents setReadsInParts names are read in parts
    // for those views.
    void gather(FilePaths files, const Open& open, Wanted wanted,
                std::function<void(Sources, std::vector<PartsRead>)> done, Wanted ahead = {});
    // Bumped whenever the published days, events or today change, so the
    // remembered day groups are checked in constant time.
    std::uint64_t published_ = 0;

    WorkspaceModel& workspace_;
    // The agenda files last resolved from the workspace's files, kept until
    // those change (AgendaModel.cpp).
    struct FileList;
    std::unique_ptr<FileList> fileList_;
    std::shared_ptr<AgendaSourceCache> cache_;
    std::shared_ptr<BackgroundExecutor> executor_;
    const SettingsStore* store_;
    std::shared_ptr<Agenda::Memo> memo_ = std::make_shared<Agenda::Memo>();
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The values the last publication let go, for the next computation to free.
    std::shared_ptr<void> discarded_;

    // The published results, never changed in place: a computation
    // compares its own with the ones published when it began, on its worker.
    std::shared_ptr<const Results> results_ = std::make_shared<const Results>();
    std::uint64_t resultsVersion_ = 0;
    std::shared_ptr<const Sources> publishedSources_ = std::make_shared<const Sources>();
    bool keepsSources_ = true;
    std::optional<std::size_t> partsFrom_;
    std::size_t partUnits_ = std::size_t{1} << 20;
    // Set by outdate for the gatherings begun before it; each gathering
    // holds the one current when it began.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::pair<bool, AgendaFilter>> preparedGroups_;
    Prepare prepare_;
    std::size_t prepareInputs_ = 0;
    std::shared_ptr<const Prepared> prepared_;
    std::size_t preparedInputs_ = 0;
    // Which of days, list, events and blocks differ.
    static std::array<bool, 4> compare(const Results& a, const Results& b);
    AgendaMode mode_ = AgendaMode::agenda();
    std::optional<std::int64_t> start_;
    std::int64_t span_ = 10;
    std::int64_t startOffset_ = 0;
    std::optional<int> startOnWeekday_ = 1;
    bool includeSubfolders_ = false;
    bool excludeArchives_ = false;
    std::set<std::u16string> hiddenFolders_;
    std::vector<std::u16string> agendaFiles_;
    AgendaOptions options_;
    AgendaViewSettingsMap viewSettings_;
    bool isComputing_ = false;
    std::shared_ptr<const CalendarEvents> calendarEvents_;
    std::vector<std::u16string> calendarNames_;
    std::shared_ptr<ReminderLists> reminderLists_;
    std::vector<std::u16string> reminderListNames_;
    std::int64_t today_ = 0;
    CalendarContext calendar_ = CalendarContext::systemZone();
    std::int64_t generation_ = 0;

    struct GroupsKey {
        std::uint64_t published = 0; // stands for the days, events and today
        bool showAllDates = false;
        AgendaFilter filter;
        bool operator==(const GroupsKey&) const = default;
    };
    std::optional<std::pair<GroupsKey, SharedGroups>> groupsMemo_;
    PrepareDays prepareDays_;
    std::shared_ptr<const Prepared> groupsMade_; // of the groups in groupsMemo_, made on the worker
};

} // namespace quivane
