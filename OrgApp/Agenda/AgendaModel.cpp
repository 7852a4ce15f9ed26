#include "OrgApp/Agenda/AgendaModel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <system_error>

#include "OrgApp/Workspace/AgendaFiles.h"
#include "OrgApp/Perf/Perf.h"
#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

const SettingsStore& emptyStore() {
    static const SettingsStore store;
    return store;
}

std::string countDetail(std::size_t files) {
    return std::to_string(files) + " files";
}

// Runs `work` on a thread of its own, or here when no thread can be started.
// The program's executor counts it, so that quitting waits for it.
void elsewhere(std::function<void()> work) {
    try {
        ThreadExecutor().run(work, {});
    } catch (const std::system_error&) {
        work();
    }
}

std::int64_t absoluteDay(Instant now, const CalendarContext& calendar) {
    return Days::absolute(now, calendar);
}

// What the views of one refresh read besides the sources.
struct ViewInputs {
    std::int64_t today = 0;
    Instant now;
    const CalendarContext& calendar;
    const std::shared_ptr<const CalendarEvents>& calendarEvents;
    const std::vector<std::u16string>& calendarNames;
    Agenda::Memo* memo = nullptr;
    const std::vector<AgendaEvent>& reminders;
};

// Every view of a refresh (its jobs) computed from the shared sources, in
// their order; each takes the lines its view read of the documents read in
// parts (`parts`, per view).
template <typename Job, typename Parts>
std::vector<AgendaBlockResult> computeViews(const std::vector<Job>& jobs, const AgendaModel::Sources& shared,
                                            Parts& parts, const ViewInputs& in) {
    std::vector<AgendaBlockResult> computed;
    // Every view reads the shared sources as they are.
    const AgendaSourceList sources(shared);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const auto& job = jobs[j];
        AgendaBlockResult r{job.header, job.mode, {}, {}, {}};
        // The lines of the documents read in parts for this job.
        std::vector<Agenda::GivenLines> given;
        for (auto& p : parts)
            given.push_back({p.source, std::move(p.lines[j])});
        switch (job.mode.kind) {
        case AgendaMode::Kind::agenda:
            // Made without the current-time line, which the display puts in
            // as it draws: the days then stand from one minute to the next,
            // and a refresh in a new minute over unchanged files keeps them.
            r.days = Agenda::list(shared, job.first, job.span, in.today, Agenda::noClock, job.options, in.memo,
                                  std::move(given));
            if (in.calendarEvents)
                r.events = in.calendarEvents->events(AgendaModel::date(job.first, in.calendar),
                                                     AgendaModel::date(job.first + job.span, in.calendar),
                                                     in.calendarNames);
            r.events.insert(r.events.end(), in.reminders.begin(), in.reminders.end());
            break;
        case AgendaMode::Kind::todo:
            r.list = Agenda::todoList(sources, job.mode.keywords, job.options, in.today);
            break;
        case AgendaMode::Kind::match:
            r.list = Agenda::tagsMatch(sources, job.mode.text, job.mode.todoOnly, in.now, in.calendar, job.options);
            break;
        case AgendaMode::Kind::search:
            r.list = Agenda::textSearch(sources, job.mode.text, job.mode.todoOnly, job.options);
            break;
        case AgendaMode::Kind::stuck:
            r.list = Agenda::stuckProjects(sources, job.mode.stuck.value_or(job.options.stuckProjects), in.now,
                                           in.calendar, job.options);
            break;
        case AgendaMode::Kind::blocks:
            break;
        }
        computed.push_back(std::move(r));
    }
    return computed;
}

} // namespace

