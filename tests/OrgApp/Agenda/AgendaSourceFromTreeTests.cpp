#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Agenda/Reminders.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Syntax/TextEdit.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// An open document's source, read from the document's own tree and model,
// against the scan of the same text: the agenda must not tell them apart.
class FromTree : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quivane-agenda-tree-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "notes");
        // On disk the file says something else, so that its entry is never the answer.
        std::ofstream(root / "notes" / "a.org", std::ios::binary) << "* Other\n";
        workspace = std::make_unique<WorkspaceModel>(
            root / "data", IndexSettings::with(OrgSettings::defaults()), std::make_shared<InlineExecutor>());
        workspace->addRoot((root / "notes").string());
    }
    void TearDown() override {
        workspace.reset();
        fs::remove_all(root);
    }
    std::u16string path() const { return utf8ToUtf16((root / "notes" / "a.org").string()); }

    // The sources one fresh model gathers, with blocking on or off, and its
    // cache. Without blocking the tree's text is read a stretch at a time.
    std::pair<std::vector<AgendaSource>, std::shared_ptr<AgendaSourceCache>>
    gather(const AgendaModel::Open& open, bool blocking = true) {
        auto cache = std::make_shared<AgendaSourceCache>();
        AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
        AgendaOptions options;
        options.enforceTodoDependencies = blocking;
        options.enforceTodoCheckboxDependencies = blocking;
        model.setOptions(options);
        std::vector<AgendaSource> out;
        model.sources(open, [&](std::vector<AgendaSource> sources) { out = std::move(sources); });
        return {std::move(out), cache};
    }

    fs::path root;
    std::unique_ptr<WorkspaceModel> workspace;
};

void expectSame(const AgendaSource& tree, const AgendaSource& scan) {
    EXPECT_EQ(tree.path, scan.path);
    EXPECT_EQ(tree.readsSetupFiles, scan.readsSetupFiles);
    EXPECT_EQ(tree.headings, scan.headings);
    EXPECT_EQ(tree.stamps, scan.stamps);
    EXPECT_EQ(tree.sexps, scan.sexps);
    EXPECT_EQ(tree.blocks, scan.blocks);
    EXPECT_EQ(tree.progress, scan.progress);
    EXPECT_EQ(tree.keywords, scan.keywords);
    EXPECT_EQ(tree.notDoneKeywords, scan.notDoneKeywords);
    EXPECT_EQ(tree.firstDone, scan.firstDone);
    EXPECT_EQ(tree.archiveKeyword, scan.archiveKeyword);
    EXPECT_EQ(tree.archiveProperties, scan.archiveProperties);
    EXPECT_EQ(tree.priorities, scan.priorities);
    EXPECT_EQ(tree.textSize(), scan.textSize());
    EXPECT_EQ(*tree.text(), *scan.text());
    ASSERT_TRUE(tree.dayIndex && scan.dayIndex);
    EXPECT_EQ(tree.dayIndex->withDeadline, scan.dayIndex->withDeadline);
    EXPECT_EQ(tree.dayIndex->withScheduled, scan.dayIndex->withScheduled);
}

struct Case {
    const char* name;
    std::string text;
    // What the fixture is there for, so that an empty source cannot pass.
    std::function<bool(const AgendaSource&)> shows;
};

std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string planning = "#+TODO: TODO NEXT(n) | DONE(d) CANCELLED(c)\n"
                             "* NEXT [#A] Call Ann :work:\n"
                             "SCHEDULED: <2026-03-04 Wed 10:00 +1w> DEADLINE: <2026-03-06 Fri -2d>\n"
                             "* DONE Filed\nCLOSED: [2026-03-01 Sun 09:12]\n"
                             "* CANCELLED Dropped\n"
                             "* TODO Parent\n** TODO Child\n- [ ] open box\n";

std::vector<Case> cases() {
    return {
        {"TodoStatesAndPlanning", planning,
         [](const AgendaSource& s) {
             return s.keywords.size() == 4 && s.headings.size() == 5 && s.headings[0].scheduled &&
                    s.headings[0].deadline && s.headings[3].blockedByHierarchy;
         }},
        {"RangesAndStamps",
         "* Trip\n<2026-03-04 Wed>--<2026-03-07 Sat>\n* Meeting\n<2026-03-05 Thu 14:00-15:00> text\n"
         "* In code\n#+begin_src org\n<2026-03-04 Wed>--<2026-03-05 Thu>\n#+end_src\n",
         [](const AgendaSource& s) { return s.blocks.size() == 1 && !s.stamps.empty(); }},
        {"DiarySexps",
         "* Anniversaries\n%%(diary-anniversary 3 4 2000) Ann's day\n"
         "* Float\n<%%(diary-float t 1 1)>\n* Broken\n%%(diary-block\n",
         [](const AgendaSource& s) { return !s.sexps.empty() && !s.stamps.empty(); }},
        {"CategoriesAndInheritedTags",
         "#+CATEGORY: Home\n#+FILETAGS: :family:\n* Top :garden:\n:PROPERTIES:\n:CATEGORY: Yard\n:END:\n"
         "** TODO Weed <2026-03-04 Wed>\n*** Deep :urgent:\n* Other\n",
         [](const AgendaSource& s) {
             return s.headings.size() == 4 && s.headings[1].category == u"Yard" &&
                    s.headings[3].category == u"Home" && s.headings[2].tags.size() == 3;
         }},
        {"PropertyDrawers",
         "#+PROPERTY: Effort 0:30\n* TODO Task\n:PROPERTIES:\n:ID: abc\n:Owner: Ann\n:Owner+: Bob\n"
         ":WHEN: <2026-03-08 Sun>\n:END:\n** Sub\n",
         [](const AgendaSource& s) {
             return s.headings[0].properties.at(u"OWNER") == u"Ann Bob" && !s.stamps.empty();
         }},
        {"Habits",
         "* TODO Exercise\nSCHEDULED: <2026-03-04 Wed .+1d/3d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n"
         ":LOGBOOK:\n- State \"DONE\"       from \"TODO\"       [2026-03-02 Mon 08:00] \\\\\n  felt good\n"
         "CLOCK: [2026-03-02 Mon 08:00]--[2026-03-02 Mon 08:30] =>  0:30\n:END:\n",
         [](const AgendaSource& s) {
             return s.headings[0].habit.has_value() && s.habits().size() == 1 && s.progress.size() == 2;
         }},
        {"ArchiveAndComments",
         "#+ARCHIVE: old.org::\n* Kept <2026-03-04 Wed>\n* Stored :ARCHIVE:\n** Below <2026-03-04 Wed>\n"
         "* COMMENT Draft <2026-03-04 Wed>\n* Moved\n:PROPERTIES:\n:ARCHIVE: %s_done::\n:END:\n",
         [](const AgendaSource& s) {
             return s.archiveKeyword == u"old.org::" && s.archiveProperties.size() == 1 &&
                    s.headings[1].skipped && s.headings[2].skipped && s.headings[3].skipped &&
                    s.stamps.size() == 1;
         }},
        {"CrLf", crlf(planning),
         [](const AgendaSource& s) {
             return s.headings.size() == 5 && !s.headings[0].line.ends_with(u"\r") && s.progress.size() == 1;
         }},
        {"ByteOrderMark", "\xEF\xBB\xBF" + planning,
         [](const AgendaSource& s) { return s.headings.size() == 5 && s.text()->front() == u'#'; }},
        {"Empty", "", [](const AgendaSource& s) { return s.headings.empty(); }},
    };
}

