#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include "OrgApp/Support/BackgroundJobs.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/KeyLayer/ModeLineModel.h"
#include "tests/LineEndTesting.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace TextStats {
void PrintTo(const Region& r, std::ostream* out) {
    *out << r.lines << " lines, " << r.words << " words, " << r.characters << " chars";
}
} // namespace TextStats
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool until(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
}

std::string u8(const std::optional<std::u16string>& s) { return s ? utf16ToUtf8(*s) : "<none>"; }

// The focused pane as plain values the mode line reads.
struct Pane {
    std::optional<std::u16string> path = u"/tmp/notes/a.org";
    std::shared_ptr<const std::u16string> text = std::make_shared<const std::u16string>(u"");
    OrgTree tree = OrgParser::parse(u"", OrgSettings{});
    bool editor = true;
    TextRange selection;
    std::vector<OutlineEntry> outline;
    std::int64_t version = 0;
    bool dirty = false, readOnly = false, bom = false;
    std::optional<std::u16string> state;
    std::optional<ModeLineModel::RunningClock> clock;
    std::optional<OrgTimer> timer;
    Instant now = Instant(seconds(1'700'000'000));

    void setText(std::u16string t) {
        tree = OrgParser::parse(t, OrgSettings{});
        text = std::make_shared<const std::u16string>(std::move(t));
        ++version;
    }
    // An edit as the editor makes it: the tree parsed again around it.
    void edit(const TextEdit& e) {
        tree = OrgParser::reparse(tree, *text, e, OrgSettings{});
        std::u16string t = *text;
        t.replace(static_cast<std::size_t>(e.range.start), static_cast<std::size_t>(e.range.length()), e.replacement);
        text = std::make_shared<const std::u16string>(std::move(t));
        ++version;
    }
    ModeLineModel::Inputs inputs() {
        ModeLineModel::Inputs in;
        in.path = [this] { return path; };
        in.isDirty = [this] { return dirty; };
        in.isReadOnly = [this] { return readOnly; };
        in.editVersion = [this] { return version; };
        in.outline = [this] { return &outline; };
        in.editorText = [this] { return editor ? text : nullptr; };
        in.editorTree = [this] { return editor ? tree.green() : nullptr; };
        in.document = [this]() -> std::optional<ModeLineModel::Document> {
            if (!path) return std::nullopt;
            return ModeLineModel::Document{tree.green(), bom};
        };
        in.selection = [this] { return selection; };
        in.editorState = [this] { return state; };
        in.clock = [this] { return clock; };
        in.timer = [this] { return timer; };
        in.now = [this] { return now; };
        in.branchOf = [](const std::string&) { return std::optional<std::string>(); };
        in.locale = "en_US";
        return in;
    }
    // The same, the text read a range at a time as the editor's chunks give it.
    ModeLineModel::Inputs unitInputs() {
        ModeLineModel::Inputs in = inputs();
        in.editorText = nullptr;
        in.editorUnits = [this](std::int64_t from,
                                std::int64_t to) -> std::optional<std::pair<std::int64_t, std::u16string>> {
            if (!editor) return std::nullopt;
            const auto n = static_cast<std::int64_t>(text->size());
            from = std::clamp<std::int64_t>(from, 0, n);
            to = std::clamp<std::int64_t>(to, from, n);
            return std::make_pair(n, text->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
        };
        return in;
    }
    // The same, the selection read from the editor's text version.
    ModeLineModel::Inputs chunkInputs() {
        ModeLineModel::Inputs in = unitInputs();
        in.editorContent = [this]() -> std::optional<ChunkedText> {
            if (!editor) return std::nullopt;
            // One version per text, as the editor holds one per edit.
            if (chunksOf != text) {
                chunks = ChunkedText(*text);
                chunksOf = text;
            }
            return chunks;
        };
        return in;
    }
    ChunkedText chunks;
    std::shared_ptr<const std::u16string> chunksOf;
};

// "* Projects\n** Alpha\nSome text\n": the second heading starts at 11, the body at 20.
Pane projects() {
    Pane p;
    p.setText(u"* Projects\n** Alpha\nSome text\n");
    p.outline = {OutlineEntry{0, 1, u"Projects", 30, std::nullopt, true},
                 OutlineEntry{11, 2, u"Alpha", 30, 0, false}};
    return p;
}

TEST(ModeLine, PositionBreadcrumbAndSelectionCounts) {
    testing::app();
    Pane p = projects();
    ModeLineModel m(p.inputs());
    p.selection = {25, 25};
    EXPECT_EQ(m.positionText(), u"3:5");
    EXPECT_EQ(m.positionTooltip(), u"Line 3, column 5");
    EXPECT_EQ(u8(m.breadcrumb()), "Projects \u203A Alpha");
    EXPECT_EQ(m.selectionText(), std::nullopt);

    // "Some text\n", as a selection made either way: the place is its end,
    // the breadcrumb follows its start.
    p.selection = {20, 30};
    EXPECT_EQ(u8(m.selectionText()), "1 lines, 2 words, 10 chars");
    EXPECT_EQ(m.positionText(), u"4:0");
    EXPECT_EQ(u8(m.breadcrumb()), "Projects \u203A Alpha");

    // Before the first heading, no breadcrumb; beyond the text, no counts.
    p.selection = {0, 40};
    EXPECT_EQ(m.selectionText(), std::nullopt);
    EXPECT_EQ(m.positionText(), u"4:0");
    p.outline[0].start = 5;
    p.selection = {2, 2};
    EXPECT_EQ(m.breadcrumb(), std::nullopt);
    p.outline[0].start = 0;
    p.outline[1].title = u"";
    p.selection = {12, 12};
    EXPECT_EQ(u8(m.breadcrumb()), "Projects \u203A (untitled)");
}

TEST(ModeLine, ColumnsCountDisplayCellsOnTheCaretsLine) {
    struct Case {
        std::u16string text;
        std::int64_t offset;
        std::int64_t line, column;
    };
    const Case cases[] = {
        {u"\tx", 1, 1, 8}, {u"ab\tx", 3, 1, 8}, {u"a\n\u6F22\u5B57", 4, 2, 4}, {u"", 0, 1, 0}, {u"a\nb", 99, 2, 1},
        {u"a\r\nb", 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        EXPECT_EQ(ModeLineModel::positionIn(c.text, c.offset), (TextStats::Position{c.line, c.column}));
        EXPECT_EQ(ModeLineModel::positionIn(c.text, c.offset), TextStats::position(c.text, c.offset));
    }
}

// The line comes from the editor's index when it fits the text; an answer
// that cannot be right for this text (an index behind an edit) is passed
// over and the lines are counted.
TEST(ModeLine, ThePlaceTakesTheLineIndexOnlyWhenItFitsTheText) {
    testing::app();
    struct Case {
        const char* name;
        std::optional<ModeLineModel::LineStart> answer;
        std::u16string shown;
    };
    // "* Projects\n** Alpha\nSome text\n", the caret after "Some".
    const Case cases[] = {
        {"none", std::nullopt, u"3:4"},
        {"fits", ModeLineModel::LineStart{3, 20}, u"3:4"},
        // The line number itself is the index's: nothing counts the lines.
        {"taken as it is", ModeLineModel::LineStart{7, 20}, u"7:4"},
        {"start inside the line", ModeLineModel::LineStart{3, 21}, u"3:4"},
        {"a line feed before the caret", ModeLineModel::LineStart{2, 11}, u"3:4"},
        {"start past the caret", ModeLineModel::LineStart{4, 30}, u"3:4"},
        {"the first line later than 1", ModeLineModel::LineStart{2, 0}, u"3:4"},
    };
    for (const bool byUnits : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byUnits ? ", read by ranges" : ""));
            Pane p = projects();
            ModeLineModel::Inputs in = byUnits ? p.unitInputs() : p.inputs();
            in.lineAt = [&](std::int64_t offset) {
                EXPECT_EQ(offset, 24);
                return c.answer;
            };
            ModeLineModel m(std::move(in));
            p.selection = {24, 24};
            EXPECT_EQ(m.positionText(), c.shown);
        }
}

// The caret's column in a long line is measured from columns remembered
// along it; after every edit, undo and move (to the next line and back, with
// edits on either meanwhile) it shows what a count of the whole line gives.
// The line holds tabs, wide and combining characters, surrogate pairs and a
// run of CJK longer than the spacing of the marks, and its lines end in CR LF.
TEST(ModeLine, TheColumnInALongLineIsWhatAWholeCountGivesAfterEveryEdit) {
    testing::app();
    const std::int64_t spacing = 16 * 1024;
    std::u16string line;
    const auto at = [](std::int64_t n) { return static_cast<std::size_t>(n); };
    while (line.size() < at(5 * spacing))
        line += u"word\tw\u00E9ide e\u0301 \u6F22\u5B57 ";
    // A surrogate pair astride where the first mark would fall, and a run
    // with no place to put one.
    line.insert(at(spacing - 1), u"\U0001F600");
    line.insert(at(2 * spacing + 7), std::u16string(at(spacing + 100), u'\u6F22'));
    std::u16string flat = u"* A\r\n" + line + u"\r\n* B\r\nend\r\n";
    ChunkedText content(flat);
    const auto lineStart = [&] { return static_cast<std::int64_t>(flat.find(u'\n')) + 1; };
    const auto lineEnd = [&] { return static_cast<std::int64_t>(flat.find(u'\r', at(lineStart()))); };
    Pane p;
    ModeLineModel::Inputs in = p.inputs();
    in.editorText = nullptr;
    in.editorContent = [&]() -> std::optional<ChunkedText> { return content; };
    in.lineAt = [&](std::int64_t offset) {
        const std::u16string_view before =
            std::u16string_view(flat).substr(0, static_cast<std::size_t>(offset));
        const std::size_t feed = before.rfind(u'\n');
        return ModeLineModel::LineStart{1 + std::count(before.begin(), before.end(), u'\n'),
                                        feed == std::u16string_view::npos ? 0 : std::int64_t(feed) + 1};
    };
    ModeLineModel m(std::move(in));
    std::vector<std::pair<ChunkedText, std::u16string>> versions;
    const auto edit = [&](std::int64_t from, std::int64_t to, std::u16string_view by) {
        versions.emplace_back(content, flat);
        content = content.replaced(static_cast<std::size_t>(from), static_cast<std::size_t>(to), by);
        flat.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), by);
    };
    const auto undo = [&] {
        std::tie(content, flat) = versions.back();
        versions.pop_back();
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<std::int64_t()> caret;
    };
    const auto end = [&] { return lineEnd(); };
    const Step steps[] = {
        {"at the end", [] {}, end},
        {"typed at the end", [&] { edit(lineEnd(), lineEnd(), u"x"); }, end},
        {"a wide character typed at the end", [&] { edit(lineEnd(), lineEnd(), u"\u6F22"); }, end},
        {"back over the marks", [] {}, [&] { return lineEnd() - spacing - 3; }},
        {"on the next line", [] {}, [&] { return lineEnd() + 4; }},
        {"back in the long line", [] {}, [&] { return lineEnd() - spacing - 3; }},
        {"typed on the next line", [&] { edit(lineEnd() + 3, lineEnd() + 3, u"\t"); }, [&] { return lineEnd() + 4; }},
        {"back after it", [] {}, end},
        {"typed in the long line from the next",
         [&] { edit(lineEnd() - spacing, lineEnd() - spacing, u"\u6F22\t"); }, [&] { return lineEnd() + 4; }},
        {"back after that", [] {}, end},
        {"a tab typed before the marks", [&] { edit(lineStart() + 1, lineStart() + 1, u"\t"); }, end},
        {"a combining mark after a mark",
         [&] { edit(lineStart() + 3 * spacing, lineStart() + 3 * spacing, u"\u0301"); }, end},
        {"an edit after the caret", [&] { edit(lineEnd() - 1, lineEnd(), u"\t\t"); },
         [&] { return lineEnd() - 10; }},
        {"an edit at the caret", [&] { edit(lineEnd() - 10, lineEnd() - 10, u"ab"); },
         [&] { return lineEnd() - 8; }},
        {"an edit on the line before", [&] { edit(2, 3, u"Longer"); }, end},
        {"undone", undo, end},
        {"undone again", undo, end},
        {"the line split", [&] { edit(lineStart() + 2 * spacing, lineStart() + 2 * spacing, u"\r\n"); }, end},
        {"the line's second half", [] {},
         [&] { return std::int64_t(flat.find(u'\r', at(lineStart() + 2 * spacing + 2))); }},
        {"the split undone", undo, end},
        {"the line joined to the next", [&] { edit(lineEnd(), lineEnd() + 2, u""); },
         [&] { return lineEnd(); }},
        {"at the line's start", [] {}, [&] { return lineStart(); }},
        {"in the middle of a pair", [] {}, [&] { return std::int64_t(flat.find(u"\U0001F600")) + 1; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::int64_t caret = step.caret();
        p.selection = {caret, caret};
        const TextStats::Position whole = TextStats::position(flat, caret);
        EXPECT_EQ(m.positionText(),
                  utf8ToUtf16(std::to_string(whole.line) + ":" + std::to_string(whole.column)));
        EXPECT_EQ(m.position(), whole);
    }
}

TEST(ModeLine, ASurrogateHalfAtASelectionEdgeCountsAsOneCharacter) {
    testing::app();
    for (const bool byUnits : {false, true}) {
        SCOPED_TRACE(byUnits);
        Pane p;
        p.setText(u"a\U0001F600b");
        ModeLineModel m(byUnits ? p.unitInputs() : p.inputs());
        p.selection = {0, 2}; // "a" and the first half of the pair
        ASSERT_TRUE(m.selectionRegion());
        EXPECT_EQ(m.selectionRegion()->characters, 2);
        p.selection = {2, 4}; // the second half and "b"
        EXPECT_EQ(m.selectionRegion()->characters, 2);
        p.selection = {2, 5}; // past the end
        EXPECT_FALSE(m.selectionRegion());
    }
}

// A text of lines a long selection is read across: words right up to the
// ends of the pieces it is read in, CR LF, pairs, a change of writing
// system, and one word longer than a piece.
std::u16string longSelectionText() {
    std::u16string text;
    for (int k = 0; text.size() < 3 * ModeLineModel::selectionCountedApart; ++k) {
        text += u"line " + utf8ToUtf16(std::to_string(k)) + u" na\u00EFve \U0001F600x \u6F22\u5B57\u304B\u306A";
        text += k % 3 == 0 ? u"\r\n" : u"\n";
        if (k == 5000) text += std::u16string(200'000, u'w') + u"\n";
    }
    return text;
}

TEST(ModeLine, ALongSelectionIsCountedOnAWorkerOnceAndAsItWouldBeAtOnce) {
    testing::app();
    Pane p;
    p.setText(longSelectionText());
    const auto n = static_cast<std::int64_t>(p.text->size());
    const std::int64_t apart = ModeLineModel::selectionCountedApart;
    const auto pair = static_cast<std::int64_t>(p.text->find(u"\U0001F600", 100'000));
    const auto lineEnd = static_cast<std::int64_t>(p.text->find(u'\n', 500'000)) + 1;
    struct Case {
        const char* name;
        TextRange range;
        bool atOnce;
    };
    const Case cases[] = {
        {"the whole text", {0, n}, false},
        {"from the first half of a pair to the second", {pair + 1, pair + 1 + apart}, false},
        {"from inside the long word to a line's end", {100'000, lineEnd}, false},
        {"just too long to count at once", {3, 3 + apart}, false},
        {"just short enough", {3, 3 + apart - 1}, true},
    };
    ModeLineModel m(p.chunkInputs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.selection = c.range;
        const std::int64_t started = m.selectionCountsStarted();
        const TextStats::Region direct = TextStats::region(
            std::u16string_view(*p.text).substr(static_cast<std::size_t>(c.range.start),
                                                static_cast<std::size_t>(c.range.length())));
        if (c.atOnce) {
            EXPECT_EQ(m.selectionRegion(), direct);
            EXPECT_EQ(m.selectionCountsStarted(), started);
            continue;
        }
        EXPECT_EQ(m.selectionText(), std::nullopt);
        ASSERT_TRUE(until([&] { return m.selectionRegion().has_value(); }));
        EXPECT_EQ(m.selectionRegion(), direct);
        // Drawn again and again, the same text and range are counted once.
        m.inputsChanged();
        EXPECT_EQ(m.selectionRegion(), direct);
        EXPECT_EQ(m.selectionCountsStarted(), started + 1);
    }
}

TEST(ModeLine, ASelectionOrEditWhileALongSelectionIsCountedShowsOnlyTheNewCounts) {
    testing::app();
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "an edit" : "another selection");
        Pane p;
        p.setText(longSelectionText());
        const auto n = static_cast<std::int64_t>(p.text->size());
        ModeLineModel m(p.chunkInputs());
        std::vector<TextStats::Region> seen;
        QObject::connect(&m, &ModeLineModel::changed, [&] {
            if (const auto r = m.selectionRegion()) seen.push_back(*r);
        });
        p.selection = {0, n};
        EXPECT_EQ(m.selectionRegion(), std::nullopt);
        if (edit) {
            p.edit(TextEdit{{0, 0}, u"more words\n"});
            p.selection = {0, n + 11};
        } else {
            p.selection = {10, n};
        }
        m.inputsChanged();
        EXPECT_EQ(m.selectionRegion(), std::nullopt);
        const TextStats::Region now = TextStats::region(std::u16string_view(*p.text).substr(
            static_cast<std::size_t>(p.selection.start), static_cast<std::size_t>(p.selection.length())));
        ASSERT_TRUE(until([&] { return m.selectionRegion().has_value(); }));
        EXPECT_EQ(m.selectionRegion(), now);
        for (const TextStats::Region& r : seen)
            EXPECT_EQ(r, now);
        EXPECT_EQ(m.selectionCountsStarted(), 2);
    }
}

TEST(ModeLine, ALongSelectionsCountOutlivingTheModelTouchesNothing) {
    testing::app();
    Pane p;
    p.setText(longSelectionText());
    {
        ModeLineModel m(p.chunkInputs());
        p.selection = {0, static_cast<std::int64_t>(p.text->size())};
        EXPECT_EQ(m.selectionRegion(), std::nullopt);
    }
    EXPECT_TRUE(until([] { return BackgroundJobs::program()->running() == 0; }));
    QCoreApplication::processEvents();
}

TEST(ModeLine, NoEditorShowsTheStartAndNoSelection) {
    testing::app();
    Pane p = projects();
    p.editor = false;
    p.selection = {20, 30};
    ModeLineModel m(p.inputs());
    EXPECT_EQ(m.positionText(), u"1:0");
    EXPECT_EQ(m.selectionText(), std::nullopt);
    m.appear();
    // The counts come from the session's document all the same.
    ASSERT_TRUE(until([&] { return m.words().has_value(); }));
    EXPECT_EQ(u8(m.wordsLabel()), "4 words");
}

TEST(ModeLine, ACountUnderWayLetsGoOfTheTextItCounts) {
    // The editor's text is edited in place only while nobody else holds it:
    // a key typed while the words are counted must find it free again.
    testing::app();
    Pane p = projects();
    std::binary_semaphore started(0), finish(0);
    ModeLineModel::Inputs in = p.inputs();
    in.count = [&](std::u16string_view text) {
        started.release();
        finish.acquire();
        return TextStats::region(text);
    };
    ModeLineModel m(in);
    m.appear();
    started.acquire();
    EXPECT_EQ(p.text.use_count(), 1);
    finish.release();
    ASSERT_TRUE(until([&] { return m.words().has_value(); }));
    EXPECT_EQ(u8(m.wordsLabel()), "4 words");
}

TEST(ModeLine, WordLabelsMenuAndNotes) {
    testing::app();
    Pane p = projects();
    std::int64_t words = 1;
    ModeLineModel::Inputs in = p.inputs();
    in.count = [&words](std::u16string_view text) {
        TextStats::Region r = TextStats::region(text);
        r.words = words;
        return r;
    };
    ModeLineModel m(in);
    EXPECT_EQ(m.wordsLabel(), std::nullopt);
    m.appear();
    ASSERT_TRUE(until([&] { return m.words().has_value(); }));
    EXPECT_EQ(u8(m.wordsLabel()), "1 word");
    words = 1234;
    p.setText(u"a\r\nb");
    p.readOnly = p.bom = true;
    m.inputsChanged();
    ASSERT_TRUE(until([&] { return m.words() == 1234; }));
    EXPECT_EQ(u8(m.wordsLabel()), "1,234 words");
    EXPECT_EQ(m.notes(), (std::vector<std::u16string>{u"Read-only", u"BOM", u"CRLF"}));
    EXPECT_EQ(m.wordsMenu(), std::vector<std::u16string>{u"1,234 words, 4 characters, about 6 minutes to read"});

    words = 2;
    p.setText(u"* Projects\n** Alpha\nSome text\n");
    p.readOnly = p.bom = false;
    p.selection = {20, 30};
    m.inputsChanged();
    ASSERT_TRUE(until([&] { return m.words() == 2; }));
    EXPECT_TRUE(m.notes().empty());
    EXPECT_EQ(m.wordsMenu(), (std::vector<std::u16string>{u"2 words, 30 characters, about 1 minute to read",
                                                           u"Selection: 2 words, 10 characters, about 1 minute to read"}));
    // A pane without a file has no counts and no notes.
    p.path.reset();
    p.editor = false;
    m.inputsChanged();
    EXPECT_EQ(m.words(), std::nullopt);
    EXPECT_TRUE(m.notes().empty());
}

TEST(ModeLine, ClockAndTimerTextsAndMenus) {
    testing::app();
    Pane p;
    ModeLineModel m(p.inputs());
    EXPECT_EQ(m.clockLabel(), std::nullopt);
    EXPECT_EQ(m.timerLabel(), std::nullopt);
    EXPECT_TRUE(m.timerMenu().empty());
    p.clock = ModeLineModel::RunningClock{u"Write report", p.now - std::chrono::minutes(65) - seconds(20)};
    EXPECT_EQ(u8(m.clockLabel()), "\u23F1 1:05 Write report");
    EXPECT_TRUE(m.clockTooltip()->starts_with(u"Clocked in since "));
    using Item = ModeLineModel::MenuItem;
    EXPECT_EQ(ModeLineModel::clockMenu(),
              (std::vector<Item>{{u"Clock Out", u"app.clock.out"},
                                 {u"Cancel Clock", u"app.clock.cancel"},
                                 {u"Go to Clocked Entry", u"app.clock.goto"}}));
    p.clock->startedAt = p.now + seconds(90); // a start in the future reads 0:00
    EXPECT_EQ(u8(m.clockLabel()), "\u23F1 0:00 Write report");

    p.timer = OrgTimer{p.now - seconds(312), std::nullopt, false, std::nullopt};
    EXPECT_EQ(u8(m.timerLabel()), " <0:05:12>");
    EXPECT_EQ(u8(m.timerTooltip()), "Relative timer");
    EXPECT_EQ(m.timerMenu(),
              (std::vector<Item>{{u"Pause Timer", u"org.timer.pause"}, {u"Stop Timer", u"org.timer.stop"}}));
    p.timer->paused = p.now;
    p.timer->isCountdown = true;
    EXPECT_EQ(m.timerMenu().front(), (Item{u"Continue Timer", u"org.timer.pause"}));
    EXPECT_EQ(u8(m.timerTooltip()), "Countdown timer");
}

TEST(ModeLine, QuickEditsOnABigTextStartAtMostTwoCountsAndNeverGoBack) {
    testing::app();
    Pane p;
    std::u16string big;
    for (int k = 0; big.size() < 2'000'000; ++k) {
        big += u"* Part " + utf8ToUtf16(std::to_string(k)) + u"\n";
        for (int w = 0; w < 40; ++w)
            big += u"word ";
        big += u"\n";
    }
    p.setText(big);
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> onGui = 0;
    ModeLineModel::Inputs in = p.inputs();
    in.count = [&onGui, gui](std::u16string_view text) {
        if (std::this_thread::get_id() == gui) ++onGui;
        return TextStats::region(text);
    };
    in.branchOf = [&onGui, gui](const std::string&) {
        if (std::this_thread::get_id() == gui) ++onGui;
        return std::optional<std::string>("main");
    };
    ModeLineModel m(in);
    std::vector<std::int64_t> seen;
    QObject::connect(&m, &ModeLineModel::changed, [&] {
        if (m.words() && (seen.empty() || seen.back() != *m.words())) seen.push_back(*m.words());
    });
    m.appear();
    for (int i = 0; i < 50; ++i) {
        const auto end = static_cast<std::int64_t>(p.text->size());
        p.edit(TextEdit{{end, end}, u" x"});
        m.inputsChanged();
    }
    const std::int64_t last = TextStats::words(*p.text);
    ASSERT_TRUE(until([&] { return m.words() == last; }, 60000));
    EXPECT_LE(m.countsStarted(), 2);
    EXPECT_EQ(seen.back(), last);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(until([&] { return m.branch() == std::optional<std::string>("main"); }));
    EXPECT_EQ(onGui, 0);
}

TEST(ModeLine, TheTreesCountsEqualTheTextsAndAnEditReadsOnlyItsSectionAgain) {
    // A sub-section long enough to keep its own figures, words and pairs
    // right up to a heading, CR LF, a file without headings, an empty one.
    std::u16string longSub = u"** Long\n";
    while (longSub.size() < 9000)
        longSub += u"na\u00EFve caf\u00E9 \U0001F600 word\n";
    // Enough sections for the root to hold them in groups.
    std::u16string manySections;
    for (int k = 0; k < 3000; ++k) manySections += u"* TODO Task\nsome words here\n";
    // One section over a table of far more units than are gathered at once,
    // its lines ending in CR LF: it is counted in pieces, never copied whole.
    std::u16string bigTable = u"* Table\r\n";
    while (bigTable.size() < 700'000)
        bigTable += u"| caf\u00E9 \U0001F600 | some words | 42 |\r\n";
    bigTable += u"* After\r\nlast words\r\n";
    // One line of far more units than are gathered at once, of words with
    // markup, pairs and scripts that change inside a word: it is counted in
    // pieces ending where no word goes on, as the whole line would be.
    std::u16string longLine = u"* Paragraph\n";
    while (longLine.size() < 700'000)
        longLine += u"*bold* [[https://example.org/x][a link]] /it/ na\u00EFve,caf\u00E9;\U0001F600x "
                    u"\u6F22\u5B57\u304B\u306A\U0001F600\U0001F600 tail-word ";
    longLine += u"\n* After\nlast words\n";
    // A table of rows enough to be held in groups, in a file of no heading:
    // a word typed after it reads the table's groups again only where the
    // edit made them again.
    std::u16string groupedTable = u"words before\n";
    for (int k = 0; groupedTable.size() < 200'000; ++k)
        groupedTable += u"| row " + utf8ToUtf16(std::to_string(k)) + u" | caf\u00E9 |\n";
    groupedTable += u"words after\n";
    const std::u16string texts[] = {
        u"",
        u"no heading at all, three\nlines\n",
        u"intro words\n* A\nalpha beta\n** A1\ngamma\n* B\ndelta\U0001F600\n* C",
        u"* A\r\nbody text\r\n* B\r\nmore\r\n",
        u"* Top\nfirst\n" + longSub + u"** Short\nend words\n* Next\nlast\n",
        u"x\n*not a heading*\n* \u6F22\u5B57\u304B\u306A\n",
        manySections,
        bigTable,
        longLine,
        testing::toCRLF(longLine),
        groupedTable,
        testing::toCRLF(groupedTable),
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(utf16ToUtf8(text.substr(0, 40)));
        std::int64_t units = 0;
        std::size_t largest = 0;
        const std::function<TextStats::Region(std::u16string_view)> count = [&](std::u16string_view piece) {
            units += static_cast<std::int64_t>(piece.size());
            largest = std::max(largest, piece.size());
            return TextStats::region(piece);
        };
        OrgTree tree = OrgParser::parse(text, OrgSettings{});
        ModeLineModel::SectionTallies kept;
        ModeLineModel::Tally tally = ModeLineModel::countTree(*tree.green(), kept, count);
        const TextStats::Region whole = TextStats::region(text);
        EXPECT_EQ(tally.words, whole.words);
        EXPECT_EQ(tally.characters, whole.characters);
        EXPECT_EQ(tally.crlf, text.find(u"\r\n") != std::u16string::npos);
        EXPECT_EQ(units, static_cast<std::int64_t>(text.size()));
        EXPECT_LT(largest, 300'000u);

        // A word typed into the last line: only the part of the text around
        // it is read again, and the figures are those of the new text.
        const auto end = static_cast<std::int64_t>(text.size());
        const std::u16string edited = text + u" more";
        tree = OrgParser::reparse(tree, text, TextEdit{{end, end}, u" more"}, OrgSettings{});
        units = 0;
        tally = ModeLineModel::countTree(*tree.green(), kept, count);
        EXPECT_EQ(tally.words, TextStats::words(edited));
        EXPECT_EQ(tally.characters, TextStats::region(edited).characters);
        if (text.size() > 8000) {
            EXPECT_LT(units, text == manySections || text.starts_with(u"words before") ? 20'000 : 1000);
        }
        if (text == manySections) {
            EXPECT_LT(kept.size(), 200u);
        }
    }
}

TEST(ModeLine, SectionCountsAreKeptForTheShownFileOnly) {
    testing::app();
    Pane p = projects();
    ModeLineModel m(p.inputs());
    m.appear();
    ASSERT_TRUE(until([&] { return m.words() == 4 && m.sectionsKept() > 0; }));
    // Another file: the first one's sections go with its count.
    p.path = u"/tmp/notes/b.org";
    p.setText(u"* One\none\n* Two\ntwo\n* Three\nthree\n");
    m.inputsChanged();
    ASSERT_TRUE(until([&] { return m.words() == 6; }));
    EXPECT_EQ(m.sectionsKept(), 3u);
    // No file at all, or the line hidden: nothing is kept.
    p.path.reset();
    p.editor = false;
    m.inputsChanged();
    EXPECT_EQ(m.sectionsKept(), 0u);
    p.path = u"/tmp/notes/b.org";
    p.editor = true;
    m.inputsChanged();
    ASSERT_TRUE(until([&] { return m.words() == 6 && m.sectionsKept() == 3u; }));
    m.disappear();
    EXPECT_EQ(m.sectionsKept(), 0u);
}

struct Repository : ::testing::Test {
    void SetUp() override {
        testing::app();
        char name[] = "/tmp/quivane-mode-line-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root / "repo/.git");
        fs::create_directories(root / "linked");
        write(root / "repo/.git/HEAD", "ref: refs/heads/main\n");
        write(root / "repo/a.org", "* A\n");
        write(root / "linked/a.org", "* A\n");
    }
    void TearDown() override { fs::remove_all(root); }
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::optional<std::string> branchOf(const fs::path& file) {
        Pane p;
        p.path = file.u16string();
        ModeLineModel::Inputs in = p.inputs();
        in.branchOf = nullptr; // the real reader
        ModeLineModel m(in);
        m.appear();
        EXPECT_TRUE(until([&] { return m.branchLookups() > 0; }, 5000));
        return m.branch();
    }
    fs::path root;
};

TEST_F(Repository, BranchesDetachedHeadsAndFilesThatAreNoRepository) {
    EXPECT_EQ(branchOf(root / "repo/a.org"), std::optional<std::string>("main"));
    write(root / "repo/.git/HEAD", "0123456789abcdef0123456789abcdef01234567\n");
    EXPECT_EQ(branchOf(root / "repo/a.org"), std::optional<std::string>("0123456"));
    // A ".git" file naming a folder whose HEAD is a pipe: no branch, and the
    // lookup comes back at once instead of waiting for a writer.
    fs::create_directories(root / "elsewhere");
    ASSERT_EQ(::mkfifo((root / "elsewhere/HEAD").c_str(), 0600), 0);
    write(root / "linked/.git", "gitdir: " + (root / "elsewhere").string() + "\n");
    EXPECT_EQ(branchOf(root / "linked/a.org"), std::nullopt);
    fs::remove(root / "linked/.git");
    ASSERT_EQ(::mkfifo((root / "linked/.git").c_str(), 0600), 0);
    EXPECT_EQ(branchOf(root / "linked/a.org"), std::nullopt);
}

TEST_F(Repository, ABranchSwitchShowsAtTheNextPollAndAFileSwitchAtOnce) {
    Pane p;
    p.path = (root / "repo/a.org").u16string();
    ModeLineModel::Inputs in = p.inputs();
    in.branchOf = nullptr;
    in.branchPollMs = 50;
    ModeLineModel m(in);
    m.appear();
    ASSERT_TRUE(until([&] { return m.branch() == std::optional<std::string>("main"); }));
    write(root / "repo/.git/HEAD", "ref: refs/heads/topic\n");
    EXPECT_TRUE(until([&] { return m.branch() == std::optional<std::string>("topic"); }, 2000));
    p.path = (root / "linked/a.org").u16string();
    m.inputsChanged();
    EXPECT_TRUE(until([&] { return !m.branch().has_value(); }, 2000));
}

} // namespace
} // namespace quivane