// Sorting and converting the paths of twenty thousand files took the main
// thread about 3 ms at every refresh, for a list that changes only when the
// workspace's files do. The list is resolved again once the workspace says
// its files, roots or indexing changed, or the agenda's own choices differ;
// a list of folders and files named in the settings is read from the disk
// each time, as are the folders a pass has not listed yet.
struct AgendaModel::FileList {
    explicit FileList(WorkspaceModel& workspace) {
        const auto outdate = [this] { stale.store(true); };
        connections = {QObject::connect(&workspace, &WorkspaceModel::filesChanged, outdate),
                       QObject::connect(&workspace, &WorkspaceModel::rootsChanged, outdate),
                       QObject::connect(&workspace, &WorkspaceModel::isIndexingChanged, outdate)};
    }
    ~FileList() {
        for (const QMetaObject::Connection& c : connections)
            QObject::disconnect(c);
    }
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    std::array<QMetaObject::Connection, 3> connections;
    std::atomic<bool> stale = true;
    bool includeSubfolders = false;
    std::set<std::u16string> hidden;
    FilePaths paths;
};

AgendaModel::AgendaModel(WorkspaceModel& workspace, std::shared_ptr<AgendaSourceCache> cache,
                         std::shared_ptr<BackgroundExecutor> executor, const SettingsStore* store)
    : workspace_(workspace), fileList_(std::make_unique<FileList>(workspace)), cache_(std::move(cache)),
      executor_(std::move(executor)), store_(store ? store : &emptyStore()) {
    excludeArchives_ = OrgPreferences::agendaExcludeArchives(*store_);
    agendaFiles_ = OrgPreferences::agendaFiles(*store_);
    const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    today_ = absoluteDay(now, calendar_);
}

AgendaModel::~AgendaModel() = default;

AgendaModel::OpenText::OpenText(const DocumentState& document)
    : tree(document.tree()), model(document.sharedModel()),
      parsedWith(std::make_shared<const OrgSettings>(document.defaults())) {}

AgendaModel::Open AgendaModel::openDocuments(const DocumentSession& session) {
    Open open;
    session.readOpenDocuments([&open](const std::u16string& path, const DocumentState& state) {
        open.emplace(path, OpenText(state));
    });
    return open;
}

AgendaModel::Open AgendaModel::openDocuments(const ShellSession& session) {
    Open open;
    session.readOpenDocuments([&open](const std::u16string& path, const DocumentState& state) {
        open.emplace(path, OpenText(state));
    });
    return open;
}