TEST_F(FromTree, TheDocumentsParseGivesTheScansSource) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        DocumentState state(std::vector<std::uint8_t>(c.text.begin(), c.text.end()), OrgSettings::defaults());
        // Once as opened, once after edits, so that the model the document
        // keeps up to date by parts is the one read.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (round == 1) {
                const auto lf = state.text().find(u"\r\n") == std::u16string::npos ? u"\n" : u"\r\n";
                const auto end = std::int64_t(state.text().size());
                std::u16string added =
                    std::u16string(u"* TODO Added :new:") + lf + u"SCHEDULED: <2026-03-09 Mon>" + lf;
                state.apply({{{end, end}, added}}, state.revision());
                if (const auto at = state.text().find(u"2026-03-04"); at != std::u16string::npos)
                    state.apply({{{std::int64_t(at), std::int64_t(at + 10)}, u"2026-03-05"}},
                                state.revision());
            }
            for (const bool blocking : {true, false}) {
                SCOPED_TRACE(blocking ? "blocking" : "not blocking");
                AgendaModel::Open fromTree;
                fromTree.emplace(path(), AgendaModel::OpenText(state));
                const auto [trees, treeCache] = gather(fromTree, blocking);
                const auto [scans, scanCache] = gather({{path(), state.text()}}, blocking);
                ASSERT_EQ(trees.size(), 1u);
                ASSERT_EQ(scans.size(), 1u);
                EXPECT_EQ(treeCache->fromTrees, 1);
                EXPECT_EQ(treeCache->parses, 0);
                EXPECT_EQ(scanCache->parses, 1);
                EXPECT_TRUE(trees[0].green().sameNode(state.tree().green()));
                if (round == 0 && blocking) {
                    EXPECT_TRUE(c.shows(scans[0]));
                }
                expectSame(trees[0], scans[0]);
            }
        }
    }
}

// Sections of every kind, many times over, in stretches down to one
// section each: a log line's note on the first line of the next stretch, a
// diary expression whose reading runs on past its section.
std::string manySections(int count) {
    std::string out = "#+TODO: TODO NEXT(n) | DONE(d)\n#+CATEGORY: Many\n";
    for (int i = 0; i < count; ++i) {
        const std::string day = std::to_string(10 + i % 18);
        out += "* NEXT [#B] Task " + std::to_string(i) + " :t" + std::to_string(i % 4) + ":\n";
        out += "SCHEDULED: <2026-03-" + day + " Tue 10:00 +1w> DEADLINE: <2026-03-" + day + " Tue -2d>\n";
        out += ":PROPERTIES:\n:WHEN: <2026-04-0" + std::to_string(1 + i % 9) + " Wed>\n:END:\n";
        out += "<2026-03-04 Wed>--<2026-03-0" + std::to_string(5 + i % 4) + " Sat> trip\n";
        out += "** DONE Child\nCLOSED: [2026-03-01 Sun 09:12]\n";
        out += "- State \"DONE\"       from \"NEXT\"       [2026-03-02 Mon 08:00] \\\\\n";
        out += "* Log " + std::to_string(i) +
               "\nCLOCK: [2026-03-02 Mon 08:00]--[2026-03-02 Mon 08:30] =>  0:30\n"
               "  - clocked note\n";
        if (i % 5 == 0)
            out += "* Diary\n%%(diary-anniversary 3 4 2000) Ann's day\n* Broken\n%%(diary-block\n"
                   "* Across\n%%(diary-date 3\n* 4 2026) read on into the next section\n";
        out += std::string(std::size_t(i % 7) * 40, 'x') + "\n";
    }
    return out;
}

// A source read from a tree a stretch at a time, however short the
// stretches, is the scan of the same text.
TEST(FromTreeInStretches, GivesTheScansSource) {
    std::vector<Case> all = cases();
    all.push_back({"Many", manySections(60), [](const AgendaSource& s) {
                       return s.headings.size() > 200 && s.sexps.size() == 24 && s.progress.size() == 180 &&
                              s.progress[1].note && !s.blocks.empty();
                   }});
    all.push_back(
        {"ManyCrLf", crlf(manySections(60)), [](const AgendaSource& s) { return !s.sexps.empty(); }});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const std::u16string text = SourceText(std::vector<std::uint8_t>(c.text.begin(), c.text.end())).text;
        const AgendaSource scan(u"/w/a.org", text, OrgSettings::defaults());
        // The other cases show what they are for with blocking on.
        if (std::string_view(c.name).starts_with("Many")) {
            EXPECT_TRUE(c.shows(scan));
        }
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        const DocumentModel model(tree);
        for (const std::size_t stretch :
             {std::size_t{1}, std::size_t{300}, std::size_t{5000}, std::size_t{1} << 20}) {
            SCOPED_TRACE(stretch);
            expectSame(AgendaSource(u"/w/a.org", tree, model, stretch), scan);
        }
    }
}

