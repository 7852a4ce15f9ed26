#include <filesystem>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Keeps jobs until the test runs one, chosen by its place in the queue.
class PickExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        jobs_.emplace_back(std::move(work), std::move(then));
    }
    std::size_t pending() const { return jobs_.size(); }
    bool runAt(std::size_t index) {
        if (index >= jobs_.size()) return false;
        auto job = std::move(jobs_[index]);
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
        job.first();
        job.second();
        return true;
    }
    bool runNext() { return runAt(0); }

  private:
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

class Model : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-agenda-model-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        write("a.org", "* TODO Call Ann\nSCHEDULED: <2026-03-04 Wed 10:00>\n");
        write("b.org", "* TODO Write report\nDEADLINE: <2026-03-05 Thu>\n");
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
        model = std::make_unique<AgendaModel>(*workspace, std::make_shared<AgendaSourceCache>(), executor);
    }
    void TearDown() override {
        model.reset();
        workspace.reset();
        fs::remove_all(root);
    }
    std::u16string write(const std::string& name, const std::string& text) {
        std::ofstream(root / "notes" / name, std::ios::binary) << text;
        return path(name);
    }
    std::u16string path(const std::string& name) const {
        return utf8ToUtf16((root / "notes" / name).string());
    }
    void runAll() {
        while (executor->runNext()) {
        }
    }
    std::vector<std::u16string> titles() const {
        std::vector<std::u16string> out;
        for (const AgendaDay& d : model->days())
            for (const AgendaItem& i : d.items)
                if (i.kind != AgendaItem::Kind::timeGrid && i.kind != AgendaItem::Kind::currentTime)
                    out.push_back(i.title());
        return out;
    }
    std::vector<std::u16string> gathered(const AgendaModel::Open& open = {}) {
        std::vector<std::u16string> paths;
        model->sources(open, [&](std::vector<AgendaSource> sources) {
            for (const AgendaSource& s : sources)
                paths.push_back(s.path);
        });
        runAll();
        return paths;
    }

    fs::path root;
    std::shared_ptr<PickExecutor> executor = std::make_shared<PickExecutor>();
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<AgendaModel> model;
    CalendarContext utc = CalendarContext::utc();
    Instant wednesday = *utc.instant(2026, 3, 4, 9, 0);
};

TEST_F(Model, ShownRangeAndNavigation) {
    const std::int64_t today = Days::absolute(2026, 3, 4);
    EXPECT_EQ(model->shown(today, model->mode(), std::nullopt), std::pair(today, std::int64_t(10)));
    model->setSpan(7);
    EXPECT_EQ(model->shown(today, model->mode(), std::nullopt),
              std::pair(std::int64_t(739677), std::int64_t(7)));
    model->shift(true, wednesday, utc);
    model->shift(true, wednesday, utc);
    EXPECT_EQ(model->start(), 739691);
    model->showToday();
    EXPECT_EQ(model->start(), std::nullopt);
    model->setStartOnWeekday(std::nullopt);
    EXPECT_EQ(model->shown(today, model->mode(), std::nullopt).first, today);
    EXPECT_EQ(model->shown(today, AgendaMode::agenda(3, -1), std::nullopt),
              std::pair(today - 1, std::int64_t(3)));
    EXPECT_EQ(AgendaModel::date(today, utc), *utc.instant(2026, 3, 4));
}

TEST_F(Model, OnlyTheLatestRefreshPublishes) {
    std::vector<AgendaModel::Field> changes;
    model->changed = [&](AgendaModel::Field f) { changes.push_back(f); };
    model->setMode(AgendaMode::todo());
    model->refresh({}, wednesday, utc);                                   // A
    model->refresh({{path("a.org"), u"* TODO Other\n"}}, wednesday, utc); // B
    ASSERT_EQ(executor->pending(), 2u);
    executor->runAt(1); // B gathers and queues its computation
    executor->runAt(1); // B computes and publishes
    EXPECT_FALSE(model->isComputing());
    ASSERT_EQ(model->list().size(), 2u);
    EXPECT_EQ(model->list()[0].title(), u"Other");
    executor->runNext(); // A gathers
    executor->runNext(); // A computes, finishing last, and publishes nothing
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_EQ(model->list()[0].title(), u"Other");
    EXPECT_EQ(model->today(), Days::absolute(2026, 3, 4));

    // The same result again assigns nothing but the computing flag.
    changes.clear();
    model->refresh({{path("a.org"), u"* TODO Other\n"}}, wednesday, utc);
    runAll();
    EXPECT_EQ(changes, (std::vector<AgendaModel::Field>{AgendaModel::Field::isComputing,
                                                        AgendaModel::Field::isComputing}));
}