void AgendaModel::outdate() {
    stop_->store(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
}

void AgendaModel::releaseSources() {
    freeElsewhere(std::exchange(publishedSources_, std::make_shared<const Sources>()));
}

void AgendaModel::releaseResults() {
    computedFrom_.reset();
    freeElsewhere(std::exchange(results_, std::make_shared<const Results>()));
    ++resultsVersion_;
}

void AgendaModel::freeElsewhere(std::shared_ptr<const void> value) {
    if (value && value.use_count() == 1) {
        auto held = std::make_shared<std::shared_ptr<const void>>(std::move(value));
        elsewhere([held] { held->reset(); });
    }
}

std::pair<std::int64_t, std::int64_t> AgendaModel::shown(std::int64_t today, const AgendaMode& mode,
                                                         std::optional<std::int64_t> start) const {
    std::int64_t span = span_, offset = startOffset_;
    if (mode.kind == AgendaMode::Kind::agenda) {
        if (mode.span) span = *mode.span;
        if (mode.startOffset) offset = *mode.startOffset;
    }
    std::int64_t first = start ? *start : today + offset;
    // Only the default start keeps to the week: a start someone asked for
    // (a requested run of days, a picked week or date) is shown as asked.
    if (!start && (span == 7 || span == 14) && startOnWeekday_) {
        int d = Days::weekday(first) - *startOnWeekday_;
        if (d < 0) d += 7;
        first -= d;
    }
    return {first, span};
}

Instant AgendaModel::date(std::int64_t day, const CalendarContext& calendar) {
    const Days::Date d = Days::date(day);
    if (std::optional<Instant> at = calendar.instant(d.year, d.month, d.day)) return *at;
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

void AgendaModel::shift(bool forward, Instant now, const CalendarContext& calendar) {
    const auto [first, span] = shown(absoluteDay(now, calendar), mode_, start_);
    setStart(forward ? first + span : first - span);
}

std::array<bool, 4> AgendaModel::compare(const Results& a, const Results& b) {
    return {a.days != b.days, a.list != b.list, a.events != b.events, a.blocks != b.blocks};
}

std::vector<std::u16string> AgendaModel::files() const {
    return *fileList();
}

AgendaModel::FilePaths AgendaModel::fileList() const {
    FileList& kept = *fileList_;
    const bool keeps = agendaFiles_.empty() && !workspace_.isIndexing();
    if (keeps && kept.paths && !kept.stale.load() && kept.includeSubfolders == includeSubfolders_ &&
        kept.hidden == hiddenFolders_)
        return kept.paths;
    // Cleared before the list is read: a change signalled meanwhile makes
    // the next call read it again.
    kept.stale.store(!keeps);
    std::vector<std::u16string> paths =
        AgendaFiles::agendaFilePaths(workspace_, agendaFiles_, includeSubfolders_);
    if (!hiddenFolders_.empty())
        std::erase_if(paths, [&](const std::u16string& p) { return HiddenFolders::hides(hiddenFolders_, p); });
    auto shared = std::make_shared<const std::vector<std::u16string>>(std::move(paths));
    if (keeps) {
        kept.includeSubfolders = includeSubfolders_;
        kept.hidden = hiddenFolders_;
        kept.paths = shared;
    }
    return shared;
}

bool AgendaModel::blocking() const {
    return options_.dimBlockedTasks != AgendaOptions::DimBlocked::off &&
           (options_.enforceTodoDependencies || options_.enforceTodoCheckboxDependencies);
}

std::optional<AgendaModel::ComputedFrom>
AgendaModel::computedFrom(const Sources& sources, const std::vector<PartsRead>& parts,
                          const std::vector<AgendaEvent>& reminders, const std::vector<Job>& jobs, std::int64_t today,
                          const CalendarContext& calendar,
                          const std::shared_ptr<const CalendarEvents>& calendarEvents) {
    if (!parts.empty() || !reminders.empty() || calendarEvents) return std::nullopt;
    if (std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.mode.kind != AgendaMode::Kind::agenda; }))
        return std::nullopt;
    ComputedFrom from{{}, jobs, today, calendar.zoneID()};
    from.serials.reserve(sources.size());
    for (const auto& s : sources) {
        if (s->serial == 0) return std::nullopt;
        from.serials.push_back(s->serial);
    }
    return from;
}

std::vector<AgendaModel::Job> AgendaModel::jobsFor(std::int64_t today) const {
    std::vector<Job> jobs;
    if (mode_.kind == AgendaMode::Kind::blocks) {
        for (const AgendaBlock& block : mode_.blocks) {
            const auto [first, span] = shown(today, block.mode, std::nullopt);
            jobs.push_back({block.mode, block.settings.apply(options_, block.mode.viewKey()), first, span,
                            block.settings.header.value_or(block.mode.title())});
        }
    } else {
        const AgendaViewSettings* overrides = find(viewSettings_, mode_);
        const auto [first, span] = shown(today, mode_, start_);
        jobs.push_back({mode_, overrides ? overrides->apply(options_, mode_.viewKey()) : options_, first, span, {}});
    }
    return jobs;
}

AgendaModel::Wanted AgendaModel::partsWanted(const std::vector<Job>& jobs, std::int64_t today) const {
    if (!partsFrom_ || !std::all_of(jobs.begin(), jobs.end(), [](const Job& job) {
            return job.mode.kind == AgendaMode::Kind::agenda && !job.options.skip;
        }))
        return {};
    auto days = std::make_shared<std::vector<Agenda::DaysWanted>>();
    for (const Job& job : jobs)
        days->push_back({job.first, job.span, today, job.options});
    return days;
}