// A document edited again and again, its source each time brought up from
// the one before: the sections the edit left alone keep their records, and
// what comes out is the scan of the new text, down to the agenda's days. The
// edits fall at the start, in the middle and at the end, add and remove
// headings, change what a diary expression of an earlier section reads on
// into, and add a category keyword, which every section reads. Two edits far
// apart make one change across the sections between them, whose old records
// (stamps, diary lines, blocks and log lines among them) all give way.
TEST(FollowingEdits, GivesTheScansSource) {
    struct Edit {
        const char* name;
        std::u16string find; // empty: the end of the text
        std::u16string replacement;
        bool keeps; // the sections the edit left alone keep their records
        std::u16string farFind = {}; // a second edit further down, made with the first
        std::u16string farReplacement = {};
    };
    const std::vector<Edit> edits = {
        {"first heading", u"Task 0 ", u"Task zero <2026-03-06 Fri> ", true},
        {"middle", u"Task 30 ", u"Task 30 moved <2026-03-07 Sat> ", true},
        {"end", u"", u"* TODO Last\nSCHEDULED: <2026-03-06 Fri>\n", true},
        {"added heading", u"* Log 20\n", u"* TODO Added\nDEADLINE: <2026-03-07 Sat>\n* Log 20\n", true},
        {"removed heading", u"* Log 40\n", u"", true},
        {"read on into", u"* 4 2026) read on", u"* 5 2026) read on", true},
        {"state note", u"* Log 12\n", u"* TODO Log twelve\n", true},
        {"category keyword", u"* Log 50\n", u"* Log 50\n#+CATEGORY: Later\n", false},
        {"after the fall back", u"Task 55 ", u"Task 55 again ", true},
        {"across many sections", u"Task 20 ", u"Task 20 far <2026-03-08 Sun> ", true, u"* Log 38\n",
         u"* TODO Log 38\n"},
    };
    const std::int64_t monday = Days::absolute(2026, 3, 2);
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "CR LF" : "LF");
        const std::string fixture = windows ? crlf(manySections(60)) : manySections(60);
        DocumentState state(std::vector<std::uint8_t>(fixture.begin(), fixture.end()), OrgSettings::defaults());
        const std::u16string lf = windows ? u"\r\n" : u"\n";
        AgendaSource source(u"/w/a.org", state.tree(), *state.sharedModel(), 300);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            std::u16string find = edit.find, replacement = edit.replacement, farFind = edit.farFind,
                           farReplacement = edit.farReplacement;
            for (auto* t : {&find, &replacement, &farFind, &farReplacement})
                for (auto at = t->find(u'\n'); windows && at != std::u16string::npos; at = t->find(u'\n', at + 2))
                    t->insert(at, u"\r");
            const auto at = find.empty() ? state.text().size() : state.text().find(find);
            ASSERT_NE(at, std::u16string::npos);
            std::vector<TextEdit> changes{{{std::int64_t(at), std::int64_t(at + find.size())}, replacement}};
            if (!farFind.empty()) {
                const auto far = state.text().find(farFind, at + find.size());
                ASSERT_NE(far, std::u16string::npos);
                changes.push_back({{std::int64_t(far), std::int64_t(far + farFind.size())}, farReplacement});
            }
            state.apply(changes, state.revision());
            // The older records' lines, kept so that their buffers stay where they are.
            const std::vector<AgendaSource::Heading> older = source.headings;
            source = AgendaSource::following(std::move(source), state.tree(), *state.sharedModel(), 300);
            const AgendaSource scan(u"/w/a.org", state.text(), OrgSettings::defaults());
            expectSame(source, scan);
            const std::vector<AgendaSource> spliced{source}, scanned{scan};
            EXPECT_EQ(Agenda::list(spliced, monday, 14, monday, {9, 0}, AgendaOptions()),
                      Agenda::list(scanned, monday, 14, monday, {9, 0}, AgendaOptions()));
            std::size_t keptLines = 0;
            for (std::size_t i = 0; i < std::min(older.size(), source.headings.size()); ++i)
                keptLines += older[i].line.data() == source.headings[i].line.data() ||
                             older[older.size() - 1 - i].line.data() ==
                                 source.headings[source.headings.size() - 1 - i].line.data();
            if (edit.keeps)
                EXPECT_GT(keptLines, older.size() / 2);
            else
                EXPECT_EQ(keptLines, 0u);
        }
        EXPECT_TRUE(source.sexps.size() >= 20 && source.headings.size() > 200 && source.progress.size() > 100);
    }
}

// The model brings an edited document's source up from the one it made of
// the older version, when only its cache holds that one; a source someone
// else still holds is left as it is, and the new one read whole.
TEST_F(FromTree, AnEditedDocumentsSourceFollowsTheOlderOne) {
    const std::string text = manySections(12);
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    auto cache = std::make_shared<AgendaSourceCache>();
    AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
    auto read = [&] {
        AgendaModel::Open open;
        open.emplace(path(), AgendaModel::OpenText(state));
        std::vector<AgendaSource> out;
        model.sources(open, [&](std::vector<AgendaSource> sources) { out = std::move(sources); });
        return out;
    };
    auto edit = [&](std::u16string_view find, std::u16string_view replacement) {
        const auto at = state.text().find(find);
        ASSERT_NE(at, std::u16string::npos);
        state.apply({{{std::int64_t(at), std::int64_t(at + find.size())}, std::u16string(replacement)}},
                    state.revision());
    };
    const auto first = read();
    edit(u"Task 6 ", u"Task six <2026-03-06 Fri> ");
    const auto second = read();
    ASSERT_EQ(second.size(), 1u);
    expectSame(second[0], AgendaSource(path(), state.text(), OrgSettings::defaults()));
    // The sections after the edit keep their records.
    EXPECT_EQ(second[0].headings.back().line.data(), first[0].headings.back().line.data());
    EXPECT_EQ(cache->fromTrees, 2);

    const AgendaSourceCache::Source held = cache->open.at(path()).source;
    edit(u"Task 8 ", u"Task eight ");
    const auto third = read();
    ASSERT_EQ(third.size(), 1u);
    expectSame(third[0], AgendaSource(path(), state.text(), OrgSettings::defaults()));
    EXPECT_NE(third[0].headings.back().line.data(), first[0].headings.back().line.data());
    EXPECT_EQ(held->headings.size(), second[0].headings.size());
}

