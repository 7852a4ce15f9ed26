// Modal (Vim-like) editing on the editor: which chords go to key bindings and
// which to the engine, carrying out the engine's actions, and what outlives
// one engine command: marks, the jump list, shared registers and macros.

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

#include "OrgCore/Commands/Text/FillCommands.h"
#include "OrgCore/Keymap/WhenContext.h"
#include "OrgEditorQt/EditorCommands.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

// Once the jump list is longer than this, jumped() drops its oldest entries.
constexpr std::size_t jumpLimit = 100;
// A macro can play itself or another one, so playMacro() counts nested playbacks and refuses to
// start one more at this depth.
constexpr int replayDepthLimit = 20;

Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

bool isVisual(Vim::Mode m) {
    return m == Vim::Mode::visual || m == Vim::Mode::visualLine || m == Vim::Mode::visualBlock;
}

// ESC, Ctrl-[ and Ctrl-g. feedVim() asks this before the engine sees the chord, while the typed
// text can still be compared with the snapshot.
bool leavesInsert(const KeyChord& c) {
    return (c.key == u"ESC" && c.modifiers.isEmpty()) ||
           ((c.key == u"[" || c.key == u"g") && c.modifiers == KeyModifiers::control);
}

} // namespace

// One set of tables for every editor in the process, built on first use. That is how a register
// filled in one editor can be read in another, and how a file mark can lead from one to the other.
OrgEditor::Shared& OrgEditor::shared() {
    static Shared tables;
    return tables;
}

void OrgEditor::setModal(bool on) {
    // Setting the same value again must not reach the code below, which replaces the engine and so
    // drops its mode and any half-typed command.
    if (on == modal_) return;
    modal_ = on;
    vim_ = Vim::Engine();
    insertSnapshot_.reset();
    visualCaret_.reset();
    dispatcher_.mode = on ? Keymap::Mode(u"normal") : Keymap::Mode();
    dispatcher_.reset();
    updateCursor();
}

// Brings the cursor shape, the dispatcher's mode and the reported mode name in line with the
// engine. Call it after anything that may have changed vim_.mode; repeated calls are harmless,
// since the callback fires only when the name differs. No name at all means that modal editing is
// off.
void OrgEditor::updateCursor() {
    bool block = modal_ && vim_.mode != Vim::Mode::insert && vim_.mode != Vim::Mode::replace;
    for (auto* v : views_) v->setBlockCursor(block);
    dispatcher_.mode = modal_ ? Keymap::Mode(std::u16string(Vim::keymapMode(vim_.mode))) : Keymap::Mode();
    std::optional<std::u16string> name;
    if (modal_) name = std::u16string(Vim::modeName(vim_.mode));
    if (name != reportedMode_) {
        reportedMode_ = name;
        if (onModeChange) onModeChange(name);
    }
}

EditContext OrgEditor::bindingContext() const {
    TextRange sel = selection();
    return document_.context({sel}, nowInstant(), CalendarContext::systemZone(), {}, {}, options_,
                             [] { return std::vector<std::u16string>{}; }, std::nullopt);
}

bool OrgEditor::bindingRuns(const KeyBinding& binding, const EditContext& context) const {
    EditContextKeyGate gate(context, [this](const std::u16string& id, const EditContext& c) { return applies(id, c); });
    return gate.runs(binding);
}