void AgendaModel::publish(Outcome& outcome, std::int64_t generation, std::int64_t today,
                          const CalendarContext& calendar) {
    // Whatever is let go here, old results or new, is freed by the next
    // computation's worker: a thousand files' days take longer to free
    // than the main thread can spare.
    auto discard = [this](std::shared_ptr<const void> value) {
        discarded_ = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<const void>>>(
            std::move(discarded_), std::move(value));
    };
    if (generation_ == generation) {
        // Compared on the worker, unless another refresh published in between.
        std::array<bool, 4> differs = outcome.differs;
        // Only a later refresh publishes in between, and then this one
        // no longer does: the results held are still the ones compared.
        if (results_ != outcome.previous && outcome.fresh) differs = compare(*results_, *outcome.fresh);
        bool regroup = false;
        const bool changed = std::find(differs.begin(), differs.end(), true) != differs.end();
        if (changed) {
            discard(std::move(results_));
            results_ = std::move(outcome.fresh);
            ++resultsVersion_;
            const Field fields[] = {Field::days, Field::list, Field::events, Field::blocks};
            for (std::size_t i = 0; i < 4; ++i)
                if (differs[i]) notify(fields[i]);
            regroup = differs[0] || differs[2];
        }
        regroup |= assign(today_, today, Field::today);
        if (calendar_.zoneID() != calendar.zoneID()) {
            calendar_ = calendar;
            regroup = true;
        }
        if (regroup) {
            ++published_;
            // The groups made on the worker, when they are still the ones
            // asked for; the ones they replace are freed there too.
            if (outcome.groups && outcome.prepared == preparedGroups_) {
                if (groupsMemo_) discard(std::move(groupsMemo_->second));
                groupsMemo_.emplace(GroupsKey{published_, outcome.prepared->first, outcome.prepared->second},
                                    std::move(outcome.groups));
                discard(std::move(groupsMade_));
                groupsMade_ = std::move(outcome.groupsMade);
            }
        }
        if (outcome.sources && keepsSources_) {
            discard(std::move(publishedSources_));
            publishedSources_ = std::move(outcome.sources);
        }
        // Published when the results or the inputs the display's
        // preparation reads besides them have changed.
        if (outcome.made && (changed || regroup || !prepared_ || outcome.madeInputs != preparedInputs_)) {
            discard(std::move(prepared_));
            prepared_ = std::move(outcome.made);
            preparedInputs_ = outcome.madeInputs;
            notify(Field::prepared);
        }
        computedFrom_ = std::move(outcome.from);
        assign(isComputing_, false, Field::isComputing);
    }
    if (outcome.fresh) discard(std::move(outcome.fresh));
    if (outcome.groups) discard(std::move(outcome.groups));
    if (outcome.sources) discard(std::move(outcome.sources));
    if (outcome.made) discard(std::move(outcome.made));
    if (outcome.groupsMade) discard(std::move(outcome.groupsMade));
    outcome.previous.reset();
    // Freed at once on a thread of their own rather than held until the
    // next computation: for a big file the sources and days let go are
    // a whole agenda more held through every pause in the typing.
    freeElsewhere(std::move(discarded_));
}

void AgendaModel::complete(Outcome& outcome, std::vector<AgendaBlockResult> computed, bool blocks,
                           std::int64_t today, const CalendarContext& calendar, const Prepare& prepare,
                           const PrepareDays& prepareDays, bool groupsStand, bool preparedStands) {
    auto fresh = std::make_shared<Results>();
    if (blocks) {
        fresh->blocks = std::move(computed);
    } else if (!computed.empty()) {
        fresh->days = std::move(computed.front().days);
        fresh->list = std::move(computed.front().list);
        fresh->events = std::move(computed.front().events);
    }
    outcome.differs = compare(*outcome.previous, *fresh);
    const bool same = std::none_of(outcome.differs.begin(), outcome.differs.end(), [](bool d) { return d; });
    // Equal results leave the published ones standing: what is
    // made from them points into those.
    const std::shared_ptr<const Results> held = same ? outcome.previous : std::shared_ptr<const Results>(fresh);
    if (outcome.prepared && !blocks && !(groupsStand && same)) {
        const AgendaFilter& filter = outcome.prepared->second;
        outcome.groups = std::make_shared<const std::vector<AgendaDayGroup>>(AgendaRows::groups(
            held->days, held->events, today, outcome.prepared->first, calendar,
            [&](const AgendaItem& item) { return filter.keeps(item); }, held));
        if (prepareDays) outcome.groupsMade = prepareDays(outcome.groups);
    }
    if (prepare && !(preparedStands && same)) outcome.made = prepare(held, today, calendar);
    // Equal results are not published: the ones held stand.
    if (!same) outcome.fresh = std::move(fresh);
}

