#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Workspace/AgendaFiles.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Files of every kind of agenda entry: timestamps and ranges, deadlines with
// warnings, scheduled entries with each kind of repeater, a habit, clocks
// and closed entries, inherited tags and categories, the file's own keywords
// (#+TODO, #+CATEGORY, #+FILETAGS, #+ARCHIVE), a setup file, a diary
// expression, archived and commented subtrees, CR LF line ends, a byte
// order mark and bytes that are not UTF-8.
const std::pair<const char*, std::string> fixtures[] = {
    {"work.org", "#+TODO: NEXT WAIT | DONE DROPPED\n#+CATEGORY: Office\n#+FILETAGS: :proj:\n\n"
                 "* NEXT [#A] Weekly review :team:\n  SCHEDULED: <2026-03-02 Mon 09:00 +1w>\n"
                 "** WAIT Answer from Ann\n   DEADLINE: <2026-03-06 Fri -3d>\n"
                 "** DONE Draft\n   CLOSED: [2026-03-03 Tue 16:20] SCHEDULED: <2026-03-03 Tue>\n"
                 "   :LOGBOOK:\n   CLOCK: [2026-03-03 Tue 14:00]--[2026-03-03 Tue 16:00] =>  2:00\n   :END:\n"
                 "* Garden\n  :PROPERTIES:\n  :CATEGORY: Home\n  :END:\n"
                 "** NEXT Water the plants\n   SCHEDULED: <2026-03-04 Wed .+2d>\n"
                 "** Meeting <2026-03-05 Thu 10:00-11:30>\n"
                 "** Trip <2026-03-06 Fri>--<2026-03-08 Sun>\n"
                 "* NEXT Exercise\n  SCHEDULED: <2026-03-01 Sun .+1d/3d>\n  :PROPERTIES:\n"
                 "  :STYLE: habit\n  :END:\n  :LOGBOOK:\n"
                 "  - State \"DONE\"       from \"NEXT\"       [2026-02-28 Sat 08:00]\n"
                 "  - State \"DONE\"       from \"NEXT\"       [2026-02-26 Thu 08:00]\n  :END:\n"
                 "* Old things :ARCHIVE:\n** NEXT Hidden <2026-03-04 Wed>\n"
                 "* COMMENT Draft ideas\n** NEXT Not shown <2026-03-04 Wed>\n"
                 "* DROPPED Given up\n  DEADLINE: <2026-03-04 Wed>\n"},
    {"crlf.org", "#+CATEGORY: Lines\r\n* TODO Pay rent\r\n  DEADLINE: <2026-03-01 Sun ++1m>\r\n"
                 "* TODO Call Bob :phone:\r\n  SCHEDULED: <2026-03-03 Tue 15:00>\r\n"
                 "  :PROPERTIES:\r\n  :Effort: 0:30\r\n  :END:\r\n"
                 "* Notes\r\n  Met <2026-03-05 Thu 12:00> and [2026-03-05 Thu].\r\n"
                 "  :LOGBOOK:\r\n  CLOCK: [2026-03-02 Mon 09:00]--[2026-03-02 Mon 09:45] =>  0:45\r\n"
                 "  :END:\r\n"},
    {"marked.org", "\xEF\xBB\xBF* TODO Café with Zoë\n  SCHEDULED: <2026-03-04 Wed 08:30>\n"
                   "* Every first Thursday\n<%%(diary-float t 4 1)>\n"
                   "* Bad bytes \xFF\xFE here <2026-03-02 Mon>\n"},
    {"setup.org", "#+TODO: ASK LATER | SETTLED\n"},
    {"named.org", "#+SETUPFILE: setup.org\n#+ARCHIVE: %s_done::\n* ASK About the lease\n"
                  "  SCHEDULED: <2026-03-03 Tue>\n* SETTLED Contract\n  CLOSED: [2026-03-02 Mon 11:00]\n"},
};