// Returns true when the chord has been dealt with. False leaves it to the caller, who may insert
// it as text, as playMacro() does with typeChord().
bool OrgEditor::handleModal(const KeyChord& chord) {
    if (chord.modifiers.contains(KeyModifiers::command)) return false;
    // The raw chord is recorded before any lookup, so a replay goes through the bindings and the
    // engine again. Chords fed by a playback are left out: the keys that started the playback are
    // already recorded, and keeping both would run its effect twice.
    if (recordingRegister_ && replayingMacro_ == 0) recordedKeys_.push_back(chord);
    dispatcher_.mode = Keymap::Mode(std::u16string(Vim::keymapMode(vim_.mode)));
    // A begun engine command (a count, an operator, a register or mark name)
    // is never broken into by a key binding.
    if (!vim_.pending.empty() && vim_.mode != Vim::Mode::insert) return feedVim({chord});
    auto outcome = dispatcher_.feed(chord);
    if (auto* pending = std::get_if<KeyDispatcher::Pending>(&outcome)) {
        EditContext ctx = bindingContext();
        if (onKeysPending)
            onKeysPending(KeySequence::format(pending->keys),
                          keyHints(pending->keys, dispatcher_.mode,
                                   [&](const KeyBinding& b) { return bindingRuns(b, ctx); }));
        return true;
    }
    if (auto* complete = std::get_if<KeyDispatcher::Complete>(&outcome)) {
        if (complete->keys.size() > 1 && onKeysPending) onKeysPending(std::nullopt, {});
        EditContext ctx = bindingContext();
        // The candidates are tried in order and the first whose condition holds wins. If none
        // holds, the keys go to the engine as though they were unbound.
        for (const auto& binding : complete->candidates) {
            if (!bindingRuns(binding, ctx)) continue;
            // Filling from a visual mode has to settle the selection and the mode as well, which
            // fillVisual() does around the command.
            if (binding.command == u"org.fill-paragraph" && isVisual(vim_.mode)) fillVisual();
            else run(binding.command);
            updateCursor();
            return true;
        }
        return feedVim(complete->keys);
    }
    if (auto* undefined = std::get_if<KeyDispatcher::Undefined>(&outcome)) {
        if (onKeysPending) onKeysPending(std::nullopt, {});
        const KeyChord& first = undefined->keys.front();
        // An undefined sequence that starts with a bare space, Control or Meta is reported and
        // swallowed. One that starts with another key, such as "g", is replayed into the engine,
        // which may know it as a command.
        if ((first.key == u"SPC" && first.modifiers.isEmpty()) || first.modifiers.contains(KeyModifiers::control) ||
            first.modifiers.contains(KeyModifiers::meta)) {
            messageUser(KeySequence::format(undefined->keys) + u" is undefined");
            return true;
        }
        return feedVim(undefined->keys);
    }
    if (std::holds_alternative<KeyDispatcher::Cancelled>(outcome)) {
        if (onKeysPending) onKeysPending(std::nullopt, {});
        return true;
    }
    return feedVim({chord});
}

// Inserts the chord as text if it stands for one character. Chords with modifiers are dropped, and
// so are named keys such as "ESC", whose names are longer than one character.
void OrgEditor::typeChord(const KeyChord& chord) {
    if (!active_ || !chord.modifiers.isEmpty()) return;
    std::u16string text = chord.key == u"SPC" ? u" " : chord.key == u"RET" ? u"\n" : chord.key == u"TAB" ? u"\t" : chord.key;
    // A character outside the basic plane takes two UTF-16 units, so a length of two counts as one
    // character if the first unit is a high surrogate.
    bool one = text.size() == 1 || (text.size() == 2 && QChar::isHighSurrogate(text[0]));
    if (one) active_->insertText(text);
}

// Collects what the engine may look at for one chord. It is built anew for each chord, because the
// actions of the previous one may have changed the text, the marks or the scroll position.
Vim::Context OrgEditor::vimContext(std::int64_t caret) const {
    Vim::Context c;
    c.text = document_.sharedText();
    c.caret = std::clamp<std::int64_t>(caret, 0, text_->length());
    QString clip = QGuiApplication::clipboard()->text();
    if (!clip.isEmpty()) c.clipboard = clip.toStdU16String();
    c.halfPage = halfPage();
    c.marks = vimMarks_;
    for (const auto& [name, mark] : shared().fileMarks)
        if (mark.first == this) c.marks[name] = mark.second;
    // The quote mark is the entry just before the current place in the jump list. After a first
    // jump from offset 40 the list is {40} and the index 1, so the mark is 40. At index 0 the list
    // supplies no such mark.
    if (jumpIndex_ > 0 && jumpIndex_ <= static_cast<std::int64_t>(jumpList_.size()))
        c.marks[u'\''] = jumpList_[static_cast<std::size_t>(jumpIndex_ - 1)];
    c.visible = visibleText();
    c.org = mode_.org;
    return c;
}