// A refresh its owner stops wanting while the files are read computes
// nothing: it ends there, done and no longer computing, and what was
// published stays; one still wanted publishes as usual.
TEST_F(Model, ARefreshNoLongerWantedComputesNothing) {
    model->setSpan(3);
    model->refresh({}, wednesday, utc);
    runAll();
    const std::vector<std::u16string> before = titles();
    ASSERT_FALSE(before.empty());
    const std::uint64_t published = model->resultsVersion();
    bool wanted = true, ended = false;
    model->refresh(
        {{path("a.org"), u"* TODO Other\nSCHEDULED: <2026-03-04 Wed>\n"}}, wednesday, utc,
        [&] { ended = true; }, [&] { return wanted; });
    EXPECT_TRUE(model->isComputing());
    wanted = false;
    executor->runNext(); // the files are read; nothing more is queued
    EXPECT_EQ(executor->pending(), 0u);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(model->isComputing());
    EXPECT_EQ(model->resultsVersion(), published);
    EXPECT_EQ(titles(), before);

    wanted = true;
    ended = false;
    model->refresh(
        {{path("a.org"), u"* TODO Other\nSCHEDULED: <2026-03-04 Wed>\n"}}, wednesday, utc,
        [&] { ended = true; }, [&] { return wanted; });
    runAll();
    EXPECT_TRUE(ended);
    EXPECT_NE(model->resultsVersion(), published);
    EXPECT_EQ(titles().front(), u"Other");
}

TEST_F(Model, DayGroupsMadeOnTheWorkerAreTheOnesAskedForAndNeverStale) {
    model->setSpan(3);
    const auto titlesOf = [](const std::vector<AgendaDayGroup>& groups) {
        std::vector<std::u16string> out;
        for (const AgendaDayGroup& g : groups)
            for (const AgendaRow& r : g.rows)
                out.push_back(r.title);
        return out;
    };
    AgendaFilter dropReports;
    dropReports.regexps = {u"-report"};
    model->setPreparedGroups(std::pair(false, dropReports));
    model->refresh({}, wednesday, utc);
    runAll();
    EXPECT_EQ(titlesOf(model->groups(false, dropReports)), std::vector<std::u16string>{u"Call Ann"});
    // Another filter than the one prepared is grouped for itself.
    EXPECT_EQ(titlesOf(model->groups(false, AgendaFilter())),
              (std::vector<std::u16string>{u"Call Ann", u"Write report", u"Write report"}));

    // A refresh overtaken by a later one leaves the later one's groups.
    model->refresh({}, wednesday, utc); // A
    model->refresh({{path("a.org"), u"* TODO Call Bob\nSCHEDULED: <2026-03-04 Wed 10:00>\n"}}, wednesday,
                   utc); // B
    executor->runAt(1);
    executor->runAt(1); // B publishes
    runAll();           // A ends last
    EXPECT_EQ(titlesOf(model->groups(false, dropReports)), std::vector<std::u16string>{u"Call Bob"});
    EXPECT_EQ(model->groups(false, dropReports),
              model->groups(false, [&](const AgendaItem& i) { return dropReports.keeps(i); }));
}

TEST_F(Model, DaysEventsAndBlocks) {
    model->setSpan(3);
    model->refresh({}, wednesday, utc);
    runAll();
    ASSERT_EQ(model->days().size(), 3u);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Call Ann", u"Write report", u"Write report"}));
    EXPECT_TRUE(model->blocks().empty());

    AgendaBlock todo{AgendaMode::todo(), {}};
    todo.settings.header = u"Open";
    model->setMode(AgendaMode::blockView({{AgendaMode::agenda(1), {}}, todo}));
    model->setStart(Days::absolute(2020, 1, 1)); // block views ignore it
    model->refresh({}, wednesday, utc);
    runAll();
    ASSERT_EQ(model->blocks().size(), 2u);
    EXPECT_TRUE(model->days().empty());
    EXPECT_EQ(model->blocks()[0].header, u"Day agenda");
    EXPECT_EQ(model->blocks()[0].days.at(0).day, Days::absolute(2026, 3, 4));
    EXPECT_EQ(model->blocks()[1].header, u"Open");
    EXPECT_EQ(model->blocks()[1].list.size(), 2u);
}