// The source of one version is read once, and a document that names a
// setup file or was parsed with other settings is scanned as before.
TEST_F(FromTree, ReadOnceForEachVersionElseScanned) {
    auto cache = std::make_shared<AgendaSourceCache>();
    AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
    const auto gather = [&](const DocumentState& state) {
        std::vector<AgendaSource> out;
        model.sources({{path(), AgendaModel::OpenText(state)}},
                      [&](std::vector<AgendaSource> s) { out = std::move(s); });
        return out;
    };
    const std::string text = "* TODO Call\nSCHEDULED: <2026-03-04 Wed>\n";
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    gather(state);
    gather(state);
    EXPECT_EQ(cache->fromTrees, 1);
    state.apply({{{2, 6}, u"NEXT"}}, state.revision());
    EXPECT_EQ(gather(state).at(0).headings.at(0).todo, std::nullopt); // NEXT is no keyword here
    EXPECT_EQ(cache->fromTrees, 2);
    EXPECT_EQ(cache->parses, 0);

    OrgSettings other = OrgSettings::defaults();
    other.todoSequences.front().active.push_back({u"NEXT", {}, {}, {}});
    state.setDefaults(other);
    // Parsed by the document with NEXT as a keyword, scanned without it.
    EXPECT_EQ(gather(state).at(0).headings.at(0).todo, std::nullopt);
    EXPECT_EQ(cache->parses, 1);

    const std::string setup = "#+SETUPFILE: nowhere.org\n* TODO Call\n";
    DocumentState named(std::vector<std::uint8_t>(setup.begin(), setup.end()), OrgSettings::defaults());
    gather(named);
    EXPECT_EQ(cache->parses, 2);
    EXPECT_EQ(cache->fromTrees, 2);
    // Closed, the document's entry and the nodes it holds are let go.
    model.sources({}, [](std::vector<AgendaSource>) {});
    EXPECT_FALSE(cache->open.contains(path()));
}

// A setup file named by an edit in the middle of a document read before is
// seen, though only the changed sections are looked at again; what is kept
// of the document's tree for that goes when it closes.
TEST_F(FromTree, ASetupFileNamedByAnEditIsScanned) {
    auto cache = std::make_shared<AgendaSourceCache>();
    AgendaModel model(*workspace, cache, std::make_shared<InlineExecutor>());
    const std::string text = manySections(40);
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    const auto gather = [&] {
        model.sources({{path(), AgendaModel::OpenText(state)}}, [](std::vector<AgendaSource>) {});
    };
    const auto edit = [&](std::u16string_view find, std::u16string_view replacement) {
        const auto at = state.text().find(find);
        ASSERT_NE(at, std::u16string::npos);
        state.apply({{{std::int64_t(at), std::int64_t(at + find.size())}, std::u16string(replacement)}},
                    state.revision());
    };
    gather();
    edit(u"* Log 30\n", u"* Log 30\nmore\n");
    gather();
    EXPECT_EQ(cache->parses, 0);
    EXPECT_TRUE(cache->setupless.contains(path()));
    edit(u"* Log 20\n", u"* Log 20\n#+SETUPFILE: nowhere.org\n");
    gather();
    EXPECT_EQ(cache->parses, 1);
    EXPECT_FALSE(cache->setupless.contains(path()));
    edit(u"#+SETUPFILE: nowhere.org\n", u"");
    gather();
    EXPECT_EQ(cache->parses, 1);
    model.sources({}, [](std::vector<AgendaSource>) {});
    EXPECT_TRUE(cache->setupless.empty());
}

// The lines of a source read from a tree are not remembered: the next
// refresh reads a newer version, and the memo would hold a whole day agenda
// of the document for nothing. Its days are still the scan's.
TEST_F(FromTree, ItsLinesAreNotRemembered) {
    const std::string text = "* TODO Call\nSCHEDULED: <2026-03-04 Wed>\n* Meet\n<2026-03-05 Thu 10:00>\n";
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    AgendaModel::Open open;
    open.emplace(path(), AgendaModel::OpenText(state));
    const auto [trees, treeCache] = gather(open);
    const auto [scans, scanCache] = gather({{path(), state.text()}});
    ASSERT_EQ(trees.size(), 1u);
    ASSERT_EQ(scans.size(), 1u);
    ASSERT_TRUE(trees[0].green());
    const std::int64_t monday = Days::absolute(2026, 3, 2);
    const AgendaOptions o;
    Agenda::Memo memo;
    const auto days = Agenda::list(trees, monday, 7, monday, {9, 0}, o, &memo);
    const std::uint64_t adopted = memo.adopt(o);
    for (const auto& lines : memo.find(adopted, trees[0], monday, 7, monday))
        EXPECT_FALSE(lines);
    EXPECT_EQ(days, Agenda::list(scans, monday, 7, monday, {9, 0}, o, &memo));
    for (const auto& lines : memo.find(adopted, scans[0], monday, 7, monday))
        EXPECT_TRUE(lines);
    EXPECT_EQ(days.at(2).items.size(), 1u);
}