class Gather : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-agenda-gather-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        for (const auto& [file, text] : fixtures)
            std::ofstream(root / "notes" / file, std::ios::binary) << text;
        workspace = std::make_unique<WorkspaceModel>(
            std::nullopt, IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
    }
    void TearDown() override {
        workspace.reset();
        fs::remove_all(root);
    }

    // The sources as each file's own text makes them: its bytes decoded,
    // its setup files read, and every record scanned from its whole parse.
    std::vector<AgendaSource> sourcesReadWhole(const std::vector<std::u16string>& paths) const {
        std::vector<AgendaSource> out;
        for (const std::u16string& path : paths) {
            const std::string bytes = readBoundedFile(utf16ToUtf8(path), Bounds::agendaFile);
            std::u16string text = SourceText(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).text;
            const OrgSettings settings =
                SetupFile::resolvingSetupFiles(workspace->settings().org, text, path, SetupFile::readFile);
            out.emplace_back(path, std::move(text), settings);
        }
        return out;
    }

    fs::path root;
    std::unique_ptr<WorkspaceModel> workspace;
};

// The agenda gathered from the files, its days, its TODO list and its
// habits, is the one of the sources the files' texts make whole.
TEST_F(Gather, TheAgendaOfGatheredFilesIsTheOneOfTheirWholeTexts) {
    const CalendarContext calendar = CalendarContext::utc();
    const Instant now = *calendar.instant(2026, 3, 4, 9, 30);
    const std::int64_t today = Days::absolute(2026, 3, 4);
    AgendaModel model(*workspace, std::make_shared<AgendaSourceCache>(), std::make_shared<InlineExecutor>());
    model.setSpan(14);
    const std::vector<std::u16string> paths = model.files();
    ASSERT_EQ(paths.size(), std::size(fixtures));
    const std::vector<AgendaSource> whole = sourcesReadWhole(paths);

    model.refresh({}, now, calendar);
    const auto [first, span] = model.shown(today, model.mode(), std::nullopt);
    const std::vector<AgendaDay> expected = Agenda::list(whole, first, span, today, Agenda::noClock, model.options());
    std::size_t items = 0;
    for (const AgendaDay& day : expected)
        items += day.items.size();
    EXPECT_GT(items, 20u);
    EXPECT_EQ(model.days(), expected);

    model.setMode(AgendaMode::todo());
    model.refresh({}, now, calendar);
    EXPECT_EQ(model.list(), Agenda::todoList(whole, {}, model.options(), today));
    EXPECT_FALSE(model.list().empty());

    std::vector<HabitSnapshotEntry> habits;
    model.habits({}, [&](std::vector<HabitSnapshotEntry> found) { habits = std::move(found); });
    std::vector<AgendaSourceCache::Source> shared;
    for (const AgendaSource& s : whole)
        shared.push_back(std::make_shared<const AgendaSource>(s));
    EXPECT_EQ(habits, AgendaModel::habitEntries(shared));
    EXPECT_EQ(habits.size(), 1u);
}

// Open documents among the closed files are read from their own texts,
// edited since they were saved (one with CR LF line ends), and the sources
// keep the files' order: the days are those of the files' texts with the
// open ones replaced, in place, whichever files are open.
TEST_F(Gather, OpenDocumentsAmongClosedFilesAreReadFromTheirTextsInTheirPlaces) {
    const CalendarContext calendar = CalendarContext::utc();
    const Instant now = *calendar.instant(2026, 3, 4, 9, 30);
    const std::int64_t today = Days::absolute(2026, 3, 4);
    // Each holds the same entry, which sorts the same in every file: the
    // days list its lines in the files' order.
    const std::map<std::string, std::u16string> edited{
        {"crlf.org", u"#+CATEGORY: Same\r\n* TODO Check in\r\n  SCHEDULED: <2026-03-04 Wed>\r\n"
                     u"* TODO Call Ann\r\n  SCHEDULED: <2026-03-05 Thu 15:00>\r\n"},
        {"work.org", u"#+CATEGORY: Same\n* TODO Check in\n  SCHEDULED: <2026-03-04 Wed>\n"
                     u"* TODO Plan the week\n  SCHEDULED: <2026-03-04 Wed 09:00>\n"},
        {"marked.org", u"#+CATEGORY: Same\n* TODO Check in\n  SCHEDULED: <2026-03-04 Wed>\n"
                       u"* TODO Tea with Zoë\n  DEADLINE: <2026-03-06 Fri>\n"},
    };
    for (const std::vector<std::string>& opened :
         {std::vector<std::string>{"crlf.org"}, {"work.org", "marked.org"}, {"crlf.org", "marked.org", "work.org"}}) {
        auto cache = std::make_shared<AgendaSourceCache>();
        AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
        const std::vector<std::u16string> paths = model.files();
        std::vector<AgendaSource> sources = sourcesReadWhole(paths);
        AgendaModel::Open open;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string name = fs::path(utf16ToUtf8(paths[i])).filename().string();
            if (std::find(opened.begin(), opened.end(), name) == opened.end()) continue;
            open.emplace(paths[i], edited.at(name));
            sources[i] = AgendaSource(paths[i], edited.at(name), workspace->settings().org);
        }
        // Twice: the second reads the closed files' sources from the cache.
        for (int pass = 0; pass < 2; ++pass) {
            model.refresh(open, now, calendar);
            const auto [first, span] = model.shown(today, model.mode(), std::nullopt);
            EXPECT_EQ(model.days(), Agenda::list(sources, first, span, today, Agenda::noClock, model.options()))
                << opened.size() << " open, pass " << pass;
        }
    }
}

