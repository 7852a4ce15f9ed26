// Commands and keys: the context a command runs in, running editor and Org
// commands, carrying out their steps, and the keys the editor takes.

#include "OrgEditorQt/OrgEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <QFontMetricsF>
#include <QTimer>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Outline/HeadingReturn.h"
#include "OrgCore/Commands/Text/FillCommands.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Keymap/WhenContext.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineDiff.h"
#include "OrgEditorQt/CompletionPopup.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgPresentation/Display/LineDecoration.h"
#include "OrgPresentation/Display/LineRange.h"
#include "OrgPresentation/Display/OutlineWalk.h"
#include "OrgPresentation/Display/LatexPreview.h"
#include "OrgPresentation/Display/StartupDisplay.h"
#include "OrgPresentation/Styles/Presentation.h"

namespace quivane {

namespace {

// What the process's zone is read from: TZ, and the zone file the system
// names (/etc/localtime, a link or a copy, and /etc/timezone beside it),
// each by its link, its identity and its time of change.
struct ZoneSources {
    struct File {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t size = -1;
        std::int64_t changed = 0; // nanoseconds
        bool operator==(const File&) const = default;
    };
    std::optional<std::string> tz;
    File link, localtime, timezone;
    bool operator==(const ZoneSources&) const = default;