void AgendaModel::refresh(const Open& open, Instant now, const CalendarContext& calendar,
                          std::function<void()> done, std::function<bool()> wanted) {
    const Perf::Interval interval = Perf::begin("agenda.refresh");
    const std::int64_t generation = ++generation_;
    assign(isComputing_, true, Field::isComputing);
    const std::int64_t today = absoluteDay(now, calendar);

    auto jobs = std::make_shared<std::vector<Job>>(jobsFor(today));
    // Models over one cache whose views read the same options share their lines.
    if (cache_ && !jobs->empty()) memo_ = cache_->memoFor(jobs->front().options);
    const std::shared_ptr<const CalendarEvents> calendarEvents = calendarEvents_;
    const std::vector<std::u16string> calendarNames = calendarNames_;
    // One refresh resolves the file list once.
    FilePaths paths = fileList();
    const std::size_t fileCount = paths->size();
    std::weak_ptr<int> alive = alive_;

    auto take = [this, alive, generation, today, calendar, interval, fileCount,
                    done](std::shared_ptr<Outcome> outcome) {
        if (alive.expired()) return;
        this->publish(*outcome, generation, today, calendar);
        interval.end([&] { return countDetail(fileCount); });
        if (done) done();
    };

    const bool blocks = mode_.kind == AgendaMode::Kind::blocks;
    auto compute = [this, alive, jobs, blocks, today, now, calendar, calendarEvents, calendarNames,
                    take, prepare = prepare_, prepareDays = prepareDays_, prepareInputs = prepareInputs_](
                       Sources shared, std::vector<PartsRead> parts, std::vector<AgendaEvent> reminders) {
        if (alive.expired()) return;
        auto outcome = std::make_shared<Outcome>();
        outcome->madeInputs = prepareInputs;
        outcome->previous = results_;
        outcome->prepared = preparedGroups_;
        // What the published values were made for: results equal to the
        // previous ones on the same day leave them as they are, so the
        // worker does not make them again only to throw them away.
        const bool sameDay = today == today_ && calendar.zoneID() == calendar_.zoneID();
        const bool groupsStand = sameDay && groupsMemo_ && outcome->prepared &&
                                 groupsMemo_->first.published == published_ &&
                                 groupsMemo_->first.showAllDates == outcome->prepared->first &&
                                 groupsMemo_->first.filter == outcome->prepared->second;
        const bool preparedStands = sameDay && prepared_ && prepareInputs == preparedInputs_;
        // Blocks are published apart from the days: only a view of days is kept by its inputs.
        if (!blocks)
            outcome->from = computedFrom(shared, parts, reminders, *jobs, today, calendar, calendarEvents);
        // The same inputs as the published results': those stand as they
        // are, and so do the groups and the display's value made of them.
        if (outcome->from && outcome->from == computedFrom_ && (!outcome->prepared || groupsStand) &&
            (!prepare || preparedStands)) {
            outcome->sources = std::make_shared<const Sources>(std::move(shared));
            take(outcome);
            return;
        }
        std::shared_ptr<Agenda::Memo> memo = memo_;
        executor_->run(
            [jobs, shared = std::move(shared),
             parts = std::make_shared<std::vector<PartsRead>>(std::move(parts)), outcome, blocks, today, now,
             calendar, calendarEvents, calendarNames, memo, prepare, prepareDays, groupsStand, preparedStands,
             reminders = std::move(reminders), discarded = std::move(discarded_)]() mutable {
                discarded.reset();
                outcome->sources = std::make_shared<const Sources>(shared);
                // Views that read the texts hold them while they compute: a
                // source read from a document's tree then writes its text
                // once for the computation rather than once per reading.
                std::vector<std::shared_ptr<const std::u16string>> texts;
                if (std::any_of(jobs->begin(), jobs->end(), [](const Job& job) {
                        return job.mode.kind != AgendaMode::Kind::agenda || job.options.skip;
                    }))
                    for (const auto& s : shared)
                        if (s->green()) texts.push_back(s->text());
                std::vector<AgendaBlockResult> computed =
                    computeViews(*jobs, shared, *parts,
                                 ViewInputs{today, now, calendar, calendarEvents, calendarNames, memo.get(),
                                            reminders});
                complete(*outcome, std::move(computed), blocks, today, calendar, prepare, prepareDays, groupsStand,
                         preparedStands);
            },
            [take, outcome] { take(outcome); });
    };

    // A view of days alone reads the documents setReadsInParts names in parts.
    gather(std::move(paths), open, partsWanted(*jobs, today),
           [this, alive, jobs, calendar, compute, generation, interval, fileCount, done, stop = stop_,
            wanted = std::move(wanted)](Sources sources, std::vector<PartsRead> parts) {
               if (alive.expired()) return;
               // A week of a big file is hundreds of megabytes, made beside the
               // sources and whatever else runs by then (the autosave after the
               // edit that outdated it): it is not made for nobody.
               if (stop->load() || (wanted && !wanted())) {
                   if (generation_ == generation) assign(isComputing_, false, Field::isComputing);
                   interval.end([&] { return countDetail(fileCount); });
                   if (done) done();
                   return;
               }
               std::optional<std::int64_t> end;
               for (const Job& job : *jobs)
                   if (job.mode.kind == AgendaMode::Kind::agenda)
                       end = std::max(end.value_or(job.first + job.span), job.first + job.span);
               if (!end || !reminderLists_) {
                   compute(std::move(sources), std::move(parts), {});
                   return;
               }
               auto shared = std::make_shared<Sources>(std::move(sources));
               auto read = std::make_shared<std::vector<PartsRead>>(std::move(parts));
               reminderLists_->reminders(date(*end, calendar), reminderListNames_, calendar,
                                         [compute, shared, read](std::vector<AgendaEvent> reminders) {
                                             compute(std::move(*shared), std::move(*read),
                                                     std::move(reminders));
                                         });
           });
}