// Read in parts, however short the parts, a document gives the days of its
// whole source: every day's lines in order, for a view of days, one with
// the log and the outline in the prefix, and one long after the dates; and
// the same habits and archive files. The parts hold no records across their
// ends: a subheading's outline and its skipping by an archived or commented
// heading come from a part before its own when the parts are short.
TEST(ReadInParts, GivesTheWholeSourcesDays) {
    std::vector<Case> all = cases();
    all.push_back({"Many", manySections(60), {}});
    all.push_back({"ManyCrLf", crlf(manySections(60)), {}});
    // Lines the sorting leaves in the order they were made: a deadline of a
    // later part comes before a timestamp of an earlier one.
    all.push_back({"TiesAcrossParts",
                   "* Early <2026-03-05 Thu>\n* Late\nDEADLINE: <2026-03-05 Thu>\n* TODO Later\n"
                   "SCHEDULED: <2026-03-05 Thu>\n* Last <2026-03-05 Thu>\n",
                   {}});
    AgendaOptions logged;
    logged.logMode = true;
    logged.logItems = {u"closed", u"clock", u"state"};
    logged.prefixFormat[u"agenda"] = u" %i %-12:c%b%?-12t% s";
    const std::int64_t monday = Days::absolute(2026, 3, 2);
    const std::vector<Agenda::DaysWanted> wanted = {{monday, 14, monday + 2, AgendaOptions()},
                                                    {monday - 1, 7, monday, logged},
                                                    {monday + 300, 2, monday + 300, {}}};
    std::size_t lines = 0, outlined = 0;
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const std::u16string text = SourceText(std::vector<std::uint8_t>(c.text.begin(), c.text.end())).text;
        const std::vector<AgendaSource> whole{AgendaSource(u"/w/a.org", text, OrgSettings::defaults())};
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        const DocumentModel model(tree);
        for (const std::size_t stretch : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
            SCOPED_TRACE(stretch);
            Agenda::PartLines read = Agenda::linesInParts(u"/w/a.org", tree, model, wanted, stretch);
            EXPECT_TRUE(read.source.readInParts());
            EXPECT_TRUE(read.source.headings.empty() && read.source.stamps.empty() &&
                        read.source.progress.empty());
            const auto source = std::make_shared<const AgendaSource>(std::move(read.source));
            for (std::size_t w = 0; w < wanted.size(); ++w) {
                const Agenda::DaysWanted& view = wanted[w];
                std::vector<Agenda::GivenLines> given;
                given.push_back({source.get(), std::move(read.lines[w])});
                const auto days = Agenda::list({source}, view.start, view.days, view.today, {9, 0},
                                               view.options, nullptr, std::move(given));
                EXPECT_EQ(days, Agenda::list(whole, view.start, view.days, view.today, {9, 0}, view.options));
                for (const AgendaDay& d : days) {
                    lines += d.items.size();
                    for (const AgendaItem& item : d.items)
                        outlined += item.line.view().find(u"->") != std::u16string_view::npos;
                }
            }
            const auto habits = source->habits(), wholeHabits = whole[0].habits();
            ASSERT_EQ(habits.size(), wholeHabits.size());
            for (std::size_t k = 0; k < habits.size(); ++k) {
                EXPECT_EQ(habits[k].title, wholeHabits[k].title);
                EXPECT_EQ(habits[k].offset, wholeHabits[k].offset);
                EXPECT_EQ(habits[k].habit, wholeHabits[k].habit);
            }
            EXPECT_EQ(source->archiveFiles(u"%s_archive::"), whole[0].archiveFiles(u"%s_archive::"));
            EXPECT_EQ(source->textSize(), whole[0].textSize());
        }
    }
    // The fixtures show lines, some of them under headings of other parts.
    EXPECT_GT(lines, 2000u);
    EXPECT_GT(outlined, 100u);
}

// The reminders' view of a document read in parts keeps only the lines a
// reminder may be made of, and they give the reminders of the whole source,
// in the same order: ties in fire time across parts, ranges, lines of the
// time after now and before it, done and untimed ones, and a big today of
// overdue lines that remind of nothing.
TEST(ReadInParts, TheRemindersViewKeepsOnlyWhatReminds) {
    std::string overdue;
    for (int i = 0; i < 40; ++i)
        overdue += "* TODO Late " + std::to_string(i) + "\nSCHEDULED: <2026-02-0" + std::to_string(1 + i % 9) +
                   " Sun 09:00>\n";
    const std::string timed =
        "#+CATEGORY: Timed\n* TODO Standup\nSCHEDULED: <2026-03-10 Tue 10:00>\n" + overdue +
        "* Review <2026-03-10 Tue 10:00>\n* Trip <2026-03-11 Wed 12:00>--<2026-03-12 Thu 13:30>\n"
        "* DONE Shipped\nSCHEDULED: <2026-03-10 Tue 11:00>\n* Early <2026-03-10 Tue 07:00> gone by\n"
        "* TODO Due\nDEADLINE: <2026-03-13 Fri 16:00> extra words\n* Untimed <2026-03-10 Tue>\n"
        "* Same time <2026-03-10 Tue 10:00> again\n";
    const std::vector<std::pair<const char*, std::string>> fixtures = {
        {"Timed", timed}, {"TimedCrLf", crlf(timed)}, {"Many", manySections(40)}};
    const CalendarContext utc = CalendarContext::utc();
    const Instant now = *utc.instant(2026, 3, 10, 8, 0);
    const Agenda::DaysWanted reminding = Reminders::wanted(now, utc, 7);
    Agenda::DaysWanted all = reminding;
    all.remindable = false;
    std::size_t reminded = 0;
    for (const auto& [name, fixture] : fixtures) {
        SCOPED_TRACE(name);
        const std::u16string text = SourceText(std::vector<std::uint8_t>(fixture.begin(), fixture.end())).text;
        const std::vector<AgendaSource> whole{AgendaSource(u"/w/a.org", text, OrgSettings::defaults())};
        const auto expected = Reminders::upcoming(whole, now, utc, 7, 10, 64);
        reminded += expected.size();
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        const DocumentModel model(tree);
        // Read alone, and beside a view of the same days that keeps every line.
        for (const auto& views : {std::vector{reminding}, std::vector{reminding, all}}) {
            for (const std::size_t stretch : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
                for (const std::size_t threads : {1, 3}) {
                    SCOPED_TRACE(views.size() * 100 + stretch * 10 + threads);
                    Agenda::PartLines read =
                        Agenda::linesInParts(u"/w/a.org", tree, model, views, stretch, nullptr, threads);
                    std::size_t kept = 0;
                    for (const auto& day : read.lines.at(0))
                        for (const AgendaItem& line : day) {
                            EXPECT_TRUE(Reminders::mayRemind(line));
                            ++kept;
                        }
                    if (views.size() == 2) {
                        std::size_t made = 0;
                        for (const auto& day : read.lines.at(1))
                            made += day.size();
                        EXPECT_LT(kept, made);
                    }
                    const auto source = std::make_shared<const AgendaSource>(std::move(read.source));
                    std::vector<Agenda::GivenLines> given;
                    given.push_back({source.get(), std::move(read.lines[0])});
                    EXPECT_EQ(Reminders::upcoming({source}, now, utc, 7, 10, 64, std::move(given)), expected);
                }
            }
        }
    }
    // Each fixture reminds of several lines: the comparisons are of something.
    EXPECT_GE(reminded, 10u);
}