bool OrgEditor::feedVim(const std::vector<KeyChord>& keys) {
    // Ends the undo group opened on entering insert mode. The flag makes it harmless to call when
    // no group is open, so each begin gets exactly one end.
    auto closeChange = [this] {
        if (changeGroupOpen_) {
            changeGroupOpen_ = false;
            undoManager().endGroup();
        }
    };
    for (const auto& chord : keys) {
        if (vim_.mode != Vim::Mode::insert) closeChange(); // insert mode was left some other way
        if (vim_.mode == Vim::Mode::insert && vim_.passesThrough(chord)) {
            // A single key can be handed back to the caller for typing. Keys of a longer sequence
            // cannot, as one return value covers them all, so the lines below type them here.
            if (keys.size() == 1) return offerUnbound(chord);
            if (mode_.org && offerUnbound(chord)) continue;
            typeChord(chord);
            continue;
        }
        // Tells the engine what was typed, for a later repeat. Only a single pure insertion since
        // the snapshot counts; if text was also deleted or changed elsewhere, nothing is reported.
        if (vim_.mode == Vim::Mode::insert && leavesInsert(chord) && insertSnapshot_) {
            auto edits = TextEdit::between(insertSnapshot_->first, text_->text());
            if (edits.size() == 1 && edits.front().range.empty()) vim_.inserted(edits.front().replacement);
        }
        // In a visual mode the selection does not tell which end moves, so the remembered caret is
        // used. With 5 to 12 selected and the caret at 11, the selection's start would wrongly
        // give 5.
        std::int64_t caret = isVisual(vim_.mode) && visualCaret_ ? *visualCaret_ : selection().start;
        // Must come before the engine is fed: the engine knows only this editor's marks, so a mark
        // in another editor is handled here and the chord goes no further.
        if (jumpToFileMark(chord)) continue;
        Vim::Context context = vimContext(caret);
        Vim::Mode before = vim_.mode;
        // The engine works on its own copy of the registers: loaded here to pick up what other
        // editors wrote, and stored back before the actions run, because a macro played by them
        // re-enters this method and loads the shared tables again.
        vim_.registers = shared().vimRegisters;
        vim_.clipboardRecord = shared().vimClipboardRecord;
        Vim::Actions actions = vim_.feed(chord, context);
        shared().vimRegisters = vim_.registers;
        shared().vimClipboardRecord = vim_.clipboardRecord;
        if (before != Vim::Mode::insert && vim_.mode == Vim::Mode::insert && !changeGroupOpen_) {
            // "ciw" deletes, then types: both go into one group, undone by one "u".
            undoManager().breakCoalescing();
            undoManager().beginGroup();
            changeGroupOpen_ = true;
        }
        applyVim(actions);
        bool insertNow = vim_.mode == Vim::Mode::insert;
        if (!insertNow) closeChange();
        // The snapshot is taken after the actions are applied, so that it holds only what precedes
        // the typing. For "ciw" on "foo bar" it is " bar"; typing "x" then differs from it by one
        // insertion, and the deletion of "foo" does not count.
        if (before == Vim::Mode::insert && !insertNow) insertSnapshot_.reset();
        else if (before != Vim::Mode::insert && insertNow) insertSnapshot_.emplace(text_->text(), selection().start);
    }
    updateCursor();
    return true;
}

void OrgEditor::applyVim(const Vim::Actions& actions) {
    using K = Vim::Action::Kind;
    // A repeat ("." of "ciw" deletes the word, then types the text again)
    // comes as several edits: like the change it repeats, one undo takes it
    // back. An undo among the actions replays what is there and opens none.
    const auto edits =
        std::count_if(actions.begin(), actions.end(), [](const Vim::Action& a) { return a.kind == K::edit; });
    const bool replays = std::any_of(actions.begin(), actions.end(), [](const Vim::Action& a) {
        return a.kind == K::undo || a.kind == K::redo || a.kind == K::playMacro || a.kind == K::ex;
    });
    const bool group = edits > 1 && !replays;
    if (group) {
        // Coalescing is broken on both sides of the group, so that it does not merge with typing
        // before or after it.
        undoManager().breakCoalescing();
        undoManager().beginGroup();
    }
    applyVimActions(actions);
    if (group) {
        undoManager().endGroup();
        undoManager().breakCoalescing();
    }
}