// Runs its jobs at once, counting them.
class CountingExecutor : public BackgroundExecutor {
  public:
    void run(std::function<void()> work, std::function<void()> then) override {
        ++runs;
        work();
        then();
    }
    int runs = 0;
};

// A refresh over files unchanged on disk, on the same day and minute, keeps
// the published days without reading or computing them again (its one job
// is the gathering); a file rewritten since is read again, and the days are
// those of the new texts. (A file naming a setup file is read every time,
// so the one that does names none here.)
TEST_F(Gather, ARefreshOverUnchangedFilesKeepsItsDaysAndAChangedFileIsReadAgain) {
    std::ofstream(root / "notes" / "named.org", std::ios::binary)
        << "* TODO About the lease\n  SCHEDULED: <2026-03-03 Tue>\n";
    const CalendarContext calendar = CalendarContext::utc();
    const Instant now = *calendar.instant(2026, 3, 4, 9, 30);
    const std::int64_t today = Days::absolute(2026, 3, 4);
    auto cache = std::make_shared<AgendaSourceCache>();
    auto executor = std::make_shared<CountingExecutor>();
    AgendaModel model(*workspace, cache, executor);
    model.setSpan(14);
    const std::vector<std::u16string> paths = model.files();
    const auto [first, span] = model.shown(today, model.mode(), std::nullopt);
    auto expected = [&] {
        return Agenda::list(sourcesReadWhole(paths), first, span, today, Agenda::noClock, model.options());
    };

    model.refresh({}, now, calendar);
    ASSERT_EQ(model.days(), expected());
    const std::shared_ptr<const AgendaModel::Results> published = model.results();
    const std::int64_t parses = cache->parses;
    const int runs = executor->runs;
    model.refresh({}, now, calendar);
    EXPECT_EQ(model.results(), published);
    EXPECT_EQ(cache->parses, parses);
    EXPECT_EQ(executor->runs, runs + 1);

    // A minute later the days stand too: the clock's line is put in as
    // they are drawn.
    model.refresh({}, now + std::chrono::minutes(1), calendar);
    EXPECT_EQ(model.results(), published);
    EXPECT_EQ(executor->runs, runs + 2);

    std::ofstream(root / "notes" / "crlf.org", std::ios::binary)
        << "#+CATEGORY: Lines\r\n* TODO Pay the rent and the bills\r\n  DEADLINE: <2026-03-05 Thu -2d>\r\n";
    model.refresh({}, now, calendar);
    EXPECT_EQ(cache->parses, parses + 1);
    EXPECT_EQ(model.days(), expected());
    EXPECT_NE(model.days(), published->days);
}

