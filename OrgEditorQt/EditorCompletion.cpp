// Completion at point: the command, the list under the text being completed,
// its keys, keeping it current while typing, and opening it by itself after
// a pause in modal insert mode.

#include <algorithm>

#include <QTextBoundaryFinder>

#include "OrgCore/Commands/Editing/Completion.h"
#include "OrgEditorQt/CompletionPopup.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

Instant nowInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The longest common prefix of the candidates, cut at a character (grapheme) boundary.
std::u16string commonPrefix(const std::vector<std::u16string>& candidates) {
    if (candidates.empty()) return {};
    std::u16string prefix = candidates.front();
    for (const auto& c : candidates) {
        std::size_t i = 0;
        while (i < prefix.size() && i < c.size() && prefix[i] == c[i]) ++i;
        prefix.resize(i);
    }
    QString q = QString::fromStdU16String(candidates.front());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    finder.setPosition(static_cast<qsizetype>(prefix.size()));
    // The comparison works on UTF-16 units and can stop inside a character. An e with a combining
    // acute and an e with a combining grave share just the bare e, so the prefix steps back to
    // empty.
    if (!finder.isAtBoundary()) {
        qsizetype back = finder.toPreviousBoundary();
        prefix.resize(static_cast<std::size_t>(std::max<qsizetype>(back, 0)));
    }
    return prefix;
}

} // namespace

bool OrgEditor::completionShown() const { return completionPopup_ != nullptr; }

std::optional<Completion> OrgEditor::completionHere() const {
    // Callers treat this the same as a completion without candidates.
    if (!mode_.org) return std::nullopt;
    return OrgCompletion::at(context(nowInstant()));
}

// A single match is inserted at once and several open the list; with none, an open list is closed
// and the user is told.
void OrgEditor::completeAtPoint() {
    auto completion = completionHere();
    if (!completion || completion->candidates.empty()) {
        closeCompletion();
        messageUser(u"No match");
        return;
    }
    if (completion->candidates.size() == 1) {
        closeCompletion();
        insertCompletion(*completion, completion->candidates.front());
        return;
    }
    showCompletion(*completion);
}

void OrgEditor::showCompletion(const Completion& completion) {
    if (completionPopup_) {
        // This test must precede the assignment below. An unchanged list keeps its selection,
        // which lets completionKey() move the selection and then redraw through this method.
        if (completionPopup_->completion.candidates != completion.candidates) completionPopup_->selection.reset();
        completionPopup_->completion = completion;
    } else {
        completionPopup_ = new CompletionPopup(completion);
    }
    if (!active_) return;
    // Anchoring at the start of the range, not at the caret, keeps the list in place while typing
    // goes on.
    QRectF rect = active_->caretRect(completion.range.start);
    completionPopup_->show(rect, active_->viewport(), theme_->font());
}

void OrgEditor::insertCompletion(const Completion& completion, const std::u16string& candidate) {
    if (!active_) return;
    auto [text, caret] = completion.insertion(candidate);
    std::int64_t n = text_->length();
    std::int64_t start = std::clamp<std::int64_t>(completion.range.start, 0, n);
    // With 10 units of text, a range of 8 to 12 becomes 8 to 10. Using start as the lower bound
    // keeps the range from being reversed.
    std::int64_t end = std::clamp<std::int64_t>(completion.range.end, start, n);
    if (!active_->isEditable()) {
        messageUser(readOnlyMessage());
        return;
    }
    // The breaks before and after make the insertion an undo step of its own.
    undoManager().breakCoalescing();
    if (!replaceText(start, end, text, false)) return;
    undoManager().breakCoalescing();
    placeCaret(start + caret);
}

void OrgEditor::closeCompletion() {
    // Stopped even when no list is open, so a pending automatic opening is cancelled as well.
    completionTimer_.stop();
    if (!completionPopup_) return;
    CompletionPopup* popup = completionPopup_;
    completionPopup_ = nullptr;
    delete popup;
}