AgendaModel::Wanted AgendaModel::partsWantedAt(Instant now, const CalendarContext& calendar) const {
    const std::int64_t today = absoluteDay(now, calendar);
    return partsWanted(jobsFor(today), today);
}

void AgendaModel::reminders(const Open& open, Instant now, const CalendarContext& calendar, std::int64_t days,
                            std::int64_t lead, std::function<void(std::vector<Reminder>)> done, Wanted ahead) {
    std::weak_ptr<int> alive = alive_;
    Wanted partsWanted;
    if (partsFrom_)
        partsWanted = std::make_shared<const std::vector<Agenda::DaysWanted>>(
            std::vector<Agenda::DaysWanted>{Reminders::wanted(now, calendar, days)});
    gather(fileList(), open, std::move(partsWanted),
           [this, alive, now, calendar, days, lead, stop = stop_,
            done = std::move(done)](Sources s, std::vector<PartsRead> parts) {
               if (alive.expired() || stop->load()) return;
               std::vector<std::u16string> roots;
               for (const std::string& root : workspace_.rootPaths())
                   roots.push_back(utf8ToUtf16(root));
               std::sort(roots.begin(), roots.end(),
                         [](const auto& a, const auto& b) { return codePointLess(a, b); });
               auto result = std::make_shared<std::vector<Reminder>>();
               executor_->run(
                   [shared = std::move(s), parts = std::make_shared<std::vector<PartsRead>>(std::move(parts)),
                    result, roots, now, calendar, days, lead] {
                       // Each holds its lines of the one view the reminders read.
                       std::vector<Agenda::GivenLines> given;
                       for (PartsRead& p : *parts)
                           given.push_back({p.source, std::move(p.lines.front())});
                       *result = Reminders::upcoming(shared, now, calendar, days, lead, 64, std::move(given));
                       for (Reminder& r : *result) {
                           r.folder.reset();
                           for (const std::u16string& root : roots)
                               if (HiddenFolders::hides({root}, r.path)) {
                                   r.folder = root;
                                   break;
                               }
                       }
                   },
                   [result, done] { done(std::move(*result)); });
           },
           std::move(ahead));
}