void OrgEditor::applyVimActions(const Vim::Actions& actions) {
    using K = Vim::Action::Kind;
    bool jump = false; // the move that follows is a jump (a search, a mark)
    for (const auto& a : actions) {
        std::int64_t n = text_->length();
        // Reads the length at each call, unlike n, which is taken before the action. After an edit
        // has shortened the text, n would let an offset past the end through.
        auto clamp = [&](std::int64_t p) { return std::clamp<std::int64_t>(p, 0, text_->length()); };
        switch (a.kind) {
        case K::edit:
            visualCaret_.reset();
            if (!active_ || !active_->isEditable() || !isEditable()) {
                messageUser(readOnlyMessage());
                break;
            }
            applyEdits(a.edits);
            placeCaret(clamp(a.value));
            active_->scrollToOffset(std::min(a.value, text_->length()));
            break;
        case K::move:
            // A jump into folded text opens it, so that the caret stands on
            // the match or the mark and not on the fold's next visible line.
            if (jump && hidden_.containing(clamp(a.value)))
                reveal(clamp(a.value));
            else
                placeCaret(clamp(a.value));
            // Kept because a following select action leaves just a range. feedVim() takes the
            // caret from here for the next chord in a visual mode.
            visualCaret_ = a.value;
            if (active_) active_->scrollToOffset(a.value);
            break;
        case K::select:
            if (active_) active_->setSelection(std::clamp<std::int64_t>(a.range.start, 0, n), std::clamp<std::int64_t>(a.range.end, 0, n));
            break;
        case K::command: run(a.text); break;
        case K::undo:
        case K::redo: {
            // Stays -1 if nothing could be undone, and the caret is then not moved to a change.
            // With "3u" and two changes left, the loop stops at the third try and the caret goes
            // to where the second undone change began.
            std::int64_t from = -1;
            for (std::int64_t i = 0; i < a.value; ++i) {
                if (!(a.kind == K::undo ? undo() : redo())) break;
                from = undoneFrom_;
            }
            // The caret goes to where the change began, as in Vim, not after it.
            if (from >= 0) placeCaret(clamp(from));
            clampCaret();
            break;
        }
        case K::setClipboard: QGuiApplication::clipboard()->setText(QString::fromStdU16String(a.text)); break;
        case K::prompt: prompt(a.text, false); break;
        case K::commandWindow: prompt(a.text, true); break;
        case K::fill: {
            visualCaret_.reset();
            // Collapses the selection to its start before filling; the region to fill comes from
            // the action, not from the selection.
            if (active_) active_->setCaret(active_->selectedRange().start);
            FillRegion command(TextRange{a.range.start, a.range.end}, a.keep);
            perform(command, nowInstant());
            clampCaret();
            break;
        }
        case K::ex: ex(a.text); break;
        case K::message: messageUser(a.text); break;
        case K::setMark:
            // An uppercase mark goes into the shared table with its editor, a lowercase one stays
            // with this editor. The guarded pointer turns null when the editor is destroyed, so
            // the entry may outlive it.
            if (a.name && QChar::isUpper(*a.name)) shared().fileMarks[*a.name] = {QPointer<OrgEditor>(this), a.value};
            else if (a.name) vimMarks_[*a.name] = a.value;
            break;
        case K::jumped:
            jumped(a.value);
            jump = true;
            break;
        case K::jumpBack: jumpBack(a.value); break;
        case K::jumpForward: jumpForward(a.value); break;
        case K::recordMacro: recordMacro(a.name); break;
        case K::playMacro:
            if (a.name) playMacro(*a.name, a.value);
            break;
        case K::selectBlock:
            // One selection per view: the block shows as the span of its lines.
            if (active_ && !a.ranges.empty())
                active_->setSelection(clamp(a.ranges.front().start), clamp(a.ranges.back().end));
            break;
        case K::visualLines:
            // The sign gives the direction and the size the number of steps: -3 moves up three
            // times.
            if (active_)
                for (std::int64_t i = 0; i < std::abs(a.value); ++i) active_->doCommand(a.value < 0 ? u"moveUp:" : u"moveDown:");
            clampCaret();
            break;
        case K::scroll: scrollCaretLine(a.line); break;
        }
    }
}

// In normal mode the caret stands on a character, not behind the last one. In "abc" followed by a
// newline, a caret at 3 moves to 2. On an empty line there is no character to stand on and the
// caret stays.
void OrgEditor::clampCaret() {
    if (!active_ || vim_.mode != Vim::Mode::normal) return;
    const std::u16string& text = text_->text();
    std::int64_t caret = std::min(active_->selectedRange().start, text_->length());
    TextRange line = lineRange(text, caret, caret);
    std::int64_t end = line.end;
    while (end > line.start && (text[static_cast<std::size_t>(end - 1)] == u'\n' || text[static_cast<std::size_t>(end - 1)] == u'\r'))
        --end;
    if (caret >= end && end > line.start) placeCaret(end - 1);
}

// ---- Jumps and marks ----