    static File of(const char* path, bool followed) {
        struct stat st {};
        if ((followed ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return {};
        return {st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec +
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    static ZoneSources now() {
        ZoneSources sources;
        if (const char* tz = std::getenv("TZ")) sources.tz = tz;
        sources.link = of("/etc/localtime", false);
        sources.localtime = of("/etc/localtime", true);
        sources.timezone = of("/etc/timezone", true);
        return sources;
    }
};

// The process's zone for a key's context. Asking the system reads and
// parses the zone files again, a good part of a keystroke's work, and every
// key builds a context: the answer is kept while what it is read from stays
// as it was, which a look at TZ and three files' times tells in
// microseconds. (Kept for a fixed time instead, the first key after each
// pause in typing paid for the whole question.)
CalendarContext systemZoneForKeys() {
    struct Kept {
        CalendarContext zone;
        ZoneSources sources;
    };
    thread_local std::optional<Kept> kept;
    ZoneSources sources = ZoneSources::now();
    if (!kept || !(kept->sources == sources)) kept = Kept{CalendarContext::systemZone(), std::move(sources)};
    return kept->zone;
}

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

EditContext OrgEditor::context(Instant now, std::map<std::u16string, std::u16string> answers,
                               std::optional<std::int64_t> caret) const {
    TextRange sel = caret ? TextRange{*caret, *caret} : selection();
    std::optional<std::u16string> last;
    if (lastCommand_ && lastCommand_->second == document_.revision()) last = lastCommand_->first;
    return document_.context({sel}, now, systemZoneForKeys(), std::move(answers),
                             EditContext::Hidden(hidden_.lazyCopy(), hidden_.lazyContaining()), options_,
                             knownTags, last);
}

void OrgEditor::run(const std::u16string& id) {
    // A pattern that runs out of time or stack (or one from a file or a
    // setting that does not compile) ends the command with its reason in
    // the echo area, as any refusal does: the text is left as it was.
    const QPointer<OrgEditor> alive(this);
    try {
        runCommand(id);
    } catch (const RegexError& failure) {
        if (alive) messageUser(utf8ToUtf16(failure.what()));
    }
}

void OrgEditor::runCommand(const std::u16string& id) {
    const EditorCommand* entry = EditorCommands::command(id);
    if (!entry) {
        messageUser(u"Unknown command " + id);
    } else if (!mode_.org && id.rfind(u"org.", 0) == 0) {
        messageUser(u"Not an org file");
    } else if (id == u"org.ctrl-c-ctrl-c" && !highlights_.empty()) {
        clearHighlights();
    } else {
        switch (entry->kind) {
        case EditorCommand::Kind::text:
            markActive_ = false;
            if (entry->command) perform(*entry->command, currentInstant());
            break;
        case EditorCommand::Kind::edit: runEdit(*entry); break;
        case EditorCommand::Kind::find:
            markActive_ = false;
            runFind(id);
            break;
        case EditorCommand::Kind::view:
            markActive_ = false;
            runView(id);
            break;
        case EditorCommand::Kind::mark: runMark(id); break;
        case EditorCommand::Kind::app: {
            markActive_ = false;
            // The command may close this editor's buffer, and with it the editor.
            const QPointer<OrgEditor> alive(this);
            if (onAppCommand) onAppCommand(id);
            if (!alive) return;
            break;
        }
        }
    }
    lastCommand_ = std::make_pair(id, document_.revision());
}

void OrgEditor::runEdit(const EditorCommand& entry) {
    if (!active_) return;
    undoManager().breakCoalescing();
    if (entry.extending && markActive_) {
        active_->doCommand(*entry.extending);
        return;
    }
    const bool region = markActive_;
    markActive_ = false;
    active_->doCommand(entry.selector);
    // Letting the mark go lets its region go: after a copy the caret stays
    // where it was and the next yank goes in there, beside the text copied.
    if (region && entry.selector == u"copy:" && active_) active_->setCaret(active_->caret());
}

void OrgEditor::runMark(const std::u16string& id) {
    if (!active_) return;
    TextRange sel = active_->selectedRange();
    if (id == u"edit.set-mark") {
        active_->setCaret(sel.start);
        messageUser(u"Mark set");
        markActive_ = true;
        return;
    }
    if (markActive_ || !sel.empty()) active_->setCaret(sel.end);
    messageUser(u"Quit");
    markActive_ = false;
}

void OrgEditor::runView(const std::u16string& id) {
    if (id == u"editor.toggle-auto-fill") {
        toggleAutoFill();
        return;
    }
    if (id == u"org.cycle") {
        cycleAtCaret();
    } else if (id == u"org.cycle-global") {
        cycleGlobal();
    } else if (id == u"org.fold.toggle" || id == u"org.fold.open" || id == u"org.fold.close") {
        fold(id);
    } else if (id == u"org.narrow.subtree" || id == u"org.narrow.block" || id == u"org.narrow.toggle" ||
               id == u"org.widen") {
        narrow(id);
    } else if (id.rfind(u"edit.isearch-", 0) == 0) {
        startISearch(id.find(u"forward") != std::u16string::npos, id.find(u"regexp") != std::u16string::npos);
    } else if (id == u"editor.complete") {
        completeAtPoint();
    } else if (id == u"editor.toggle-spell-check") {
        toggleSpellCheck();
    } else if (id == u"editor.toggle-truncate-lines") {
        toggleTruncateLines();
    } else if (id == u"org.toggle-inline-images") {
        toggleImages();
    } else if (id == u"org.latex-preview") {
        toggleLatex();
    } else if (id == u"org.table.toggle-column-width" || id == u"org.table.shrink" || id == u"org.table.expand") {
        tableColumnWidth(id);
    } else {
        messageUser(u"This isn't available here.");
    }
}

void OrgEditor::toggleAutoFill() {
    if (!mode_.org) {
        autoFillOverride_ = true;
        messageUser(u"Auto-Fill mode disabled in current buffer");
        return;
    }
    bool on = autoFillOverride_.value_or(options_.autoFill);
    autoFillOverride_ = !on;
    messageUser(on ? u"Auto-Fill mode disabled in current buffer" : u"Auto-Fill mode enabled in current buffer");
}

bool OrgEditor::applies(const std::u16string& id, const EditContext& context) const {
    if (!mode_.org && id.rfind(u"org.", 0) == 0) return false;
    const EditorCommand* entry = EditorCommands::command(id);
    if (!entry) return true;
    if (entry->kind == EditorCommand::Kind::text) return entry->command && entry->command->applies(context);
    if (entry->kind == EditorCommand::Kind::view && id.rfind(u"org.table.", 0) == 0)
        return KeyContext::holds(u"table", context);
    if (id == u"org.cycle") {
        std::int64_t caret = context.selection().empty() ? 0 : context.selection().front().start;
        return Presentation::headingContaining(caret, context.tree()).has_value() ||
               Wrappers::toggleable(caret, context.tree()).has_value();
    }
    return true;
}

void OrgEditor::keepText(const EditContext& context) {
    auto made = context.madeText();
    if (!made || context.revision() != document_.revision()) return;
    keptText_ = std::move(made);
    keptTextTimer_.start();
}

CommandStep OrgEditor::perform(const OrgCommand& command, Instant now, std::map<std::u16string, std::u16string> answers) {
    QPointer<OrgEditor> self(this);
    // The context goes before its edits are applied: what it lent of the
    // hidden ranges is then never copied.
    CommandStep step = [&] {
        const EditContext ran = context(now, answers);
        // A pattern failing in the command applies nothing: the command
        // fails with the reason.
        CommandStep made = [&] {
            try {
                return runStoppable(command, ran);
            } catch (const RegexError& failure) {
                return CommandStep::failed(utf8ToUtf16(failure.what()));
            }
        }();
        if (self) keepText(ran);
        return made;
    }();
    if (!self) return step;
    if (const EditResult* result = step.editResult()) {
        // A commit is applied whole or not at all.
        if (!result->edits.empty() && (!isEditable() || (active_ && (!active_->isEditable() || active_->hasMarkedText())))) {
            messageUser(readOnlyMessage());
            return CommandStep::failed(u"read-only");
        }
        commandEditing_ = true;
        applyEdits(result->edits);
        commandEditing_ = false;
        if (result->selection && !result->selection->empty() && active_) {
            TextRange r = result->selection->front();
            if (hidden_.containing(r.start)) unfold(r.start);
            std::int64_t n = text_->length();
            std::int64_t s = std::clamp<std::int64_t>(r.start, 0, n);
            previousSelection_ = s;
            active_->setSelection(s, std::clamp<std::int64_t>(r.end, s, n));
        }
        for (const auto& effect : result->effects) {
            if (const auto* m = effect.as<Effect::Message>()) {
                messageUser(m->text);
            } else if (const auto* t = effect.as<Effect::SparseTree>()) {
                showSparseTree(t->show, t->highlights);
            } else if (const auto* f = effect.as<Effect::Fold>()) {
                FoldState state = foldState();
                state.folds.insert(f->offset);
                setFolds(state);
            } else if (onEffect) {
                onEffect(effect);
            }
        }
        return step;
    }
    carryOut(step, &command, now, answers);
    return step;
}

void OrgEditor::carryOut(const CommandStep& step, const OrgCommand* command, Instant now,
                         const std::map<std::u16string, std::u16string>& answers) {
    if (const Prompt* prompt = step.promptValue()) {
        if (!onPrompt || !command) return;
        QPointer<OrgEditor> self(this);
        // The command value must outlive the prompt: the table's entries are
        // static; a caller's own command is looked up again by id.
        std::u16string id = command->id();
        const EditorCommand* entry = EditorCommands::command(id);
        std::shared_ptr<const OrgCommand> held = entry ? entry->command : nullptr;
        std::u16string key = prompt->key;
        ask(*prompt, [self, held, key, now, answers](std::optional<std::u16string> answer) {
            if (!self) return;
            if (!answer) {
                self->messageUser(u"Quit");
                return;
            }
            if (!held) return;
            auto next = answers;
            next[key] = *answer;
            self->perform(*held, now, std::move(next));
        });
    } else if (const auto* message = step.failureMessage()) {
        messageUser(*message);
    } else if (const ExternalRequest* request = step.request()) {
        if (onExternal) onExternal(*request);
        else messageUser(u"This isn't available here.");
    }
}

void OrgEditor::applyEdits(const std::vector<TextEdit>& edits) {
    if (edits.empty()) return;
    auto& undo = undoManager();
    undo.breakCoalescing();
    undo.beginGroup();
    // Applied from the end so that no piece moves one still to come.
    std::vector<TextEdit> pieces = edits;
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.range.start > b.range.start; });
    for (const auto& e : pieces) replaceText(e.range.start, e.range.end, e.replacement, false);
    undo.endGroup();
    undo.breakCoalescing();
}

// ---- Keys ----

bool OrgEditor::offerUnbound(const KeyChord& chord) {
    if (!mode_.org) return false;
    // Return in a heading's title keeps the tags on the heading; C-j is
    // Return as Emacs hands typists it.
    const bool ret = chord.key == u"RET" && chord.modifiers.isEmpty();
    const bool controlJ = chord.key == u"j" && chord.modifiers == KeyModifiers::control;
    if ((ret || controlJ) && active_ && !active_->hasMarkedText() && active_->isEditable()) {
        static const HeadingReturn headingReturn;
        const Instant now = currentInstant();
        const EditContext asked = context(now);
        const bool applies = headingReturn.applies(asked);
        keepText(asked);
        if (applies) {
            undoManager().breakCoalescing();
            perform(headingReturn, now);
            undoManager().breakCoalescing();
            return true;
        }
        if (controlJ) {
            const ChunkedText& content = text_->content();
            const std::size_t lf = content.find(u'\n', 0);
            const bool crlf = lf != ChunkedText::npos && lf > 0 && content.at(lf - 1) == u'\r';
            active_->insertText(crlf ? u"\r\n" : u"\n");
            return true;
        }
    }
    // Pair characters, DEL and RET go through the electric pairs first; each
    // key that pairs is one undo step of its own.
    if (options_.electricPair && chord.modifiers.isEmpty() && active_ && !active_->hasMarkedText() &&
        active_->isEditable()) {
        const auto& pairs = ElectricPairKey::characters();
        if (chord.key == u"DEL" || chord.key == u"RET" ||
            std::find(pairs.begin(), pairs.end(), chord.key) != pairs.end()) {
            if (!pairMemo_) pairMemo_ = ElectricPair::newMemo();
            const ElectricPairKey key(chord.key, pairMemo_);
            const Instant now = currentInstant();
            const EditContext asked = context(now);
            const bool applies = key.applies(asked);
            keepText(asked);
            if (applies) {
                undoManager().breakCoalescing();
                perform(key, now);
                undoManager().breakCoalescing();
                return true;
            }
        }
    }
    bool autoFillOn = autoFillOverride_.value_or(options_.autoFill);
    if (autoFillOn && chord.key == u"SPC" && chord.modifiers.isEmpty() && active_ && !active_->hasMarkedText()) {
        static const AutoFillSpace autoFill;
        perform(autoFill, currentInstant());
        return true;
    }
    return false;
}

bool OrgEditor::handleKey(const KeyChord& chord) {
    // Choosing a binding asks commands whether they apply, and typing runs
    // the electric keys: a pattern failing there fails the key alone.
    const QPointer<OrgEditor> alive(this);
    try {
        return takeKey(chord);
    } catch (const RegexError& failure) {
        if (alive) messageUser(utf8ToUtf16(failure.what()));
        return true;
    }
}

bool OrgEditor::takeKey(const KeyChord& chord) {
    if (isearch_ && isearchKey(chord)) return true;
    if (auto taken = completionKey(chord)) return *taken;
    if (modal_) return handleModal(chord);
    auto outcome = dispatcher_.feed(chord);
    if (auto* pending = std::get_if<KeyDispatcher::Pending>(&outcome)) {
        EditContext ctx = context(currentInstant());
        EditContextKeyGate gate(ctx, [this](const std::u16string& id, const EditContext& c) { return applies(id, c); });
        if (onKeysPending)
            onKeysPending(KeySequence::format(pending->keys),
                          keyHints(pending->keys, std::nullopt, [&](const KeyBinding& b) { return gate.runs(b); }));
        keepText(ctx);
        return true;
    }
    if (auto* complete = std::get_if<KeyDispatcher::Complete>(&outcome)) {
        if (complete->keys.size() > 1 && onKeysPending) onKeysPending(std::nullopt, {});
        // The context that chooses the binding shares the text; it goes
        // before the command edits, so that the edit is made in place
        // instead of copying the whole text.
        std::optional<KeyBinding> binding;
        {
            EditContext ctx = context(currentInstant());
            EditContextKeyGate gate(
                ctx, [this](const std::u16string& id, const EditContext& c) { return applies(id, c); });
            binding = KeyDispatcher::choose(*complete, gate);
            keepText(ctx);
        }
        if (binding) {
            run(binding->command);
            return true;
        }
        return offerUnbound(chord);
    }
    if (auto* undefined = std::get_if<KeyDispatcher::Undefined>(&outcome)) {
        if (onKeysPending) onKeysPending(std::nullopt, {});
        messageUser(KeySequence::format(undefined->keys) + u" is undefined");
        return true;
    }
    if (std::holds_alternative<KeyDispatcher::Cancelled>(outcome)) {
        if (onKeysPending) onKeysPending(std::nullopt, {});
        messageUser(u"Quit");
        return true;
    }
    return offerUnbound(chord);
}

std::vector<std::pair<std::u16string, std::u16string>> OrgEditor::keyHints(
    const std::vector<KeyChord>& keys, const Keymap::Mode& mode,
    const std::function<bool(const KeyBinding&)>& runs) const {
    std::vector<std::pair<std::u16string, std::u16string>> hints;
    for (const auto& c : dispatcher_.keymap.continuations(keys, mode, runs)) {
        std::u16string title = u"+prefix";
        if (c.command) {
            const EditorCommand* entry = EditorCommands::command(*c.command);
            title = entry ? entry->localizedTitle() : *c.command;
        }
        hints.emplace_back(c.key.description(), title);
    }
    return hints;
}

bool OrgEditor::wantsChord(const KeyChord& chord) const {
    if (!dispatcher_.pending().empty() || isearch_ || completionPopup_) return true;
    if (chord.modifiers.contains(KeyModifiers::command)) return true;
    std::vector<KeyChord> keys{chord};
    const Keymap::Mode mode =
        modal_ ? Keymap::Mode(std::u16string(Vim::keymapMode(vim_.mode))) : dispatcher_.mode;
    if (dispatcher_.keymap.isPrefix(keys, mode) || !dispatcher_.keymap.candidates(keys, mode).empty()) return true;
    if (!modal_) return false;
    // Letters, signs and named keys are the engine's or typing's.
    if (chord.modifiers.without(KeyModifiers::shift).isEmpty() || !vim_.pending.empty()) return true;
    if (vim_.mode == Vim::Mode::insert || vim_.mode == Vim::Mode::replace) {
        // Control with a named key moves or deletes by words in the text view;
        // any other chord the engine lets through is a window's shortcut.
        return !vim_.passesThrough(chord) || chord.key.size() > 2;
    }
    // What a copy of the engine makes of the chord: one it has no use for
    // (Ctrl+Q, Ctrl+Shift+P, Ctrl+,) goes to the menus instead.
    Vim::Engine probe = vim_;
    Vim::Context c;
    c.text = document_.sharedText();
    c.caret = active_ ? std::clamp<std::int64_t>(active_->caret(), 0, text_->length()) : 0;
    c.halfPage = halfPage();
    const Vim::Actions actions = probe.feed(chord, c);
    return !actions.empty() || !probe.pending.empty() || probe.mode != vim_.mode;
}

bool OrgEditor::claimsChord(const Keymap& keymap, bool modal, const KeyChord& chord) {
    if (chord.modifiers.contains(KeyModifiers::command)) return true;
    const std::vector<KeyChord> keys{chord};
    const std::vector<Keymap::Mode> modes =
        modal ? std::vector<Keymap::Mode>{std::u16string(u"normal"), std::u16string(u"insert")}
              : std::vector<Keymap::Mode>{std::nullopt};
    for (const Keymap::Mode& mode : modes) {
        if (keymap.isPrefix(keys, mode) || !keymap.candidates(keys, mode).empty()) return true;
    }
    if (!modal) return false;
    if (chord.modifiers.without(KeyModifiers::shift).isEmpty()) return true;
    Vim::Engine insert;
    insert.mode = Vim::Mode::insert;
    if (!insert.passesThrough(chord) || chord.key.size() > 2) return true;
    // A fresh engine in normal mode over a few lines, so that motions have
    // somewhere to go.
    Vim::Engine normal;
    const Vim::Context c = Vim::Context::of(u"one two\nthree four\nfive\n", 0);
    const Vim::Actions actions = normal.feed(chord, c);
    return !actions.empty() || !normal.pending.empty() || normal.mode != Vim::Mode::normal;
}

} // namespace quivane