TEST_F(Model, CacheParsesOnlyWhatChanged) {
    const std::u16string setup = write("setup.txt", "#+TODO: WAIT | DONE\n");
    write("c.org", "#+SETUPFILE: setup.txt\n* WAIT Reply\n");
    workspace->refresh();
    EXPECT_EQ(gathered(), (std::vector<std::u16string>{path("a.org"), path("b.org"), path("c.org")}));
    auto& cache = *model->cache();
    EXPECT_EQ(cache.parses, 3);
    gathered();
    EXPECT_EQ(cache.parses, 3); // the file naming a setup file too, which stands
    // An open document stands in for its file; the disk version stays cached.
    const AgendaModel::Open open{{path("a.org"), u"* TODO Changed\n"}};
    gathered(open);
    EXPECT_EQ(cache.parses, 4);
    EXPECT_EQ(*cache.open.at(path("a.org")).source->text(), u"* TODO Changed\n");
    EXPECT_NE(*cache.entries.at(path("a.org")).source->text(), u"* TODO Changed\n");
    gathered(open);
    EXPECT_EQ(cache.parses, 4);
    // Blocking options change what a scan computes, so everything is read again.
    AgendaOptions options;
    options.enforceTodoDependencies = true;
    model->setOptions(options);
    gathered();
    EXPECT_EQ(cache.parses, 7);
    // A file changed on disk is read again, the others not.
    write("b.org", "* TODO Changed on disk\n");
    gathered();
    EXPECT_EQ(cache.parses, 8);
    EXPECT_EQ(*cache.entries.at(path("b.org")).source->text(), u"* TODO Changed on disk\n");
}

// A file naming setup files is read again when one it looked for changed,
// appeared or went, however deep in the chain, and only then.
TEST_F(Model, AFileNamingSetupFilesIsReadAgainWhenOneOfThemChanges) {
    write("outer.txt", "#+SETUPFILE: inner.txt\n");
    write("inner.txt", "#+TODO: WAIT | DONE\n");
    write("c.org", "#+SETUPFILE: outer.txt\n#+SETUPFILE: missing.txt\n* HOLD Reply\n");
    workspace->refresh();
    gathered();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool readAgain;
        std::u16string keyword; // the heading's keyword afterwards
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false, u""},
        {"a setup file named by a setup file", [&] { write("inner.txt", "#+TODO: HOLD NEXT | DONE\n"); }, true, u"HOLD"},
        {"a missing setup file made", [&] { write("missing.txt", "#+STARTUP: overview\n"); }, true, u"HOLD"},
        {"a setup file removed", [&] { fs::remove(root / "notes" / "inner.txt"); }, true, u""},
        {"nothing changed since", [] {}, false, u""},
    };
    auto& cache = *model->cache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t parses = cache.parses;
        c.change();
        gathered();
        EXPECT_EQ(cache.parses, parses + (c.readAgain ? 1 : 0));
        const AgendaSource& source = *cache.entries.at(path("c.org")).source;
        ASSERT_EQ(source.headings.size(), 1u);
        EXPECT_EQ(source.headings[0].todo.value_or(u""), c.keyword);
    }
}

TEST_F(Model, AnOpenDocumentsFileEntryGoesOnceTheFileIsSaved) {
    gathered();
    const AgendaModel::Open open{{path("a.org"), u"* TODO Saved\n"}};
    gathered(open);
    ASSERT_TRUE(model->cache()->entries.contains(path("a.org")));
    // The save writes the open text; the entry of the earlier file is let go.
    write("a.org", "* TODO Saved\n");
    gathered(open);
    EXPECT_FALSE(model->cache()->entries.contains(path("a.org")));
    EXPECT_TRUE(model->cache()->entries.contains(path("b.org")));
    // Closed, the document is the file again, read once more.
    const std::int64_t parses = model->cache()->parses;
    gathered();
    EXPECT_EQ(model->cache()->parses, parses + 1);
    EXPECT_EQ(*model->cache()->entries.at(path("a.org")).source->text(), u"* TODO Saved\n");
}

