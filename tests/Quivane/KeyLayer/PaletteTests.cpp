/*
 * Checks how the palette ranks and filters commands, first on a bare model, then through its real
 * window. The model tests build a PaletteModel from a few commands and compare the order in which
 * matches() gives them back. The window tests type into the view's field and then look at ran,
 * which the callback handed to the view fills with the id of each command it runs. Both kinds use
 * the same small table, so the rows expected in the window follow from the model tests.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Workspace/FileTree.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Support/Utf.h"
#include "Quivane/KeyLayer/PaletteView.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

// The kind decides whether a command can show at all: app commands are listed, while a mark
// command is left out whatever the query.
EditorCommand command(std::u16string id, std::u16string title, EditorCommand::Kind kind = EditorCommand::Kind::app) {
    EditorCommand c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.kind = kind;
    return c;
}

// The palette's fixture table, in this order.
std::vector<EditorCommand> table() {
    return {command(u"org.todo.cycle", u"Cycle TODO State"), command(u"org.subtree.cut", u"Cut Subtree"),
            command(u"edit.set-mark", u"Set Mark", EditorCommand::Kind::mark), command(u"app.clock.in", u"Clock In")};
}

// Reads the localized title, so a translated command appears under its translation. The titles are
// copied out as strings, which lets a caller pass a temporary model and keep the result.
std::vector<std::string> titles(const PaletteModel& model, std::u16string_view query) {
    std::vector<std::string> out;
    for (const PaletteModel::Entry* e : model.matches(query))
        out.push_back(utf16ToUtf8(e->localized));
    return out;
}

// Translates a single title and hands the others back unchanged.
std::u16string german(std::u16string_view title) {
    if (title == u"Clock In") return u"Einstempeln";
    return std::u16string(title);
}

TEST(PaletteModel, RanksByFuzzyTitleAndLeavesOutWhatNeverShows) {
    const PaletteModel model(table());
    using V = std::vector<std::string>;
    // An empty query scores every command alike: they come by title.
    EXPECT_EQ(titles(model, u""), (V{"Clock In", "Cut Subtree", "Cycle TODO State"}));
    // Neither title has a word beginning with "ct", so the scores alone decide: 1784 beats 989 and
    // puts Cycle first, although by title Cut would come before it.
    EXPECT_EQ(FuzzyMatch::score(u"ct", u"Cycle TODO State"), 1784);
    EXPECT_EQ(FuzzyMatch::score(u"ct", u"Cut Subtree"), 989);
    EXPECT_EQ(titles(model, u"ct"), (V{"Cycle TODO State", "Cut Subtree"}));
    // The query begins a word of "Set Mark", so it is the command's kind that keeps the list
    // empty, not a failed match.
    EXPECT_EQ(titles(model, u"mark"), V{});
    EXPECT_EQ(titles(model, u"zzz"), V{});
    // A hidden id is left out like the mark command.
    EXPECT_EQ(titles(PaletteModel(table(), {u"app.clock.in"}), u""), (V{"Cut Subtree", "Cycle TODO State"}));
}

// A query that begins the title or a word of it comes before scattered
// letters, whatever the fuzzy scores: "refile" scores 4178 against "Revert to
// File on Disk" and 3893 against "Refile…".
TEST(PaletteModel, ATitleOrWordTheQueryBeginsComesFirst) {
    const PaletteModel model({command(u"app.revert", u"Revert to File on Disk"), command(u"app.refile", u"Refile\u2026"),
                              command(u"app.recovery", u"Recovery Versions\u2026")});
    // Guards the premise of this test: if the fuzzy score preferred "Refile…" by itself, the order
    // below would prove nothing about the rule for beginnings.
    EXPECT_GT(FuzzyMatch::score(u"refile", u"Revert to File on Disk"), FuzzyMatch::score(u"refile", u"Refile\u2026"));
    using V = std::vector<std::string>;
    // "Recovery Versions…" is missing because it has no f to match.
    EXPECT_EQ(titles(model, u"refile"), (V{"Refile\u2026", "Revert to File on Disk"}));
    // Letter case and the spaces around a query make no difference to the result.
    EXPECT_EQ(titles(model, u" REFILE "), (V{"Refile\u2026", "Revert to File on Disk"}));
    // A word's start counts as the title's does; inside a word it does not.
    EXPECT_EQ(titles(model, u"file"), (V{"Revert to File on Disk", "Refile\u2026"}));
    // A query may run on past the word it begins: this one starts at "to" and crosses the space
    // into "File".
    EXPECT_TRUE(PaletteModel::beginsAWord(u"to file", u"Revert to File on Disk"));
    EXPECT_FALSE(PaletteModel::beginsAWord(u"efile", u"Refile\u2026"));
    // A query of nothing but spaces counts as the beginning of no word.
    EXPECT_FALSE(PaletteModel::beginsAWord(u"  ", u"Refile\u2026"));
}

TEST(PaletteModel, ATranslatedTitleStillMatchesByItsEnglishOne) {
    CommandTitle::setTranslator(german);
    const PaletteModel model(table());
    // Cleared before the first query: the model took the translation when it was built and needs
    // the translator no more, and a translator left in place would reach the tests that run later.
    CommandTitle::setTranslator(nullptr);
    EXPECT_EQ(titles(model, u"clock"), std::vector<std::string>{"Einstempeln"});
    EXPECT_EQ(titles(model, u"einst"), std::vector<std::string>{"Einstempeln"});
}

TEST(PaletteModel, TiesGoByCodePointsThenByTableOrder) {
    // U+FF21 comes before U+1F600 by code point, after it by UTF-16 unit.
    const PaletteModel model({command(u"a", u"\U0001F600 x"), command(u"b", u"\uFF21 x"), command(u"c", u"Same"),
                              command(u"d", u"Same")});
    std::vector<std::u16string> ids;
    for (const PaletteModel::Entry* e : model.matches(u""))
        ids.push_back(e->id);
    // The two equal titles keep their table order, c before d, and "S" is below both other first
    // characters. In UTF-16 the emoji starts with the unit D83D, which is less than FF21, so a
    // plain string comparison would put a before b.
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"c", u"d", u"b", u"a"}));
    EXPECT_LT(PaletteModel::compareCodePoints(u"\uFF21", u"\U0001F600"), 0);
}

TEST(PaletteModel, TheRealTableHoldsTheCryptAndAttachmentCommands) {
    // Without arguments the model takes the program's own command table instead of the fixture's.
    const PaletteModel model;
    std::vector<std::u16string> ids;
    for (const PaletteModel::Entry* e : model.matches(u""))
        ids.push_back(e->id);
    for (const char16_t* id : {u"app.crypt.encrypt-entry", u"app.attach.attach", u"org.todo.cycle"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << utf16ToUtf8(id);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), u"edit.set-mark"), ids.end());
}

// Shows a palette over the fixture table for each test and records what it runs. Letters are typed
// straight into the field, while Return, Escape and Ctrl+G go to the native window and find their
// way from there, as a real key press does.
struct PaletteWindow : ::testing::Test {
    void SetUp() override {
        testing::app();
        view = std::make_unique<PaletteView>(
            hub, [this](const std::u16string& id) { ran.push_back(id); }, PaletteModel(table()));
        view->show();
        view->activateWindow();
        (void)QTest::qWaitForWindowActive(view.get());
        // Focus is set after the wait for activation, because the keys sent to the window are
        // passed on to its focus widget.
        view->field()->setFocus();
    }
    void type(const char* text) { QTest::keyClicks(view->windowHandle() ? view->field() : nullptr, text); }

    AppCommands hub{std::make_shared<testing::ManualClock>()};
    std::vector<std::u16string> ran;
    // Declared last and so destroyed first, while the hub and the vector its callback writes to
    // still exist.
    std::unique_ptr<PaletteView> view;
};

TEST_F(PaletteWindow, ReturnRunsTheFirstMatchOnce) {
    EXPECT_EQ(view->size(), QSize(520, 360));
    EXPECT_EQ(view->field()->placeholderText(), QStringLiteral("Run command"));
    type("ct");
    EXPECT_EQ(view->shownIDs(), (std::vector<std::u16string>{u"org.todo.cycle", u"org.subtree.cut"}));
    QTest::keyClick(view->windowHandle(), Qt::Key_Return);
    // The second Return must add nothing: one showing of the palette runs at most one command.
    QTest::keyClick(view->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(ran, std::vector<std::u16string>{u"org.todo.cycle"});
}

TEST_F(PaletteWindow, NoMatchRunsNothingAndEscapeCloses) {
    type("zzz");
    EXPECT_TRUE(view->shownIDs().empty());
    QTest::keyClick(view->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(ran.empty());
    QTest::keyClick(view->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(ran.empty());
}

TEST_F(PaletteWindow, ControlGClosesAsEscapeDoes) {
    type("ct");
    QTest::keyClick(view->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(ran.empty());
}

TEST_F(PaletteWindow, AClickRunsThatRowAndRowsShowTheirKeys) {
    const QModelIndex cut = view->list()->model()->index(1, 0);
    EXPECT_EQ(cut.data(Qt::DisplayRole).toString(), QStringLiteral("Cut Subtree"));
    EXPECT_EQ(view->list()->model()->index(2, 0).data(Qt::UserRole + 2).toString(), QStringLiteral("Ctrl+C Ctrl+T"));
    // Item views take mouse events on their viewport, and visualRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(cut).center());
    EXPECT_EQ(ran, std::vector<std::u16string>{u"org.subtree.cut"});
}

} // namespace
} // namespace quivane