void OrgEditor::jumped(std::int64_t from) {
    // Drops the entries from the current place onward, since a new jump starts a new way forward.
    // With {10, 20, 30} and index 1, a jump from 50 leaves {10, 50} and index 2. An index equal to
    // the size means that the caret is past the newest entry.
    jumpList_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(jumpIndex_, 0, static_cast<std::int64_t>(jumpList_.size()))));
    if (jumpList_.empty() || jumpList_.back() != from) jumpList_.push_back(from);
    if (jumpList_.size() > jumpLimit) jumpList_.erase(jumpList_.begin(), jumpList_.end() - jumpLimit);
    jumpIndex_ = static_cast<std::int64_t>(jumpList_.size());
}

void OrgEditor::jumpBack(std::int64_t n) {
    // On the first step back the present position is stored too, or jumpForward() could not return
    // to it. With {10, 20} and the caret at 70, going back one gives {10, 20, 70}, shows 20 and
    // sets the index to 1; going forward one shows 70.
    if (jumpIndex_ == static_cast<std::int64_t>(jumpList_.size())) {
        jumpList_.push_back(selection().start);
        jumpIndex_ = static_cast<std::int64_t>(jumpList_.size()) - 1;
    }
    std::int64_t target = jumpIndex_ - n;
    // A count that reaches past the oldest entry moves nothing, instead of stopping at the oldest.
    if (target < 0) return;
    jumpIndex_ = target;
    reveal(jumpList_[static_cast<std::size_t>(target)]);
}

void OrgEditor::jumpForward(std::int64_t n) {
    std::int64_t target = jumpIndex_ + n;
    if (target >= static_cast<std::int64_t>(jumpList_.size()) || target < 0) return;
    jumpIndex_ = target;
    reveal(jumpList_[static_cast<std::size_t>(target)]);
}

// Takes the second key of a quote or backquote command when it names a file mark in another live
// editor. In every other case it returns false and the engine gets the chord; marks of this editor
// reach it through vimContext().
bool OrgEditor::jumpToFileMark(const KeyChord& chord) {
    if (vim_.mode != Vim::Mode::normal || vim_.pending.size() != 1) return false;
    const KeyChord& first = vim_.pending.front();
    if (!first.modifiers.isEmpty() || (first.key != u"'" && first.key != u"`")) return false;
    if (!chord.modifiers.isEmpty() || chord.key.size() != 1 || !QChar::isUpper(chord.key[0])) return false;
    auto found = shared().fileMarks.find(chord.key[0]);
    if (found == shared().fileMarks.end()) return false;
    OrgEditor* owner = found->second.first.data();
    if (!owner || owner == this) return false;
    // The engine still waits for the mark's name, which it will not get, so its begun command is
    // cleared.
    vim_.reset();
    const std::u16string& text = owner->text();
    std::int64_t offset = std::clamp<std::int64_t>(found->second.second, 0, static_cast<std::int64_t>(text.size()));
    // A quote goes to the first nonblank of the mark's line, a backquote to the exact offset. With
    // the mark at 4 in "  foo", the first gives 2 and the second 4.
    if (first.key == u"'") {
        offset = lineRange(text, offset, offset).start;
        while (offset < static_cast<std::int64_t>(text.size()) &&
               (text[static_cast<std::size_t>(offset)] == u' ' || text[static_cast<std::size_t>(offset)] == u'\t'))
            ++offset;
    }
    if (onJumpToEditor) onJumpToEditor(owner, offset);
    return true;
}

// Carries this editor's marks and jump positions over one edit, so that they keep to their text.
// The offsets must refer to the text before that edit, so several edits have to be passed one by
// one, in the order they apply.
void OrgEditor::mapVimPositions(const TextEdit& edit) {
    bool own = std::any_of(shared().fileMarks.begin(), shared().fileMarks.end(),
                           [&](const auto& m) { return m.second.first == this; });
    if (vimMarks_.empty() && !own && jumpList_.empty()) return;
    std::vector<TextEdit> one{edit};
    for (auto& [name, offset] : vimMarks_) offset = ViewState::mapOffset(offset, one);
    for (auto& [name, mark] : shared().fileMarks)
        if (mark.first == this) mark.second = ViewState::mapOffset(mark.second, one);
    for (auto& p : jumpList_) p = ViewState::mapOffset(p, one);
}

// ---- Macros ----