// With the workspace's watcher reporting, a refresh looks again only at the
// files it reported: each file changed (LF and CR LF), added, removed or
// renamed between two refreshes is seen by the second, and the others are
// not looked at. After a rescan, as the kernel's queue overflowing gives,
// every file is looked at again.
TEST_F(Gather, WatchedFilesAreLookedAtAgainOnlyWhenReportedChanged) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    workspace->startWatching();
    const fs::path notes = root / "notes";
    // Until every change made so far has been taken in and the file list shows `files`.
    const auto settle = [&](std::vector<std::string> files) {
        std::vector<std::u16string> wanted;
        for (const std::string& file : files)
            wanted.push_back(utf8ToUtf16((notes / file).string()));
        std::sort(wanted.begin(), wanted.end());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!workspace->watchedChanges()) continue;
            std::vector<std::u16string> listed = AgendaFiles::agendaFilePaths(*workspace, {}, false);
            std::sort(listed.begin(), listed.end());
            if (listed == wanted) return true;
        }
        return false;
    };
    const CalendarContext calendar = CalendarContext::utc();
    const Instant now = *calendar.instant(2026, 3, 4, 9, 30);
    const std::int64_t today = Days::absolute(2026, 3, 4);
    auto cache = std::make_shared<AgendaSourceCache>();
    AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
    model.setSpan(14);
    const auto [first, span] = model.shown(today, model.mode(), std::nullopt);
    const auto agrees = [&] {
        return model.days() ==
               Agenda::list(sourcesReadWhole(model.files()), first, span, today, Agenda::noClock, model.options());
    };

    ASSERT_TRUE(settle({"work.org", "crlf.org", "marked.org", "setup.org", "named.org"}));
    model.refresh({}, now, calendar);
    ASSERT_TRUE(agrees());
    EXPECT_EQ(cache->unlooked, 0);
    model.refresh({}, now, calendar);
    EXPECT_EQ(cache->unlooked, 5);

    // Same sizes, so that only the looks at them find the changes.
    std::ofstream(notes / "crlf.org", std::ios::binary)
        << "#+CATEGORY: Lines\r\n* TODO Pay rent\r\n  DEADLINE: <2026-03-04 Wed ++1m>\r\n"
           "* TODO Call Bob :phone:\r\n  SCHEDULED: <2026-03-05 Thu 15:00>\r\n"
           "  :PROPERTIES:\r\n  :Effort: 0:30\r\n  :END:\r\n"
           "* Notes\r\n  Met <2026-03-06 Fri 12:00> and [2026-03-05 Thu].\r\n"
           "  :LOGBOOK:\r\n  CLOCK: [2026-03-02 Mon 09:00]--[2026-03-02 Mon 09:45] =>  0:45\r\n"
           "  :END:\r\n";
    std::ofstream(notes / "new.org", std::ios::binary) << "* TODO Added\n  SCHEDULED: <2026-03-05 Thu>\n";
    fs::remove(notes / "marked.org");
    fs::rename(notes / "work.org", notes / "moved.org");
    ASSERT_TRUE(settle({"moved.org", "crlf.org", "new.org", "setup.org", "named.org"}));
    const std::int64_t parses = cache->parses;
    model.refresh({}, now, calendar);
    EXPECT_TRUE(agrees());
    EXPECT_EQ(cache->parses, parses + 3); // crlf, new and moved
    EXPECT_EQ(cache->unlooked, 5 + 2);    // setup and named

    // A file changed at once after the refresh that looked at it: its change
    // comes after that look, whatever the clock's grain.
    std::ofstream(notes / "new.org", std::ios::binary) << "* TODO Added\n  SCHEDULED: <2026-03-06 Fri>\n";
    ASSERT_TRUE(settle({"moved.org", "crlf.org", "new.org", "setup.org", "named.org"}));
    model.refresh({}, now, calendar);
    EXPECT_TRUE(agrees());
    EXPECT_EQ(cache->unlooked, 7 + 4);

    // Events lost: nothing read before is known unchanged.
    workspace->handleBatch({WatchEvent::rescan(notes.string())});
    ASSERT_TRUE(settle({"moved.org", "crlf.org", "new.org", "setup.org", "named.org"}));
    model.refresh({}, now, calendar);
    EXPECT_TRUE(agrees());
    EXPECT_EQ(cache->unlooked, 11);
    model.refresh({}, now, calendar);
    EXPECT_EQ(cache->unlooked, 11 + 5);
    workspace.reset(); // before the application goes
}

} // namespace
} // namespace quivane