TEST_F(Model, ModelsSharingACacheParseEachTextOnceAndKeepWhatTheyPublished) {
    AgendaModel other(*workspace, model->cache(), executor);
    const auto sourceOf = [&](const AgendaModel& m) {
        for (const auto& s : *m.publishedSources())
            if (s->path == path("a.org")) return s;
        return AgendaSourceCache::Source();
    };
    model->refresh({{path("a.org"), u"* TODO First\n"}}, wednesday, utc);
    runAll();
    const AgendaSourceCache::Source first = sourceOf(*model);
    ASSERT_TRUE(first);
    // The other model's newer text replaces the cache's entry; the source
    // the first one published stays as it was for its readers.
    other.refresh({{path("a.org"), u"* TODO Second\n"}}, wednesday, utc);
    runAll();
    EXPECT_EQ(*sourceOf(*model)->text(), u"* TODO First\n");
    EXPECT_EQ(*sourceOf(other)->text(), u"* TODO Second\n");
    // The same text again is the other model's source, not a new scan.
    const std::int64_t parses = model->cache()->parses;
    model->refresh({{path("a.org"), u"* TODO Second\n"}}, wednesday, utc);
    runAll();
    EXPECT_EQ(model->cache()->parses, parses);
    EXPECT_EQ(sourceOf(*model), sourceOf(other));
    EXPECT_EQ(*first->text(), u"* TODO First\n");
}

// Models over one cache share the lines they make under the same options
// (the widgets' week, then the agenda window over the same files): each
// shows what a model of its own would, a file changed between their
// refreshes shows as it is now, and models of other options keep apart.
TEST_F(Model, ModelsSharingACacheShowWhatAModelOfTheirOwnWould) {
    write("c.org", "* TODO Pay rent\nDEADLINE: <2026-03-09 Mon>\n* Standup\n<2026-03-06 Fri 09:30>\n");
    const auto days = [&](AgendaModel& m, const AgendaOptions& options) {
        m.setSpan(7);
        m.setOptions(options);
        m.refresh({}, wednesday, utc);
        runAll();
        return m.days();
    };
    const auto alone = [&](const AgendaOptions& options) {
        AgendaModel fresh(*workspace, std::make_shared<AgendaSourceCache>(), executor);
        return days(fresh, options);
    };
    AgendaOptions fewerWarnings;
    fewerWarnings.deadlineWarningDays = 1;
    AgendaModel window(*workspace, model->cache(), executor);
    AgendaModel other(*workspace, model->cache(), executor);

    days(*model, AgendaOptions());
    EXPECT_EQ(days(window, AgendaOptions()), alone(AgendaOptions()));
    EXPECT_EQ(model->cache()->memos.size(), 1u);

    // Another size, so that the change shows whatever the clock's grain.
    write("b.org", "* TODO Write the longer report\nDEADLINE: <2026-03-05 Thu>\n");
    days(*model, AgendaOptions());
    const std::vector<AgendaDay> changed = days(window, AgendaOptions());
    EXPECT_EQ(changed, alone(AgendaOptions()));
    std::vector<std::u16string> titles;
    for (const AgendaDay& d : changed)
        for (const AgendaItem& i : d.items) titles.push_back(i.title());
    EXPECT_NE(std::find(titles.begin(), titles.end(), u"Write the longer report"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), u"Write report"), titles.end());

    // Refreshes of other options between them change neither's lines.
    EXPECT_EQ(days(other, fewerWarnings), alone(fewerWarnings));
    EXPECT_EQ(days(window, AgendaOptions()), alone(AgendaOptions()));
    EXPECT_EQ(days(other, fewerWarnings), alone(fewerWarnings));
    EXPECT_EQ(model->cache()->memos.size(), 2u);
}