void OrgEditor::refreshCompletion() {
    if (!completionPopup_) return;
    if (!active_ || !active_->selectedRange().empty()) {
        closeCompletion();
        return;
    }
    auto completion = completionHere();
    // A different start means the caret now belongs to another piece of text, so the list is
    // closed instead of updated.
    if (completion && completion->range.start == completionPopup_->completion.range.start &&
        !completion->candidates.empty())
        showCompletion(*completion);
    else
        closeCompletion();
}

void OrgEditor::textTyped() {
    completionTimer_.stop();
    if (completionPopup_) {
        refreshCompletion();
        return;
    }
    // The stop above and this start measure the pause from the latest typed text.
    if (modal_ && vim_.mode == Vim::Mode::insert && mode_.org) completionTimer_.start();
}

void OrgEditor::autoComplete() {
    if (completionPopup_ || !active_ || !active_->selectedRange().empty()) return;
    auto completion = completionHere();
    // Opening unasked needs a range of at least two units, a minimum completeAtPoint() does not
    // have. Even a single match is only listed here, not inserted.
    if (completion && completion->range.length() >= 2 && !completion->candidates.empty()) showCompletion(*completion);
}

// Returns true for a chord it has used up and nullopt for one it leaves to others, which includes
// ESC and a RET with no row selected, although both close the list.
std::optional<bool> OrgEditor::completionKey(const KeyChord& chord) {
    if (!completionPopup_) return std::nullopt;
    CompletionPopup& popup = *completionPopup_;
    std::size_t n = popup.completion.candidates.size();
    bool control = chord.modifiers == KeyModifiers::control;
    bool plain = chord.modifiers.isEmpty();
    auto redraw = [&] { showCompletion(popup.completion); };
    if ((control && (chord.key == u"n" || chord.key == u"j")) || (plain && chord.key == u"<down>")) {
        // Having no row selected is one stop in the cycle: with 3 candidates, repeated presses go
        // none, 0, 1, 2, none.
        if (!popup.selection) popup.selection = 0;
        else if (*popup.selection + 1 >= n) popup.selection.reset();
        else ++*popup.selection;
        redraw();
        return true;
    }
    if ((control && (chord.key == u"p" || chord.key == u"k")) || (plain && chord.key == u"<up>")) {
        if (!popup.selection) popup.selection = n == 0 ? std::optional<std::size_t>() : n - 1;
        else if (*popup.selection == 0) popup.selection.reset();
        else --*popup.selection;
        redraw();
        return true;
    }
    if (plain && chord.key == u"TAB") {
        // Copied because closeCompletion() deletes the popup that the reference points to.
        Completion completion = popup.completion;
        if (auto chosen = popup.selected()) {
            closeCompletion();
            insertCompletion(completion, *chosen);
        } else if (n == 1) {
            closeCompletion();
            insertCompletion(completion, completion.candidates.front());
        } else {
            std::u16string prefix = commonPrefix(completion.candidates);
            // With app typed and the candidates apple and apply, the prefix appl is longer than
            // the range, so it replaces the text and the caret goes to start + 4. If nothing can
            // be added, TAB is still used up.
            if (static_cast<std::int64_t>(prefix.size()) > completion.range.length() &&
                completion.kind != Completion::Kind::templateKey) {
                std::int64_t start = completion.range.start;
                if (replaceText(start, std::min(completion.range.end, text_->length()), prefix, false))
                    placeCaret(start + static_cast<std::int64_t>(prefix.size()));
                // This may delete the popup, so its reference must not be used afterwards.
                refreshCompletion();
            }
        }
        return true;
    }
    if (plain && chord.key == u"RET") {
        Completion completion = popup.completion;
        auto chosen = popup.selected();
        closeCompletion();
        if (!chosen) return std::nullopt;
        insertCompletion(completion, *chosen);
        return true;
    }
    if (plain && chord.key == u"ESC") {
        closeCompletion();
        return std::nullopt;
    }
    if (control && chord.key == u"g") {
        closeCompletion();
        return true;
    }
    return std::nullopt;
}

} // namespace quivane
