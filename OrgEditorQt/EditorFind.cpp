// The find items of the menus in the editor: Find starts an incremental
// search, Find Next and Find Previous repeat the last search string from the
// selection, Use Selection for Find makes the selection that string, and
// Find and Replace asks for a text and its replacement and replaces every
// occurrence in the active region, or in the whole text without one.

#include <chrono>
#include <string>

#include <QPointer>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Keymap/ISearch.h"
#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

void OrgEditor::runFind(const std::u16string& id) {
    if (!active_) return;
    if (id == u"edit.find") {
        // From a menu the keys may stand in the sidebar: the search takes them here.
        active_->setFocus(Qt::ShortcutFocusReason);
        if (!isearch_) startISearch(true, false, modal_);
    } else if (id == u"edit.find-next" || id == u"edit.find-previous") {
        findAgain(id == u"edit.find-next");
    } else if (id == u"edit.use-selection-for-find") {
        const TextRange sel = active_->selectedRange();
        if (sel.empty()) {
            messageUser(u"No text is selected");
            return;
        }
        lastISearch() = text_->text().substr(static_cast<std::size_t>(sel.start),
                                             static_cast<std::size_t>(sel.end - sel.start));
        messageUser(u"Find: " + *lastISearch());
    } else if (id == u"edit.replace") {
        askReplace();
    }
}

void OrgEditor::findAgain(bool forward) {
    if (isearch_) {
        isearchSettle();
        isearch_->again(forward, isearchText());
        showISearch();
        return;
    }
    const ChunkedText& text = text_->content();
    const std::optional<std::u16string> last = lastISearch();
    if (!last || last->empty()) {
        messageUser(u"No previous search");
        return;
    }
    const TextRange sel = active_->selectedRange();
    ISearch search(forward ? sel.end : sel.start, forward, last, false);
    search.again(forward, text);
    // Past the last match the next one is the first again, as find bars go.
    if (search.state.failing) search.again(forward, text);
    const std::optional<ISearch::Range> match = search.state.failing ? std::nullopt : search.match();
    if (!match) {
        messageUser(search.message());
        return;
    }
    reveal(match->start);
    active_->setSelection(match->start, match->end);
    active_->scrollToOffset(match->end);
    active_->scrollToOffset(match->start);
    messageUser(search.message());
}

void OrgEditor::askReplace() {
    if (!onPrompt) {
        messageUser(u"This isn't available here.");
        return;
    }
    // An active region bounds the replacing, as in Emacs; a selection a
    // search left (a match) does not.
    const TextRange sel = markActive_ ? active_->selectedRange() : TextRange{0, 0};
    Prompt what;
    what.key = u"replace.from";
    what.message = sel.empty() ? u"Replace: " : u"Replace in the selection: ";
    QPointer<OrgEditor> self(this);
    ask(what, [self, sel](std::optional<std::u16string> from) {
        if (!self || !from || from->empty()) return;
        Prompt with;
        with.key = u"replace.to";
        with.message = u"Replace " + *from + u" with: ";
        self->ask(with, [self, sel, from = *from](std::optional<std::u16string> to) {
            if (self && to) self->replaceAll(from, *to, sel);
        });
    });
}

void OrgEditor::replaceAll(const std::u16string& from, const std::u16string& to, TextRange within) {
    const std::u16string& text = text_->text();
    // The selection asked for may have moved while the questions were up.
    if (within.empty() || within.end > static_cast<std::int64_t>(text.size())) {
        within = {0, static_cast<std::int64_t>(text.size())};
    }
    std::vector<TextEdit> edits;
    for (std::size_t at = text.find(from, static_cast<std::size_t>(within.start));
         at != std::u16string::npos && static_cast<std::int64_t>(at + from.size()) <= within.end;
         at = text.find(from, at + from.size())) {
        const auto start = static_cast<std::int64_t>(at);
        edits.push_back(TextEdit{{start, start + static_cast<std::int64_t>(from.size())}, to});
    }
    const std::size_t count = edits.size();
    if (count > 0) {
        perform(PrecomputedEdit(EditResult{document_.revision(), std::move(edits), std::nullopt, {}}),
                std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    }
    messageUser(u"Replaced " + utf8ToUtf16(std::to_string(count)) + (count == 1 ? u" occurrence" : u" occurrences"));
}

} // namespace quivane