// Read in runs of its top-level sections side by side, a document gives
// the lines and the source of the reading on one thread, in the same order:
// the file's facts that any run may hold (its last category keyword, its
// first archive keyword, its archive properties and habits) come out as one
// reading finds them, and a run's first heading is under none of another.
TEST(ReadInParts, RunsSideBySideReadAsOneThread) {
    // The second sections without the keywords the first ones begin with.
    const std::string more = manySections(20), later = more.substr(more.find("\n* "));
    const std::string spread =
        "#+ARCHIVE: first.org::\n#+PROPERTY: ARCHIVE file.org::\n** Orphan <2026-03-05 Thu>\n" + more +
        "* Stored :ARCHIVE:\n** Below <2026-03-05 Thu>\n"
        "* TODO Exercise\nSCHEDULED: <2026-03-04 Wed .+1d/3d>\n:PROPERTIES:\n:STYLE: habit\n"
        ":ARCHIVE: %s_mid::\n:END:\n#+CATEGORY: Late\n#+ARCHIVE: second.org::\n" +
        later + "* COMMENT Draft\n** TODO Hidden\nDEADLINE: <2026-03-05 Thu>\n";
    const std::vector<std::pair<const char*, std::string>> fixtures = {
        {"Many", manySections(60)}, {"ManyCrLf", crlf(manySections(60))}, {"Spread", spread},
        {"SpreadCrLf", crlf(spread)}};
    AgendaOptions logged;
    logged.logMode = true;
    logged.logItems = {u"closed", u"clock", u"state"};
    const std::int64_t monday = Days::absolute(2026, 3, 2);
    const std::vector<Agenda::DaysWanted> wanted = {{monday, 14, monday + 2, AgendaOptions()},
                                                    {monday - 1, 7, monday, logged},
                                                    {monday + 300, 2, monday + 300, {}}};
    for (const auto& [name, fixture] : fixtures) {
        SCOPED_TRACE(name);
        const std::u16string text = SourceText(std::vector<std::uint8_t>(fixture.begin(), fixture.end())).text;
        const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
        const DocumentModel model(tree);
        for (const std::size_t stretch : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20}) {
            SCOPED_TRACE(stretch);
            const Agenda::PartLines one = Agenda::linesInParts(u"/w/a.org", tree, model, wanted, stretch);
            std::size_t lines = 0;
            for (const auto& view : one.lines)
                for (const auto& day : view)
                    lines += day.size();
            EXPECT_GT(lines, 300u);
            for (const std::size_t threads : {2, 3, 8}) {
                SCOPED_TRACE(threads);
                if (stretch < 1000) {
                    EXPECT_GT(AgendaSource::runCuts(*tree.green(), model, threads * 4, stretch).size(), threads + 1);
                }
                const Agenda::PartLines runs =
                    Agenda::linesInParts(u"/w/a.org", tree, model, wanted, stretch, nullptr, threads);
                EXPECT_FALSE(runs.stopped);
                EXPECT_EQ(runs.lines, one.lines);
                const AgendaSource &a = runs.source, &b = one.source;
                EXPECT_TRUE(a.readInParts());
                EXPECT_EQ(a.readsSetupFiles, b.readsSetupFiles);
                EXPECT_EQ(a.keywords, b.keywords);
                EXPECT_EQ(a.archiveKeyword, b.archiveKeyword);
                EXPECT_EQ(a.archiveProperties, b.archiveProperties);
                EXPECT_EQ(a.textSize(), b.textSize());
                const auto habits = a.habits(), oneHabits = b.habits();
                ASSERT_EQ(habits.size(), oneHabits.size());
                for (std::size_t k = 0; k < habits.size(); ++k) {
                    EXPECT_EQ(habits[k].title, oneHabits[k].title);
                    EXPECT_EQ(habits[k].offset, oneHabits[k].offset);
                    EXPECT_EQ(habits[k].habit, oneHabits[k].habit);
                }
            }
        }
        if (std::string_view(name).starts_with("Spread")) {
            const Agenda::PartLines one = Agenda::linesInParts(u"/w/a.org", tree, model, wanted, 300);
            EXPECT_EQ(one.source.archiveKeyword, u"first.org::");
            EXPECT_EQ(one.source.archiveProperties,
                      (std::vector<std::u16string>{u"file.org::", u"%s_mid::"}));
            EXPECT_EQ(one.source.habits().size(), 1u);
            // Every entry takes the file's last category keyword.
            for (const auto& day : one.lines.at(0))
                for (const AgendaItem& item : day)
                    EXPECT_EQ(item.category, u"Late");
        }
        // An outdated reading stops in every run and gives no lines.
        const std::atomic<bool> stop{true};
        const Agenda::PartLines stopped = Agenda::linesInParts(u"/w/a.org", tree, model, wanted, 300, &stop, 4);
        EXPECT_TRUE(stopped.stopped);
        for (const auto& view : stopped.lines)
            EXPECT_TRUE(view.empty());
    }
}

