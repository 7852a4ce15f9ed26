// Keys to chords, chords to commands, the command table, the mark, messages
// and undo groups of the editor controller.

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "EditorTesting.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/KeyEvents.h"

namespace quivane {
namespace {

using namespace testing;

TEST(KeyEvents, ChordTable) {
    using KeyEvents::AltSide;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        AltSide alt;
        std::int64_t optionAsMeta;
        std::optional<std::u16string> chord; // as KeyChord::description
    };
    const Case cases[] = {
        {Qt::Key_F, Qt::AltModifier, "f", AltSide::left, OptionAsMeta::left, u"M-f"},
        {Qt::Key_F, Qt::AltModifier, "f", AltSide::right, OptionAsMeta::left, std::nullopt},
        {Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, "\x18", AltSide::left, 0, u"C-M-x"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", AltSide::left, 1, u"S-TAB"},
        {Qt::Key_Tab, Qt::ShiftModifier, "", AltSide::left, 1, u"S-TAB"},
        {Qt::Key_A, Qt::ShiftModifier, "A", AltSide::left, 1, u"A"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", AltSide::left, 1, u"RET"},
        {Qt::Key_Return, {}, "\r", AltSide::left, 1, u"RET"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", AltSide::left, 1, u"C-c"},
        {Qt::Key_S, Qt::MetaModifier, "s", AltSide::left, 1, u"s-s"},
        {Qt::Key_F5, {}, "", AltSide::left, 1, u"<f5>"},
        {Qt::Key_F12, {}, "", AltSide::left, 1, u"<f12>"},
        {Qt::Key_Shift, Qt::ShiftModifier, "", AltSide::left, 1, std::nullopt},
        {Qt::Key_unknown, {}, "ab", AltSide::left, 1, std::nullopt},
        {0x00e9, {}, QString::fromUtf8("\xc3\xa9"), AltSide::left, 1, u"\u00e9"},
    };
    for (const auto& c : cases) {
        auto chord = KeyEvents::chord({c.key, c.mods, c.text, c.alt}, OptionAsMeta{c.optionAsMeta});
        ASSERT_EQ(chord.has_value(), c.chord.has_value()) << c.key;
        if (chord) {
            EXPECT_EQ(utf16ToUtf8(chord->description()), utf16ToUtf8(*c.chord)) << c.key;
        }
    }
}

TEST(EditorCommands, Table) {
    const auto& own = EditorCommands::editorEntries();
    ASSERT_EQ(own.size(), 187u);
    EXPECT_EQ(own.front().id, u"org.cycle");
    EXPECT_EQ(own[own.size() - 2].id, u"edit.set-mark");
    EXPECT_EQ(own.back().id, u"edit.keyboard-quit");
    EXPECT_EQ(EditorCommands::command(u"Edit.undo"), nullptr);
    EXPECT_EQ(EditorCommands::command(u""), nullptr);
    EXPECT_EQ(EditorCommands::command(u"org.cycle")->kind, EditorCommand::Kind::view);
    EXPECT_EQ(EditorCommands::command(u"org.link.insert")->kind, EditorCommand::Kind::app);
    EXPECT_EQ(EditorCommands::command(u"app.quit")->title, u"Quit quivane");
    EXPECT_EQ(EditorCommands::command(u"edit.scroll-up")->selector, u"pageDown:");
    EXPECT_EQ(EditorCommands::command(u"edit.scroll-down")->selector, u"pageUp:");
    EXPECT_EQ(*EditorCommands::command(u"edit.end-of-buffer")->extending,
              u"moveToEndOfDocumentAndModifySelection:");
    EXPECT_EQ(EditorCommands::command(u"edit.kill-line")->selector, u"deleteToEndOfParagraph:");
    EXPECT_FALSE(EditorCommands::command(u"edit.kill-line")->extending.has_value());
    EXPECT_EQ(EditorCommands::command(u"edit.replace")->findAction, 12);
    for (const char16_t* id : {u"edit.forward-char", u"edit.undo", u"edit.set-mark", u"edit.keyboard-quit"})
        EXPECT_FALSE(EditorCommands::command(id)->inPalette());
    for (const char16_t* id : {u"edit.find", u"edit.isearch-forward", u"app.save", u"org.cycle"})
        EXPECT_TRUE(EditorCommands::command(id)->inPalette());
    std::set<std::u16string> ids;
    for (const auto& c : EditorCommands::all()) EXPECT_TRUE(ids.insert(c.id).second) << utf16ToUtf8(c.id);
    // The core's commands come first, in the registry's order, as text entries.
    auto core = Commands::everything();
    ASSERT_EQ(EditorCommands::all().size(), core.size() + 187);
    for (std::size_t i = 0; i < core.size(); ++i) {
        EXPECT_EQ(EditorCommands::all()[i].id, core[i]->id());
        EXPECT_EQ(EditorCommands::all()[i].kind, EditorCommand::Kind::text);
    }
    // The registry's list of front-end ids is exactly the editor's own entries.
    std::set<std::u16string> frontEnd(Commands::frontEndIds().begin(), Commands::frontEndIds().end()), mine;
    for (const auto& c : EditorCommands::editorEntries()) mine.insert(c.id);
    EXPECT_EQ(frontEnd, mine);
}

// A keymap of our own: a prefix with two continuations, a single chord, and
// a binding whose command never applies.
Keymap customKeymap() {
    std::vector<std::u16string> problems;
    Keymap keymap(uR"([[bind]]
keys = "C-c C-a"
command = "app.agenda"
[[bind]]
keys = "C-c C-x C-s"
command = "app.save"
[[bind]]
keys = "C-f"
command = "edit.forward-char"
[[bind]]
keys = "C-SPC"
command = "edit.set-mark"
[[bind]]
keys = "C-g"
command = "edit.keyboard-quit"
[[bind]]
keys = "C-/"
command = "edit.undo"
)",
                  problems);
    EXPECT_TRUE(problems.empty());
    return keymap;
}

struct Recorder {
    std::vector<std::u16string> messages;
    std::vector<std::u16string> app;
    std::vector<std::optional<std::u16string>> pending;
    std::vector<std::pair<std::u16string, std::u16string>> hints;
    explicit Recorder(OrgEditor& e) {
        e.onMessage = [this](const std::u16string& m) { messages.push_back(m); };
        e.onAppCommand = [this](const std::u16string& id) { app.push_back(id); };
        e.onKeysPending = [this](std::optional<std::u16string> keys, auto h) {
            pending.push_back(keys);
            if (keys) hints = h;
        };
    }
};

TEST(EditorKeys, PrefixThenChordRunsTheCommand) {
    auto editor = editorOf(u"* Heading\nbody\n");
    editor->setKeymap(customKeymap());
    Recorder r(*editor);
    auto* view = editor->textView();
    press(view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(r.pending.size(), 1u);
    EXPECT_EQ(r.pending.back(), std::optional<std::u16string>(u"C-c"));
    // Hints: the command's title, or "+prefix" for a further prefix.
    ASSERT_EQ(r.hints.size(), 2u);
    EXPECT_EQ(r.hints[0], (std::pair<std::u16string, std::u16string>{u"C-a", u"Agenda"}));
    EXPECT_EQ(r.hints[1], (std::pair<std::u16string, std::u16string>{u"C-x", u"+prefix"}));
    press(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(r.app, std::vector<std::u16string>{u"app.agenda"});
    EXPECT_EQ(r.pending.back(), std::nullopt); // the hints are cleared
    EXPECT_EQ(editor->text(), u"* Heading\nbody\n");
}

TEST(EditorKeys, UndefinedCancelledAndTyped) {
    auto editor = editorOf(u"abc");
    editor->setKeymap(customKeymap());
    Recorder r(*editor);
    auto* view = editor->textView();
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(r.messages.back(), u"C-c C-q is undefined");
    press(view, Qt::Key_C, Qt::ControlModifier);
    press(view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(r.messages.back(), u"Quit");
    EXPECT_EQ(r.pending.back(), std::nullopt);
    // A plain letter that nothing binds is typed by the view.
    type(view, "xy");
    EXPECT_EQ(editor->text(), u"xyabc");
    EXPECT_EQ(editor->document().text(), u"xyabc");
    // A chord the keymap binds is taken before window shortcuts.
    EXPECT_TRUE(editor->wantsChord(KeyChord(u"c", KeyModifiers::control)));
    EXPECT_FALSE(editor->wantsChord(KeyChord(u"b", KeyModifiers::control)));
}

// Window shortcuts never see a chord the keymap owns, nor any chord while a
// prefix is pending.
TEST(EditorKeys, ShortcutOverrideKeepsPrefixes) {
    auto editor = editorOf(u"abc");
    editor->setKeymap(customKeymap());
    auto* view = editor->textView();
    auto overridden = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::ShortcutOverride, key, mods);
        e.ignore();
        QApplication::sendEvent(view, &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(overridden(Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(overridden(Qt::Key_B, Qt::ControlModifier));
    press(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(overridden(Qt::Key_B, Qt::ControlModifier));
    press(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(overridden(Qt::Key_B, Qt::ControlModifier));
}

TEST(EditorKeys, TheMark) {
    auto editor = editorOf(u"hello world");
    editor->setKeymap(customKeymap());
    Recorder r(*editor);
    auto* view = editor->textView();
    press(view, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(r.messages.back(), u"Mark set");
    EXPECT_TRUE(editor->markActive());
    press(view, Qt::Key_F, Qt::ControlModifier);
    press(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor->selection(), (TextRange{0, 2}));
    EXPECT_TRUE(editor->markActive());
    press(view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(r.messages.back(), u"Quit");
    EXPECT_EQ(editor->selection(), (TextRange{2, 2}));
    EXPECT_FALSE(editor->markActive());
    press(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(editor->selection(), (TextRange{3, 3}));
    editor->run(u"no.such-command");
    EXPECT_EQ(r.messages.back(), u"Unknown command no.such-command");
}

// Takes the history back step by step: each undo leaves the next of
// `texts`, and after the last nothing is left to undo.
void expectUndoSteps(OrgEditor& editor, std::initializer_list<std::u16string_view> texts) {
    int step = 0;
    for (const std::u16string_view text : texts) {
        ++step;
        EXPECT_TRUE(editor.undo()) << "undo " << step;
        EXPECT_EQ(editor.text(), text) << "undo " << step;
    }
    EXPECT_FALSE(editor.undo()) << "a step beyond the " << step << " expected";
}

TEST(EditorCommandsRun, OneUndoStepPerCommitAndTypingCoalesces) {
    auto editor = editorOf(u"one\ntwo\nthree\n");
    // A commit with two edits far apart.
    LambdaCommand wrap([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{0, 0}, u"["}, TextEdit{{16, 16}, u"]"}}, {}, {}});
    });
    auto* view = editor->textView();
    view->setCaret(4);
    type(view, "ab");
    EXPECT_EQ(editor->text(), u"one\nabtwo\nthree\n");
    editor->perform(wrap, Instant{});
    EXPECT_EQ(editor->text(), u"[one\nabtwo\nthree\n]");
    type(view, "c");
    expectUndoSteps(*editor, {u"[one\nabtwo\nthree\n]", u"one\nabtwo\nthree\n", u"one\ntwo\nthree\n"});
    EXPECT_TRUE(editor->redo());
    EXPECT_EQ(editor->text(), u"one\nabtwo\nthree\n");
    // A caret move ends a run of typing.
    view->setCaret(0);
    type(view, "x");
    press(view, Qt::Key_Right);
    type(view, "y");
    EXPECT_EQ(editor->text(), u"xoyne\nabtwo\nthree\n");
    editor->undo();
    EXPECT_EQ(editor->text(), u"xone\nabtwo\nthree\n");
    EXPECT_EQ(editor->document().text(), editor->text());
}

// A run of typing, a composed character that replaces its last letter
// included, undoes and redoes as one edit of the text: the text and the
// caret come out as if each key were taken back on its own.
TEST(EditorCommandsRun, ARunOfTypingUndoesAndRedoesAsOneEdit) {
    for (const std::u16string end : {u"\n", u"\r\n"}) {
        const std::u16string original = u"* Heading" + end + u"body" + end;
        auto editor = editorOf(original);
        std::vector<std::u16string> problems;
        editor->setKeymap(Keymap(uR"([[bind]]
keys = "C-/"
command = "edit.undo"
[[bind]]
keys = "C-S-z"
command = "edit.redo"
)",
                                 problems));
        ASSERT_TRUE(problems.empty());
        auto* view = editor->textView();
        const auto at = static_cast<std::int64_t>(original.find(u"body")) + 2;
        view->setCaret(at);
        type(view, "quick fox");
        QInputMethodEvent compose;
        compose.setCommitString(QString::fromUtf16(u"\u00e9"), -1, 1);
        QApplication::sendEvent(view, &compose);
        const std::u16string typed = u"* Heading" + end + u"boquick fo\u00e9dy" + end;
        ASSERT_EQ(editor->text(), typed);
        int edits = 0;
        editor->onChange = [&] { ++edits; };
        press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
        EXPECT_EQ(editor->text(), original);
        EXPECT_EQ(editor->selection(), (TextRange{at, at}));
        EXPECT_EQ(edits, 1);
        press(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(editor->text(), typed);
        EXPECT_EQ(editor->selection(), (TextRange{at + 9, at + 9}));
        EXPECT_EQ(edits, 2);
        press(view, Qt::Key_Slash, Qt::ControlModifier, QStringLiteral("/"));
        EXPECT_EQ(editor->text(), original);
        EXPECT_EQ(editor->document().text(), original);
        EXPECT_FALSE(editor->undoManager().canUndo());
    }
}

// The zone a command reads "now" in is the process's: a change of TZ shows
// in the very next context, however soon after the last one it comes.
TEST(EditorCommandsRun, TheContextsZoneFollowsTZAtOnce) {
    auto editor = editorOf(u"* a\n");
    const char* before = std::getenv("TZ");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const char* zone : {"Pacific/Kiritimati", "America/Adak", "Pacific/Kiritimati", "UTC"}) {
        setenv("TZ", zone, 1);
        EXPECT_EQ(editor->context(Instant{}).calendar().zoneID(), utf8ToUtf16(zone)) << zone;
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(EditorCommandsRun, ReadOnlyRefusesEverythingWithAMessage) {
    std::string bad = "* A\n\xff\n";
    application();
    OrgEditor editor(DocumentState(std::vector<std::uint8_t>(bad.begin(), bad.end()), OrgSettings{}));
    Recorder r(editor);
    std::u16string before = editor.text();
    type(editor.textView(), "x");
    EXPECT_EQ(r.messages.back(), u"This file is not UTF-8, so it is shown read-only.");
    editor.setFileName(u"latin1.org");
    type(editor.textView(), "x");
    EXPECT_EQ(r.messages.back(), u"latin1.org is not UTF-8, so it is shown read-only.");
    EXPECT_EQ(editor.text(), before);
    LambdaCommand insert([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{0, 0}, u"x"}}, {}, {}});
    });
    CommandStep step = editor.perform(insert, Instant{});
    EXPECT_EQ(*step.failureMessage(), u"read-only");
    EXPECT_EQ(editor.text(), before);
}

TEST(EditorCommandsRun, PromptsFailuresAndEffects) {
    auto editor = editorOf(u"text");
    Recorder r(*editor);
    LambdaCommand failing([](const EditContext&) { return CommandStep::failed(u"No table here"); });
    editor->perform(failing, Instant{});
    EXPECT_EQ(r.messages.back(), u"No table here");
    LambdaCommand withEffect([](const EditContext& c) {
        return CommandStep::commit(EditResult{c.revision(), {}, std::vector<TextRange>{{1, 3}}, {Effect::message(u"Done")}});
    });
    editor->perform(withEffect, Instant{});
    EXPECT_EQ(r.messages.back(), u"Done");
    EXPECT_EQ(editor->selection(), (TextRange{1, 3}));
    editor->run(u"editor.toggle-auto-fill");
    EXPECT_EQ(r.messages.back(), u"Auto-Fill mode enabled in current buffer");
    editor->run(u"app.save");
    EXPECT_EQ(r.app.back(), u"app.save");
}

// A pattern running out of time in a command, in a key's choice of command
// or in the command a menu runs ends that alone, with the matcher's reason
// said, and the text as it was.
TEST(EditorCommandsRun, APatternRunningOutFailsTheCommandAlone) {
    auto editor = editorOf(u"text\n");
    Recorder r(*editor);
    const BriefMatches brief;
    // Each a added doubles the ways this pattern tries before it fails.
    const std::u16string as(40, u'a');
    LambdaCommand slow([&](const EditContext& c) {
        (void)Regex(u"(a|aa)*c").search(as);
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{0, 0}, u"x"}}, {}, {}});
    });
    const std::string reason = "The regular expression \"(a|aa)*c\" took too long to match and was stopped.";
    const CommandStep step = editor->perform(slow, Instant{});
    ASSERT_TRUE(step.failureMessage());
    EXPECT_EQ(utf16ToUtf8(*step.failureMessage()), reason);
    EXPECT_EQ(utf16ToUtf8(r.messages.back()), reason);
    // The window's own command, from a menu or from keys, fails alike.
    editor->setKeymap(customKeymap());
    editor->onAppCommand = [&](const std::u16string&) { (void)Regex(u"(a|aa)*c").search(as); };
    r.messages.clear();
    editor->run(u"app.save");
    press(editor->textView(), Qt::Key_C, Qt::ControlModifier);
    press(editor->textView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(r.messages, (std::vector<std::u16string>{utf8ToUtf16(reason), utf8ToUtf16(reason)}));
    EXPECT_EQ(editor->text(), u"text\n");
}

// An edit made to the state from outside is one undo step on top of the
// history, even one that changes lines apart; a version from disk clears
// the history, whose offsets are of a text that is gone.
TEST(EditorUpdate, OutsideEditIsAnUndoStepAndAReloadFromDiskClearsUndo) {
    auto editor = editorOf(u"a\nb\nc\n");
    type(editor->textView(), "z");
    int changes = 0;
    editor->onChange = [&] { ++changes; };
    editor->update([](DocumentState& d) {
        d.apply({TextEdit{{0, 0}, u"new\n"}, TextEdit{{3, 4}, u"B"}}, d.revision());
    });
    EXPECT_EQ(editor->text(), u"new\nza\nB\nc\n");
    EXPECT_EQ(editor->editorText().lines().starts(), LineIndex(editor->text()).starts());
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(editor->undo());
    EXPECT_EQ(editor->text(), u"za\nb\nc\n");
    EXPECT_TRUE(editor->redo());
    EXPECT_EQ(editor->text(), u"new\nza\nB\nc\n");
    expectUndoSteps(*editor, {u"za\nb\nc\n", u"a\nb\nc\n"});

    // Clean again, with both steps to redo.
    const std::string disk = "from disk\n";
    editor->update(
        [&](DocumentState& d) { d.diskChanged(std::vector<std::uint8_t>(disk.begin(), disk.end())); });
    EXPECT_EQ(editor->text(), u"from disk\n");
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->undoManager().canRedo());
    // A body that throws changes nothing.
    EXPECT_THROW(editor->update([](DocumentState& d) { d.apply({TextEdit{{0, 99}, u""}}, d.revision()); }),
                 DocumentState::EditError);
    EXPECT_EQ(editor->text(), u"from disk\n");
}

// A reload from disk whose first line grew keeps the caret and the folds where
// they were among the lines around them: the second heading stays folded, and
// typing goes on after "end".
TEST(EditorUpdate, CaretAndFoldsFollowTheLinesAReloadMoves) {
    const std::u16string before = u"* a\nbody\n* b\nmore\n* c\nend\n";
    auto editor = editorOf(before);
    const auto second = static_cast<std::int64_t>(before.find(u"* b"));
    const auto end = static_cast<std::int64_t>(before.find(u"end") + 3);
    editor->setFolds(FoldState{{second}, {}, {}});
    editor->setSelection({end, end});
    const std::string disk = "* a grew longer\nbody\n* b\nmore\n* c\nend\n";
    editor->update([&](DocumentState& d) { d.diskChanged(std::vector<std::uint8_t>(disk.begin(), disk.end())); });
    const std::int64_t grew = 12;
    EXPECT_EQ(editor->foldState().folds, (std::set<std::int64_t>{second + grew}));
    EXPECT_EQ(editor->selection(), (TextRange{end + grew, end + grew}));
    type(editor->textView(), "Z");
    EXPECT_EQ(editor->text(), u"* a grew longer\nbody\n* b\nmore\n* c\nendZ\n");
}

} // namespace
} // namespace quivane