void OrgEditor::recordMacro(std::optional<char16_t> reg) {
    // A register starts a recording, no register ends it. The keys that start it are not in the
    // macro, as handleModal() records only once the register is set.
    if (reg) {
        recordingRegister_ = reg;
        recordedKeys_.clear();
        messageUser(u"Defining keyboard macro\u2026");
        return;
    }
    if (!recordingRegister_) return;
    std::vector<KeyChord> keys = recordedKeys_;
    if (!keys.empty()) keys.pop_back(); // the chord that stopped the recording
    shared().macros[*recordingRegister_] = std::move(keys);
    recordingRegister_.reset();
    recordedKeys_.clear();
    messageUser(u"Keyboard macro defined");
}

void OrgEditor::playMacro(char16_t reg, std::int64_t count) {
    auto found = shared().macros.find(reg);
    if (found == shared().macros.end() || found->second.empty()) {
        messageUser(u"No macro in register " + std::u16string(1, reg));
        return;
    }
    if (replayingMacro_ >= replayDepthLimit) return;
    // A copy, because the keys may record into the same register and so replace the stored macro
    // while it is being played.
    std::vector<KeyChord> keys = found->second;
    ++replayingMacro_;
    for (std::int64_t i = 0; i < count; ++i)
        for (const auto& chord : keys)
            if (!handleModal(chord)) typeChord(chord);
    --replayingMacro_;
}

// ---- Visual fill, scrolling and the viewport ----

void OrgEditor::fillVisual() {
    if (!active_) return;
    // Saved before the command runs, so that the selection can be put back if the fill changes
    // nothing.
    TextRange remembered = active_->selectedRange();
    std::int64_t caret = visualCaret_ ? *visualCaret_ : remembered.start;
    std::u16string before = text_->text();
    // A block is shown as one span of lines, so it is collapsed to the caret and the paragraph
    // there is filled. The other visual modes keep their selection and pass the caret along.
    if (vim_.mode == Vim::Mode::visualBlock) {
        active_->setCaret(caret);
        perform(FillParagraph(std::nullopt), nowInstant());
    } else {
        perform(FillParagraph(caret), nowInstant());
    }
    // Comparing the text shows whether the fill had an effect. If it did, the old selection no
    // longer fits and normal mode follows; if not, the visual mode goes on as before.
    if (text_->text() != before) {
        vim_.reset();
        vim_.mode = Vim::Mode::normal;
        visualCaret_.reset();
        clampCaret();
    } else {
        active_->setSelection(remembered.start, remembered.end);
        visualCaret_ = caret;
    }
}

std::int64_t OrgEditor::halfPage() const {
    if (!active_) return 15;
    // The lower bound of 1 keeps the division below sound. A viewport 400 high with lines of 20
    // gives 10 lines; a very low one still gives 1, so that a half-page scroll moves.
    double line = std::max(1.0, active_->layout().lineHeightEstimate());
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(active_->viewport()->height() / line * 0.5));
}

std::optional<Vim::Range> OrgEditor::visibleText() const {
    if (!active_) return std::nullopt;
    ViewLayout& layout = active_->layout();
    double top = std::max(0.0, active_->scrollTop());
    std::int64_t first = layout.lineAt(top);
    std::int64_t last = layout.lineAt(std::max(0.0, top + active_->viewport()->height() - 1));
    const auto& lines = text_->lines();
    std::int64_t start = lines.start(first);
    std::int64_t end = lines.end(last, text_->length());
    return Vim::Range{start, std::max(start, end)};
}

void OrgEditor::scrollCaretLine(Vim::ScrollLine line) {
    if (!active_) return;
    QRectF r = active_->layout().caretRect(std::min(active_->caret(), text_->length()));
    double page = active_->viewport()->height();
    // For a caret line from 1000 to 1020 and a page of 400, center scrolls to 810, top to 1000 and
    // bottom to 620.
    double y = line == Vim::ScrollLine::center ? r.top() + r.height() * 0.5 - page * 0.5
               : line == Vim::ScrollLine::top  ? r.top()
                                               : r.bottom() - page;
    // Zero when the text is shorter than the page, so that a short text is not scrolled at all.
    double limit = std::max(0.0, active_->layout().totalHeight() - page);
    active_->setScrollTop(std::min(limit, std::max(0.0, y)));
}

// ---- Searching from the modal prompt ----

void OrgEditor::vimSearch(const std::u16string& pattern, bool forward) {
    Vim::Context context = vimContext(selection().start);
    // The engine answers a search with the same kind of actions as a key, so the jump is recorded
    // and folded text opened in the same way.
    applyVim(vim_.search(pattern, forward, context));
    updateCursor();
}

} // namespace quivane