// Sources let go of between gatherings are read again from the open
// document's parse and the closed file: the agenda is the same, and equal
// results leave what was published and prepared for them as it is.
TEST_F(Model, ReleasedSourcesAndEqualResultsLeaveTheAgendaAsItWas) {
    model->setSpan(3);
    const std::string text = "* TODO Open one\nSCHEDULED: <2026-03-04 Wed 09:00>\n";
    const DocumentState document(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    const AgendaModel::Open open{{path("a.org"), AgendaModel::OpenText(document)}};
    struct Made : AgendaModel::Prepared {};
    int prepared = 0;
    model->setPrepare([&prepared](const std::shared_ptr<const AgendaModel::Results>&, std::int64_t,
                                  const CalendarContext&) -> std::shared_ptr<const AgendaModel::Prepared> {
        ++prepared;
        return std::make_shared<Made>();
    });
    model->setPreparedGroups(std::pair(false, AgendaFilter()));
    model->refresh(open, wednesday, utc);
    runAll();
    const std::vector<std::u16string> before = titles();
    EXPECT_EQ(before, (std::vector<std::u16string>{u"Open one", u"Write report", u"Write report"}));
    const auto results = model->results();
    const auto made = model->prepared();
    const std::vector<AgendaDayGroup> groups = model->groups(false, AgendaFilter());
    EXPECT_EQ(prepared, 1);

    const std::int64_t fromTrees = model->cache()->fromTrees;
    model->cache()->releaseOpen();
    EXPECT_TRUE(model->cache()->open.empty());
    model->refresh(open, wednesday, utc);
    runAll();
    EXPECT_EQ(model->cache()->fromTrees, fromTrees + 1);
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(model->results(), results);
    EXPECT_EQ(model->prepared(), made);
    EXPECT_EQ(model->groups(false, AgendaFilter()), groups);
    EXPECT_EQ(prepared, 1);

    // The next day the same results are grouped and prepared again.
    model->refresh(open, wednesday + std::chrono::hours(24), utc);
    runAll();
    EXPECT_EQ(prepared, 2);
    EXPECT_NE(model->prepared(), made);
    EXPECT_EQ(model->today(), Days::absolute(2026, 3, 5));
}

TEST_F(Model, ResultsStandAcrossMinutesWhileTheNowLineFollowsTheClock) {
    model->setSpan(1);
    model->setPreparedGroups(std::pair(false, AgendaFilter()));
    model->refresh({}, wednesday, utc);
    runAll();
    const auto results = model->results();
    using Line = AgendaDayGroup::Line;
    // Today's lines: the 10:00 row among the grid's, then the untimed
    // deadline; the now line goes where the clock is, a minute later or
    // hours later.
    const std::vector<Line> day{Line::grid(800),  Line::row(0),     Line::grid(1000), Line::grid(1200),
                                Line::grid(1400), Line::grid(1600), Line::grid(1800), Line::grid(2000),
                                Line::row(1)};
    struct Case {
        int minutes; // after 09:00
        std::int64_t clock;
        std::size_t nowAt; // among the day's lines
    };
    const Case cases[] = {{1, 901, 1}, {90, 1030, 3}, {14 * 60 + 59, 2359, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        const Instant later = wednesday + std::chrono::minutes(c.minutes);
        model->refresh({}, later, utc);
        runAll();
        EXPECT_EQ(model->results(), results);
        // The rows are the ones a model computing afresh in that minute shows.
        AgendaModel fresh(*workspace, std::make_shared<AgendaSourceCache>(), executor);
        fresh.setSpan(1);
        fresh.refresh({}, later, utc);
        runAll();
        const std::vector<AgendaDayGroup>& groups = model->groups(false, AgendaFilter());
        EXPECT_EQ(groups, fresh.groups(false, AgendaFilter()));
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(groups[0].showsNow);
        std::vector<Line> lines = day;
        lines.insert(lines.begin() + std::ptrdiff_t(c.nowAt), Line::now());
        EXPECT_EQ(groups[0].lines(c.clock), lines);
    }
}

TEST_F(Model, ReleasedResultsAreEmptyUntilTheNextRefreshPublishesThemAgain) {
    model->setSpan(3);
    model->refresh({}, wednesday, utc);
    runAll();
    const std::vector<std::u16string> before = titles();
    EXPECT_EQ(before, (std::vector<std::u16string>{u"Call Ann", u"Write report", u"Write report"}));
    const std::uint64_t published = model->resultsVersion();
    // Equal results are not published again.
    model->refresh({}, wednesday, utc);
    runAll();
    EXPECT_EQ(model->resultsVersion(), published);

    model->releaseResults();
    EXPECT_TRUE(model->days().empty());
    const std::uint64_t released = model->resultsVersion();
    EXPECT_NE(released, published);
    // Nothing changed in the files, and still the week comes back.
    model->refresh({}, wednesday, utc);
    runAll();
    EXPECT_EQ(titles(), before);
    EXPECT_NE(model->resultsVersion(), released);
    EXPECT_NE(model->resultsVersion(), published);
}

TEST_F(Model, TheFileListFollowsTheWorkspaceAndTheAgendasChoices) {
    // The list is kept between refreshes; each change below must show in
    // the next one, each checked after the list was read once unchanged.
    const auto files = [&] { return model->files(); };
    const std::vector<std::u16string> two{path("a.org"), path("b.org")};
    EXPECT_EQ(files(), two);
    EXPECT_EQ(files(), two);
    write("c.org", "* TODO New\n");
    fs::create_directories(root / "notes" / "sub");
    write("sub/d.org", "* TODO Deeper\n");
    workspace->refresh();
    const std::vector<std::u16string> three{path("a.org"), path("b.org"), path("c.org")};
    EXPECT_EQ(files(), three);
    model->setIncludeSubfolders(true);
    EXPECT_EQ(files(), (std::vector<std::u16string>{path("a.org"), path("b.org"), path("c.org"), path("sub/d.org")}));
    model->setHiddenFolders({utf8ToUtf16((root / "notes" / "sub").string())});
    EXPECT_EQ(files(), three);
    model->setHiddenFolders({});
    model->setIncludeSubfolders(false);
    EXPECT_EQ(files(), three);
    fs::remove(root / "notes" / "a.org");
    workspace->refresh();
    EXPECT_EQ(files(), (std::vector<std::u16string>{path("b.org"), path("c.org")}));
    // A list named in the settings is read from the disk at every call.
    write("files.txt", "b.org\n");
    model->setAgendaFiles({path("files.txt")});
    EXPECT_EQ(files(), std::vector<std::u16string>{path("b.org")});
    write("files.txt", "b.org\nc.org\n");
    EXPECT_EQ(files(), (std::vector<std::u16string>{path("b.org"), path("c.org")}));
    model->setAgendaFiles({});
    EXPECT_EQ(files(), (std::vector<std::u16string>{path("b.org"), path("c.org")}));
}

// The kept list is handed out as it is, and a gathering begun before the
// workspace's files change reads the list it began with, which the model
// replaced meanwhile; the next one reads the new list.
TEST_F(Model, AGatheringReadsTheFileListItBeganWithAfterTheListChanges) {
    EXPECT_EQ(model->fileList(), model->fileList());
    std::vector<std::u16string> first;
    model->sources({}, [&](std::vector<AgendaSource> sources) {
        for (const AgendaSource& s : sources)
            first.push_back(s.path);
    });
    write("c.org", "* TODO New\n");
    fs::remove(root / "notes" / "a.org");
    workspace->refresh();
    EXPECT_EQ(*model->fileList(), (std::vector<std::u16string>{path("b.org"), path("c.org")}));
    runAll();
    // a.org is gone from the disk by the time the gathering looks: left out.
    EXPECT_EQ(first, std::vector<std::u16string>{path("b.org")});
    EXPECT_EQ(gathered(), (std::vector<std::u16string>{path("b.org"), path("c.org")}));
}

TEST_F(Model, HiddenFoldersArchivesAndVanishedFiles) {
    write("a.org_archive", "* DONE Old\n");
    write("files.txt", "a.org\nb.org\na.org_archive\n");
    model->setAgendaFiles({path("files.txt")});
    EXPECT_EQ(gathered().size(), 3u);
    model->setExcludeArchives(true);
    EXPECT_EQ(gathered(), (std::vector<std::u16string>{path("a.org"), path("b.org")}));
    model->setHiddenFolders({utf8ToUtf16((root / "notes").string())});
    EXPECT_EQ(model->files(), std::vector<std::u16string>{});
    // A file that goes between listing and reading is left out.
    model = std::make_unique<AgendaModel>(*workspace, std::make_shared<AgendaSourceCache>(), executor);
    std::vector<std::u16string> paths;
    model->sources({}, [&](std::vector<AgendaSource> sources) {
        for (const AgendaSource& s : sources)
            paths.push_back(s.path);
    });
    fs::remove(root / "notes" / "b.org");
    runAll();
    EXPECT_EQ(paths, (std::vector<std::u16string>{path("a.org")}));
}

// Anything but a regular file under an Org name is left out of the agenda at
// once: a named pipe no program writes, a link to a device without end.
TEST_F(Model, NamedPipesAndDevicesUnderOrgNamesAreLeftOut) {
    ASSERT_EQ(::mkfifo((root / "notes" / "pipe.org").c_str(), 0600), 0);
    // Were the pipe opened to wait for a writer, this writer lets it go on
    // after a while, so that the test fails instead of hanging.
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 100 && !done; ++i) {
            const int fd = ::open((root / "notes" / "pipe.org").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    model->setAgendaFiles({utf8ToUtf16((root / "notes").string())});
    const std::vector<std::u16string> withPipe = gathered();
    done = true;
    writer.join();
    EXPECT_EQ(withPipe, (std::vector<std::u16string>{path("a.org"), path("b.org")}));
    // Read to its end, the device would fill the memory.
    fs::remove(root / "notes" / "pipe.org");
    fs::create_symlink("/dev/zero", root / "notes" / "zero.org");
    EXPECT_EQ(gathered(), (std::vector<std::u16string>{path("a.org"), path("b.org")}));
}

TEST_F(Model, BlockedEntriesAreFlagged) {
    write("a.org", "* TODO Parent\n** TODO Child\n");
    AgendaOptions options;
    options.enforceTodoDependencies = true;
    model->setOptions(options);
    model->setMode(AgendaMode::todo());
    model->refresh({}, wednesday, utc);
    runAll();
    ASSERT_GE(model->list().size(), 2u);
    EXPECT_TRUE(model->list()[0].isBlocked);
    EXPECT_FALSE(model->list()[1].isBlocked);
}

TEST_F(Model, GroupsAreRemembered) {
    model->setSpan(1);
    model->refresh({}, wednesday, utc);
    runAll();
    const std::vector<AgendaDayGroup>* first = &model->groups(false, AgendaFilter{});
    EXPECT_EQ(first, &model->groups(false, AgendaFilter{}));
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->at(0).rows.at(0).title, u"Call Ann");
    AgendaFilter work;
    work.regexps = {u"nothing like this"};
    const std::vector<AgendaDayGroup> unfiltered = *first;
    EXPECT_TRUE(model->groups(false, work).at(0).rows.empty());
    EXPECT_EQ(model->groups(false, AgendaFilter{}), unfiltered);
}

class FakeReminders : public ReminderLists {
  public:
    void reminders(Instant before, const std::vector<std::u16string>&, const CalendarContext&,
                   std::function<void(std::vector<AgendaEvent>)> done) override {
        asked.push_back(before);
        AgendaEvent e;
        e.id = u"r";
        e.isReminder = true;
        e.start = e.end = before - std::chrono::hours(30);
        done({e});
    }
    std::vector<Instant> asked;
};

TEST_F(Model, RemindersHabitsAndTheSystemsReminders) {
    write("a.org", "* TODO Call Ann\nSCHEDULED: <2026-03-04 Wed 10:00>\n"
                   "* TODO Walk\nSCHEDULED: <2026-03-03 Tue .+1d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n");
    std::vector<Reminder> reminders;
    model->reminders({}, wednesday, utc, 7, 10, [&](std::vector<Reminder> r) { reminders = std::move(r); });
    runAll();
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].folder, utf8ToUtf16((root / "notes").string()));
    std::vector<HabitSnapshotEntry> habits;
    model->habits({}, [&](std::vector<HabitSnapshotEntry> h) { habits = std::move(h); });
    runAll();
    ASSERT_EQ(habits.size(), 1u);
    EXPECT_EQ(habits[0].title, u"Walk");
    EXPECT_EQ(habits[0].path, path("a.org"));

    // Two agenda blocks ask the system's reminders once, up to the longer range, and both carry them.
    auto fake = std::make_shared<FakeReminders>();
    model->setReminderLists(fake);
    model->setMode(AgendaMode::blockView({{AgendaMode::agenda(1), {}}, {AgendaMode::agenda(3), {}}}));
    model->refresh({}, wednesday, utc);
    runAll();
    ASSERT_EQ(fake->asked, std::vector<Instant>{*utc.instant(2026, 3, 7)});
    EXPECT_EQ(model->blocks().at(0).events.size(), 1u);
    EXPECT_EQ(model->blocks().at(1).events.size(), 1u);
    model->setMode(AgendaMode::todo());
    model->refresh({}, wednesday, utc);
    runAll();
    EXPECT_EQ(fake->asked.size(), 1u);
}

} // namespace
} // namespace quivane
