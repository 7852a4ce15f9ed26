/*
 * Covers two things done around closing and starting: keeping the list of open buffers, and asking
 * about unsaved text. BufferRestore writes paths, the current file, carets and bookmarks as JSON
 * into a text store and later reopens what it finds there through a session. UnsavedChanges goes
 * through the dirty paths, asks through an Alerts object, saves through the session and returns
 * whether the caller may go on. Most tests use a fake session and scripted alerts, in which an
 * answer is the index of a button; one drives the real message box.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "OrgApp/Shell/BufferRestore.h"
#include "OrgApp/Shell/UnsavedChanges.h"
#include "ShellTesting.h"

namespace quivane {
namespace {

// What every question about unsaved changes says "Don't Save" does.
const QString keptIfNotSaved = QString::fromUtf8(
    "If you don't save, your changes are kept in the recovery folder (File \u25b8 Recovery Versions\u2026) and "
    "the file keeps its last saved text.");

// Keeps the values in memory and leaves the map public, so tests can read the exact text that was
// written or look a key up directly.
class MemoryStore : public TextStore {
public:
    std::optional<std::string> text(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        // A missing key gives none, which stays distinct from a key stored with empty text.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setText(std::string_view key, std::string value) override { values[std::string(key)] = std::move(value); }
    std::map<std::string, std::string> values;
};

std::u16string u16(const std::filesystem::path& path) { return path.u16string(); }

TEST(BufferRestore, TheRecordLeavesOutAbsentKeys) {
    testing::FakeSession session;
    session.open(u"/w/a.org");
    session.carets[u"/w/a.org"] = 7;
    MemoryStore store;
    BufferRestore::save(session, store);
    // at() throws if save wrote nothing under this key, which fails the test here. Comparing
    // parsed JSON leaves the order of keys out of the check.
    const auto json = nlohmann::json::parse(store.values.at("openBuffers"));
    EXPECT_EQ(json, nlohmann::json::parse(R"({"paths":["/w/a.org"],"current":"/w/a.org","carets":{"/w/a.org":7}})"));

    testing::FakeSession empty;
    BufferRestore::save(empty, store);
    // This time the exact text counts: paths and carets are written even when empty, since
    // decoding requires them, while current and bookmarks are left out.
    EXPECT_EQ(store.values.at("openBuffers"), R"({"carets":{},"paths":[]})");
}

TEST(BufferRestore, DecodingIsStrict) {
    EXPECT_FALSE(BufferRestore::decode(R"({"paths":["/a.org"]})"));          // no carets
    EXPECT_FALSE(BufferRestore::decode(R"({"paths":[1],"carets":{}})"));     // a path is not text
    EXPECT_FALSE(BufferRestore::decode(R"({"paths":[],"carets":{"a":"1"}})")); // a caret is not a number
    EXPECT_FALSE(BufferRestore::decode("not json"));
    // For the two optional keys null means the same as absent, so the record still decodes.
    const auto state = BufferRestore::decode(R"({"paths":["/a.org"],"carets":{},"current":null,"bookmarks":null})");
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->current);
    // The fields are paths, current, carets and bookmarks. The space in the path has to survive
    // both as a list entry and as a JSON key.
    const BufferRestore::State round{{u"/a b.org"}, u"/a b.org", {{u"/a b.org", 3}}, {{{u"/a b.org", "/a b.org"}}}};
    EXPECT_EQ(BufferRestore::decode(BufferRestore::encode(round)), round);
}

TEST(BufferRestore, SaveCarriesStoredBookmarksOnlyForOpenPaths) {
    testing::FakeSession session;
    session.open(u"/w/a.org");
    MemoryStore store;
    // An earlier record with bookmarks for two paths, of which the session has only one open. save
    // reads it before overwriting it, keeps the bookmark for a.org and drops the one for gone.org.
    store.setText("openBuffers", BufferRestore::encode({{u"/w/a.org", u"/w/gone.org"}, {}, {},
                                                        {{{u"/w/a.org", "/w/a.org"}, {u"/w/gone.org", "/w/gone.org"}}}}));
    BufferRestore::save(session, store);
    const auto state = BufferRestore::decode(*store.text("openBuffers"));
    EXPECT_EQ(state->bookmarks, (std::map<std::u16string, std::string>{{u"/w/a.org", "/w/a.org"}}));
}

TEST(BufferRestore, RestoreReopensWhatStillExistsWithTheCurrentFileLast) {
    const auto folder = std::filesystem::temp_directory_path() / "quivane-restore-test";
    // Clears what an interrupted run may have left behind, as a stray a.org or b.org would change
    // which paths exist.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.org", "b.org"}) {
        std::ofstream(folder / name) << "* x\n";
    }
    const std::u16string a = u16(folder / "a.org"), b = u16(folder / "b.org"), gone = u16(folder / "gone.org");
    MemoryStore store;
    // The record names a missing file between two existing ones, and its current file comes first
    // in the list, so both the skipping and the final reopening show in the order of opens.
    store.setText("openBuffers", BufferRestore::encode({{a, gone, b}, a, {{a, 4}, {b, 9}}, {}}));
    testing::FakeSession session;
    const auto carets = BufferRestore::restore(session, store);
    // The stored order is followed without the missing file, then the current one is opened a
    // second time to bring it to the front: a, b, a.
    EXPECT_EQ(session.opened, (std::vector<std::u16string>{a, b, a}));
    EXPECT_EQ(session.path(), a);
    EXPECT_EQ(carets, (std::map<std::u16string, std::int64_t>{{a, 4}, {b, 9}}));

    // A deleted current file is not reopened: the last stored path that exists is shown.
    std::filesystem::remove(folder / "a.org");
    testing::FakeSession later;
    BufferRestore::restore(later, store);
    EXPECT_EQ(later.opened, std::vector<std::u16string>{b});
    // A record that does not decode opens nothing.
    store.setText("openBuffers", R"({"paths":[")" + (folder / "b.org").string() + R"("]})");
    testing::FakeSession none;
    EXPECT_TRUE(BufferRestore::restore(none, store).empty());
    EXPECT_TRUE(none.opened.empty());
    std::filesystem::remove_all(folder);
}

// The wording depends on whether the single dirty file is also the focused one. If so, the
// question names it; otherwise it gives a count and lists the names in the informative text.
TEST(UnsavedChanges, TheQuestionsAndTheirAnswers) {
    struct Case {
        std::vector<std::u16string> dirty;
        std::u16string focused;
        int answer;
        QString message;
        QString informative;
        QStringList buttons;
        bool result;
        std::vector<std::u16string> saved;
    };
    const QStringList single{"Save", "Don't Save", "Cancel"};
    const QStringList several{"Save All", "Don't Save", "Cancel"};
    const std::vector<Case> cases = {
        {{u"/w/a.org"}, u"/w/a.org", 0, "Save changes to a.org?", keptIfNotSaved,
         single, true, {u"/w/a.org"}},
        {{u"/w/a.org"}, u"/w/a.org", 1, "Save changes to a.org?", keptIfNotSaved,
         single, true, {}},
        // One dirty buffer that is not the focused one: the several-files question.
        {{u"/w/b.org"}, u"/w/a.org", 2, "Save changes to 1 files?", "b.org. " + keptIfNotSaved, several, false, {}},
        {{u"/w/a.org", u"/w/b.org"}, u"/w/a.org", 0, "Save changes to 2 files?", "a.org, b.org. " + keptIfNotSaved, several, true,
         {u"/w/a.org", u"/w/b.org"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        testing::FakeSession session;
        session.open(u"/w/b.org");
        session.open(u"/w/a.org");
        // Opening a path again makes it the current one, so this line decides which file counts as
        // focused.
        session.open(c.focused);
        session.dirty = {c.dirty.begin(), c.dirty.end()};
        testing::ScriptedAlerts alerts;
        alerts.answers = {c.answer};
        // Both paths are passed in each case, though only the dirty ones may appear in the
        // question or be saved. Saving and not saving both return true; only Cancel returns false.
        EXPECT_EQ(UnsavedChanges::resolve(session, {u"/w/a.org", u"/w/b.org"}, alerts), c.result);
        ASSERT_EQ(alerts.asked.size(), 1u);
        EXPECT_EQ(alerts.asked[0].message, c.message);
        EXPECT_EQ(alerts.asked[0].informative, c.informative);
        EXPECT_EQ(alerts.asked[0].buttons, c.buttons);
        EXPECT_EQ(session.saved, c.saved);
    }
}

// The program's own question, answered as a person answers it: it comes
// above every window (the capture window floats above the others), Return
// takes the first button and Escape the last.
TEST(UnsavedChanges, TheMessageBoxComesAboveAndAnswersWithTheButtonChosen) {
    testing::app();
    struct Case {
        const char* press; // a button's title, or "Escape"
        int chosen;
    };
    const std::vector<Case> cases = {{"Save", 0}, {"Don't Save", 1}, {"Escape", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        bool above = false;
        QString byDefault;
        // Returns false while no message box is up, so that the timer tries again. Once there is
        // one, it notes the window flag and the default button before answering, because the box
        // is gone afterwards.
        const auto answer = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            above = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (QString::fromLatin1(c.press) == QStringLiteral("Escape")) {
                // Sent as a key event and not as a click, so the box's own handling of Escape is
                // what leads to index 2, the last button.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            } else {
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QString::fromUtf8(c.press)) button->click();
            }
            return true;
        };
        // The box runs its own loop: it is answered from inside it.
        QTimer poll;
        // choose blocks until the box closes, so the timer is started first and fires inside the
        // box's loop. It stops after the first successful answer and does not press anything
        // twice.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (answer()) poll.stop();
        });
        poll.start(10);
        const int chosen = Alerts::messageBox()->choose(QStringLiteral("Save changes to a.org?"), keptIfNotSaved,
                                                        {"Save", "Don't Save", "Cancel"});
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_TRUE(above);
        EXPECT_EQ(byDefault, "Save");
    }
}

TEST(UnsavedChanges, SavingEveryFileEvenAfterAFailure) {
    testing::FakeSession session;
    session.dirty = {u"/w/a.org", u"/w/b.org", u"/w/c.org"};
    session.failing = {u"/w/a.org"};
    testing::ScriptedAlerts alerts;
    alerts.answers = {0};
    EXPECT_FALSE(UnsavedChanges::resolve(session, {u"/w/a.org", u"/w/b.org", u"/w/c.org"}, alerts));
    // All three saves were attempted although the first failed; the failure shows only in the
    // false result.
    EXPECT_EQ(session.saved.size(), 3u);

    // The automatic mode saves without asking; nothing dirty asks nothing.
    testing::FakeSession automatic;
    automatic.automatic = true;
    automatic.dirty = {u"/w/a.org"};
    // Shared by two calls: one saves a dirty file automatically, the other gets only a path that
    // is not dirty. Neither may ask anything.
    testing::ScriptedAlerts silent;
    EXPECT_TRUE(UnsavedChanges::resolve(automatic, {u"/w/a.org", u"/w/b.org"}, silent));
    EXPECT_TRUE(UnsavedChanges::resolve(automatic, {u"/w/b.org"}, silent));
    EXPECT_TRUE(silent.asked.empty());
    EXPECT_EQ(automatic.saved, std::vector<std::u16string>{u"/w/a.org"});
}

// Quitting past a buffer that could not be saved asks first, saying
// whether its text is safe in the recovery store; a cancelled question
// about saving asks nothing more.
TEST(UnsavedChanges, QuittingWithABufferThatCouldNotBeSaved) {
    const QStringList buttons{"Quit Anyway", "Cancel"};
    // The kept set names the paths whose text reaches the recovery store, which chooses between
    // the two informative texts. The answers are used up in order, one for each question.
    struct Case {
        bool automatic;
        std::set<std::u16string> kept;
        std::deque<int> answers;
        bool result;
        std::vector<QString> asked; // message, informative, ...
    };
    const QString keptText =
        "Its unsaved text is kept in the recovery folder; the file keeps its last saved content.";
    const QString lostText =
        "Its unsaved text could not be kept in the recovery folder either, and is lost if you "
        "quit now.";
    const std::vector<Case> cases = {
        {true, {u"/w/a.org"}, {0}, true, {"a.org could not be saved.", keptText}},
        {true, {u"/w/a.org"}, {1}, false, {"a.org could not be saved.", keptText}},
        {true, {}, {1}, false, {"a.org could not be saved.", lostText}},
        // Explicit saving: "Save" fails, then the quit question.
        {false,
         {u"/w/a.org"},
         {0, 0},
         true,
         {"Save changes to a.org?", keptIfNotSaved,
          "a.org could not be saved.", keptText}},
        {false,
         {u"/w/a.org"},
         {2},
         false,
         {"Save changes to a.org?", keptIfNotSaved}},
    };
    for (const Case& c : cases) {
        testing::FakeSession session;
        session.open(u"/w/a.org");
        session.automatic = c.automatic;
        session.dirty = {u"/w/a.org"};
        session.failing = {u"/w/a.org"};
        session.kept = c.kept;
        testing::ScriptedAlerts alerts;
        alerts.answers = c.answers;
        EXPECT_EQ(UnsavedChanges::resolveQuit(session, {u"/w/a.org"}, alerts), c.result);
        std::vector<QString> asked;
        for (const auto& q : alerts.asked)
            asked.insert(asked.end(), {q.message, q.informative});
        EXPECT_EQ(asked, c.asked);
        // The list holds a message and an informative text for each question, so the second entry
        // from the end is the last message. With four entries that is index 2. The quit buttons
        // are checked only when that message is about a failed save, which leaves out the
        // cancelled case.
        if (c.asked.size() >= 2 && c.asked[c.asked.size() - 2].endsWith("could not be saved.")) {
            EXPECT_EQ(alerts.asked.back().buttons, buttons);
        }
    }

    // Several: named, and only those still unsaved.
    testing::FakeSession session;
    session.automatic = true;
    session.dirty = {u"/w/a.org", u"/w/b.org", u"/w/c.org"};
    // Only a.org and c.org fail, and both are kept. b.org is saved and drops out, so the question
    // counts two files of the three that were dirty.
    session.failing = session.kept = {u"/w/a.org", u"/w/c.org"};
    testing::ScriptedAlerts alerts;
    EXPECT_TRUE(UnsavedChanges::resolveQuit(session, {u"/w/a.org", u"/w/b.org", u"/w/c.org"}, alerts));
    ASSERT_EQ(alerts.asked.size(), 1u);
    EXPECT_EQ(alerts.asked[0].message, "2 files could not be saved.");
    EXPECT_EQ(alerts.asked[0].informative,
              "a.org, c.org. Their unsaved text is kept in the recovery folder; the "
              "files keep their last saved content.");
}

// "Don't Save" at quit leaves the text to the recovery folder: nothing more
// is asked when it is kept there, and a buffer whose copy could not be made
// is named before the program goes, with the choice to stay.
TEST(UnsavedChanges, QuittingWithoutSavingAsksOnlyWhenACopyFails) {
    // The first answer, 1, is Don't Save in each case; a second answer is there only when a copy
    // fails and the quit question follows. There 0 quits and 1 stays.
    struct Case {
        std::set<std::u16string> kept;
        std::deque<int> answers;
        bool result;
        std::vector<QString> asked; // after the question about saving
    };
    const std::vector<Case> cases = {
        {{u"/w/a.org", u"/w/b.org"}, {1}, true, {}},
        {{u"/w/b.org"},
         {1, 0},
         true,
         {"The unsaved text of a.org could not be kept in the recovery folder.",
          "It is lost if you quit now."}},
        {{},
         {1, 1},
         false,
         {"The unsaved text of 2 files could not be kept in the recovery folder.",
          "a.org, b.org. Their text is lost if you quit now."}},
    };
    for (const Case& c : cases) {
        testing::FakeSession session;
        session.dirty = {u"/w/a.org", u"/w/b.org"};
        session.kept = c.kept;
        testing::ScriptedAlerts alerts;
        alerts.answers = c.answers;
        EXPECT_EQ(UnsavedChanges::resolveQuit(session, {u"/w/a.org", u"/w/b.org"}, alerts), c.result);
        ASSERT_FALSE(alerts.asked.empty());
        EXPECT_EQ(alerts.asked[0].message, "Save changes to 2 files?");
        std::vector<QString> after;
        // Starts at 1 because the question about saving is checked separately above. When both
        // copies are kept nothing follows it, and the list stays empty.
        for (std::size_t i = 1; i < alerts.asked.size(); ++i)
            after.insert(after.end(), {alerts.asked[i].message, alerts.asked[i].informative});
        EXPECT_EQ(after, c.asked);
        // Don't Save must not write to the files, whether or not the recovery copies succeed.
        EXPECT_TRUE(session.saved.empty());
    }
}

} // namespace
} // namespace quivane