// The days shown, the TODO list and the reminders of a model that reads a
// big document in parts are those of a model that reads it whole; the
// document's source is not kept, and a view of more than days reads it whole.
TEST_F(FromTree, ABigDocumentReadInPartsShowsTheSame) {
    const std::string text =
        manySections(12) +
        "* TODO Standup\nSCHEDULED: <2026-03-04 Wed 11:00>\n"
        "* Review <2026-03-05 Thu 15:00>\n"
        "* TODO Stretch\nSCHEDULED: <2026-03-03 Tue .+1d/3d>\n:PROPERTIES:\n:STYLE: habit\n:END:\n";
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    const CalendarContext utc = CalendarContext::utc();
    const Instant wednesday = *utc.instant(2026, 3, 4, 9, 0);
    auto partsCache = std::make_shared<AgendaSourceCache>(),
         wholeCache = std::make_shared<AgendaSourceCache>();
    AgendaModel parts(*workspace, partsCache, std::make_shared<InlineExecutor>());
    AgendaModel whole(*workspace, wholeCache, std::make_shared<InlineExecutor>());
    parts.setReadsInParts(1, 300);
    const auto open = [&] {
        AgendaModel::Open o;
        o.emplace(path(), AgendaModel::OpenText(state));
        return o;
    };
    for (AgendaModel* model : {&parts, &whole}) {
        model->setMode(AgendaMode::agenda(14, 0));
        model->refresh(open(), wednesday, utc);
    }
    EXPECT_EQ(partsCache->readInParts, 1);
    EXPECT_TRUE(partsCache->open.empty());
    EXPECT_GT(parts.days().at(0).items.size() + parts.days().at(2).items.size(), 20u);
    EXPECT_EQ(parts.days(), whole.days());
    ASSERT_EQ(parts.publishedSources()->size(), 1u);
    EXPECT_TRUE(parts.publishedSources()->at(0)->readInParts());
    EXPECT_EQ(AgendaModel::habitEntries(*parts.publishedSources()),
              AgendaModel::habitEntries(*whole.publishedSources()));
    EXPECT_EQ(AgendaModel::habitEntries(*parts.publishedSources()).size(), 1u);

    std::vector<Reminder> partsReminders, wholeReminders;
    parts.reminders(open(), wednesday, utc, 7, 10,
                    [&](std::vector<Reminder> r) { partsReminders = std::move(r); });
    whole.reminders(open(), wednesday, utc, 7, 10,
                    [&](std::vector<Reminder> r) { wholeReminders = std::move(r); });
    EXPECT_EQ(partsCache->readInParts, 2);
    EXPECT_GE(partsReminders.size(), 2u);
    EXPECT_EQ(partsReminders, wholeReminders);

    for (AgendaModel* model : {&parts, &whole}) {
        model->setMode(AgendaMode::todo());
        model->refresh(open(), wednesday, utc);
    }
    EXPECT_EQ(partsCache->readInParts, 2);
    EXPECT_FALSE(parts.list().empty());
    EXPECT_EQ(parts.list(), whole.list());
}