void AgendaModel::habits(const Open& open, std::function<void(std::vector<HabitSnapshotEntry>)> done) {
    gather(fileList(), open, [done = std::move(done)](Sources sources) { done(habitEntries(sources)); });
}

std::vector<HabitSnapshotEntry> AgendaModel::habitEntries(const Sources& sources) {
    std::vector<HabitSnapshotEntry> entries;
    for (const auto& s : sources)
        for (const AgendaSource::HabitEntry& h : s->habits())
            entries.push_back({h.title, s->path, h.offset, h.habit});
    return entries;
}

void AgendaModel::board(const SharedOpen& open, std::u16string match,
                        std::function<void(std::vector<BoardEntry>, std::vector<std::u16string>)> done) {
    Open texts;
    for (const auto& [path, text] : open)
        texts.emplace(path, text);
    board(texts, std::move(match), std::move(done));
}

void AgendaModel::board(const Open& open, std::u16string match,
                        std::function<void(std::vector<BoardEntry>, std::vector<std::u16string>)> done) {
    std::weak_ptr<int> alive = alive_;
    gather(fileList(), open, [this, alive, match = std::move(match), done = std::move(done)](Sources s) {
        if (alive.expired()) return;
        auto entries = std::make_shared<std::vector<BoardEntry>>();
        auto keywords = std::make_shared<std::vector<std::u16string>>();
        executor_->run(
            [shared = std::move(s), entries, keywords, match] {
                const Instant now =
                    std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
                *entries = Board::entries(shared, match, now, CalendarContext::systemZone());
                *keywords = Board::keywords(shared);
            },
            [entries, keywords, done] { done(std::move(*entries), std::move(*keywords)); });
    });
}

std::vector<AgendaDayGroup> AgendaModel::groups(bool showAllDates,
                                                const std::function<bool(const AgendaItem&)>& keep) const {
    return AgendaRows::groups(results_->days, results_->events, today_, showAllDates, calendar_, keep,
                              results_);
}

std::vector<AgendaDayGroup> AgendaModel::groups(const AgendaBlockResult& block, bool showAllDates,
                                                const AgendaFilter& filter) const {
    return AgendaRows::groups(block.days, block.events, today_, showAllDates, calendar_,
                              [&](const AgendaItem& item) { return filter.keeps(item); });
}

const std::vector<AgendaDayGroup>& AgendaModel::groups(bool showAllDates, const AgendaFilter& filter) {
    return *sharedGroups(showAllDates, filter);
}

AgendaModel::SharedGroups AgendaModel::sharedGroups(bool showAllDates, const AgendaFilter& filter) {
    GroupsKey key{published_, showAllDates, filter};
    if (groupsMemo_ && groupsMemo_->first == key) return groupsMemo_->second;
    // Made here, not with the results: what the worker made of other groups is stale.
    freeElsewhere(std::move(groupsMade_));
    // The groups replaced may be a week of rows, and a display may hold them.
    if (groupsMemo_) freeElsewhere(std::move(groupsMemo_->second));
    groupsMemo_.emplace(std::move(key), std::make_shared<const std::vector<AgendaDayGroup>>(groups(
                                            showAllDates, [&](const AgendaItem& i) { return filter.keeps(i); })));
    return groupsMemo_->second;
}

} // namespace quivane