// The reminders read a big document in parts for the widgets' week as well
// (two models over one cache, as the window's duties have them): the
// widgets' refresh of the same version takes those lines instead of reading
// the document again, and shows what a model reading it whole shows; after
// an edit, or for another week, it reads the document itself.
TEST_F(FromTree, RemindersReadAheadForTheWidgetsWeek) {
    const std::string fixture = manySections(12) +
                                "* TODO Standup\nSCHEDULED: <2026-03-04 Wed 11:00>\n"
                                "* TODO Stretch\nSCHEDULED: <2026-03-03 Tue .+1d/3d>\n:PROPERTIES:\n"
                                ":STYLE: habit\n:END:\n";
    struct Edit {
        const char* name;
        std::u16string find; // empty: the end of the text
        std::u16string replacement;
    };
    const std::vector<Edit> edits = {
        {"stamp added", u"Task 3 ", u"Task 3 <2026-03-05 Thu 15:00> "},
        {"stamp removed", u"SCHEDULED: <2026-03-04 Wed 11:00>\n", u""},
        {"deadline moved", u"DEADLINE: <2026-03-12", u"DEADLINE: <2026-03-06"},
        {"habit removed", u":STYLE: habit\n", u""},
        {"habit added", u":PROPERTIES:\n:END:\n", u":PROPERTIES:\n:STYLE: habit\n:END:\n"},
        {"category", u"#+CATEGORY: Many\n", u"#+CATEGORY: Other\n"},
        {"todo keywords", u"#+TODO: TODO NEXT(n) | DONE(d)", u"#+TODO: TODO | NEXT DONE(d)"},
        {"end", u"", u"* TODO Last\nDEADLINE: <2026-03-05 Thu>\n"},
    };
    const CalendarContext utc = CalendarContext::utc();
    const Instant wednesday = *utc.instant(2026, 3, 4, 9, 0);
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "CR LF" : "LF");
        const std::string text = windows ? crlf(fixture) : fixture;
        DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
        const auto open = [&] {
            AgendaModel::Open o;
            o.emplace(path(), AgendaModel::OpenText(state));
            return o;
        };
        auto cache = std::make_shared<AgendaSourceCache>();
        AgendaModel reminders(*workspace, cache, std::make_shared<InlineExecutor>());
        AgendaModel widgets(*workspace, cache, std::make_shared<InlineExecutor>());
        for (AgendaModel* model : {&reminders, &widgets})
            model->setReadsInParts(1, 300);
        widgets.setMode(AgendaMode::agenda(7, 0));
        widgets.setStartOnWeekday(std::nullopt);
        // Both read once more, as a fresh model would.
        const auto expectFresh = [&](const std::vector<Reminder>& reminded) {
            AgendaModel whole(*workspace, std::make_shared<AgendaSourceCache>(), std::make_shared<InlineExecutor>());
            whole.setMode(AgendaMode::agenda(7, 0));
            whole.setStartOnWeekday(std::nullopt);
            whole.refresh(open(), wednesday, utc);
            EXPECT_EQ(widgets.days(), whole.days());
            EXPECT_EQ(AgendaModel::habitEntries(*widgets.publishedSources()),
                      AgendaModel::habitEntries(*whole.publishedSources()));
            std::vector<Reminder> fresh;
            whole.reminders(open(), wednesday, utc, 7, 10, [&](std::vector<Reminder> r) { fresh = std::move(r); });
            EXPECT_EQ(reminded, fresh);
        };
        // One pass: the reminders, then the widgets on the same version.
        const auto pass = [&](Instant widgetsAt, const std::function<void()>& between) {
            std::vector<Reminder> reminded;
            reminders.reminders(open(), wednesday, utc, 7, 10,
                                [&](std::vector<Reminder> r) { reminded = std::move(r); },
                                widgets.partsWantedAt(wednesday, utc));
            between();
            widgets.refresh(open(), widgetsAt, utc);
            return reminded;
        };
        std::vector<Reminder> reminded = pass(wednesday, [] {});
        EXPECT_EQ(cache->readInParts, 1);
        EXPECT_EQ(cache->takenAhead, 1);
        EXPECT_TRUE(cache->ahead.empty());
        EXPECT_GT(widgets.days().at(0).items.size(), 20u);
        EXPECT_EQ(AgendaModel::habitEntries(*widgets.publishedSources()).size(), 1u);
        expectFresh(reminded);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            std::u16string find = edit.find, replacement = edit.replacement;
            for (auto* t : {&find, &replacement})
                for (auto at = t->find(u'\n'); windows && at != std::u16string::npos; at = t->find(u'\n', at + 2))
                    t->insert(at, u"\r");
            const auto at = find.empty() ? state.text().size() : state.text().find(find);
            ASSERT_NE(at, std::u16string::npos);
            state.apply({{{std::int64_t(at), std::int64_t(at + find.size())}, replacement}}, state.revision());
            const std::int64_t read = cache->readInParts, taken = cache->takenAhead;
            reminded = pass(wednesday, [] {});
            EXPECT_EQ(cache->readInParts, read + 1);
            EXPECT_EQ(cache->takenAhead, taken + 1);
            expectFresh(reminded);
        }
        // An edit between the two: the widgets read the new version themselves.
        const std::int64_t read = cache->readInParts, taken = cache->takenAhead;
        reminded = pass(wednesday, [&] {
            const auto at = state.text().find(u"Task 5 ");
            state.apply({{{std::int64_t(at), std::int64_t(at)}, u"<2026-03-06 Fri> "}}, state.revision());
        });
        EXPECT_EQ(cache->readInParts, read + 2);
        EXPECT_EQ(cache->takenAhead, taken);
        EXPECT_TRUE(cache->ahead.empty());
        AgendaModel whole(*workspace, std::make_shared<AgendaSourceCache>(), std::make_shared<InlineExecutor>());
        whole.setMode(AgendaMode::agenda(7, 0));
        whole.setStartOnWeekday(std::nullopt);
        whole.refresh(open(), wednesday, utc);
        EXPECT_EQ(widgets.days(), whole.days());
        // The widgets' week begun on another day is another week.
        pass(wednesday + std::chrono::hours(24), [] {});
        EXPECT_EQ(cache->readInParts, read + 4);
        EXPECT_EQ(cache->takenAhead, taken);
        // Lines read ahead and not taken go with the open sources.
        reminders.reminders(open(), wednesday, utc, 7, 10, [](std::vector<Reminder>) {},
                            widgets.partsWantedAt(wednesday, utc));
        EXPECT_EQ(cache->ahead.size(), 1u);
        cache->releaseOpen();
        EXPECT_TRUE(cache->ahead.empty());
    }
}

// Gatherings begun before the model is told they are outdated end without
// computing: the refresh publishes nothing and ends, the reminders are not
// called back. The next refresh reads the document again.
TEST_F(FromTree, OutdatedGatheringsInPartsEnd) {
    const std::string text = manySections(12);
    DocumentState state(std::vector<std::uint8_t>(text.begin(), text.end()), OrgSettings::defaults());
    const CalendarContext utc = CalendarContext::utc();
    const Instant wednesday = *utc.instant(2026, 3, 4, 9, 0);
    auto executor = std::make_shared<ManualExecutor>();
    auto cache = std::make_shared<AgendaSourceCache>();
    AgendaModel model(*workspace, cache, executor);
    model.setReadsInParts(1, 300);
    model.setMode(AgendaMode::agenda(14, 0));
    const auto open = [&] {
        AgendaModel::Open o;
        o.emplace(path(), AgendaModel::OpenText(state));
        return o;
    };
    bool refreshed = false, reminded = false;
    model.refresh(open(), wednesday, utc, [&] { refreshed = true; });
    model.reminders(open(), wednesday, utc, 7, 10, [&](std::vector<Reminder>) { reminded = true; });
    model.outdate();
    while (executor->runNext()) {
    }
    EXPECT_TRUE(refreshed);
    EXPECT_FALSE(reminded);
    EXPECT_FALSE(model.isComputing());
    EXPECT_TRUE(model.days().empty());

    model.refresh(open(), wednesday, utc);
    while (executor->runNext()) {
    }
    ASSERT_EQ(model.days().size(), 14u);
    EXPECT_FALSE(model.days().at(2).items.empty());
}

} // namespace
} // namespace quivane
