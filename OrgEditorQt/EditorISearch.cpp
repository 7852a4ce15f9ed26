// Incremental search in the editor: the keys a running search takes, how
// each state shows (selection, unfolding, highlights, echo) and the three
// ways a search ends.

#include <algorithm>

#include <QChar>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

// The other matches shown while searching, counted from the start of the text.
constexpr std::size_t highlightLimit = 1000;

bool plain(const KeyChord& c) { return c.modifiers.isEmpty(); }
bool controlOnly(const KeyChord& c) { return c.modifiers == KeyModifiers::control; }
bool controlMeta(const KeyChord& c) { return c.modifiers == (KeyModifiers::control | KeyModifiers::meta); }

// A key named by one character (one code point, so one grapheme for keys).
bool singleCharacter(const std::u16string& key) {
    if (key.size() == 1) return !QChar::isSurrogate(key[0]);
    return key.size() == 2 && QChar::isHighSurrogate(key[0]) && QChar::isLowSurrogate(key[1]);
}

} // namespace

std::optional<std::u16string>& OrgEditor::lastISearch() {
    static std::optional<std::u16string> last;
    return last;
}

void OrgEditor::startISearch(bool forward, bool regexp, bool vim) {
    std::int64_t origin = active_ ? std::min(active_->selectedRange().start, text_->length()) : 0;
    isearch_.emplace(origin, forward, lastISearch(), regexp);
    isearchMatches_.clear();
    isearchVim_ = vim;
    showISearch();
}

const std::u16string& OrgEditor::isearchText() {
    // Held here, the snapshot is the one every later key gets back while
    // the text stays this version.
    std::shared_ptr<const std::u16string> now = text_->document().sharedText();
    if (now != isearchText_) {
        isearchText_ = std::move(now);
        isearchMatches_.clear();
    }
    return *isearchText_;
}

const std::vector<TextRange>& OrgEditor::isearchMatches(const std::u16string& string, bool regexp) {
    const std::u16string& text = isearchText();
    for (const ISearchMatches& known : isearchMatches_)
        if (known.string == string && known.regexp == regexp) return known.found;
    ISearchMatches made{string, regexp, {}};
    if (auto pattern = ISearch::pattern(string, regexp)) {
        icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
        try {
            auto matcher = pattern->matcher(input);
            UErrorCode status = U_ZERO_ERROR;
            while (made.found.size() < highlightLimit && matcher->find(status) && U_SUCCESS(status)) {
                made.found.push_back({matcher->start(status), matcher->end(status)});
            }
        } catch (const std::exception&) {
            // A pattern that runs past its limits shows no other matches.
            made.found.clear();
        }
    }
    isearchMatches_.push_back(std::move(made));
    return isearchMatches_.back().found;
}

bool OrgEditor::isearchKey(const KeyChord& chord) {
    if (!isearch_) return false;
    const std::u16string& text = isearchText();
    auto accept = [&] { finishISearch(*isearch_); };
    auto cancel = [&] { endISearch(isearch_->origin); };
    // The preset's Find Next and Find Previous keys (Ctrl+G in the Mac
    // keys) go on searching, as C-s and C-r do.
    for (const KeyBinding& binding : dispatcher_.keymap.candidates({chord}, dispatcher_.mode)) {
        if (binding.command != u"edit.find-next" && binding.command != u"edit.find-previous" &&
            binding.command != u"edit.find")
            continue;
        isearch_->again(binding.command != u"edit.find-previous", text);
        showISearch();
        return true;
    }
    if (!isearchVim_ && (chord.key == u"s" || chord.key == u"r") && (controlOnly(chord) || controlMeta(chord))) {
        isearch_->again(chord.key == u"s", text);
        showISearch();
        return true;
    }
    if (chord.key == u"DEL" && plain(chord)) {
        if (isearchVim_ && isearch_->string().empty()) cancel();
        else {
            isearch_->deleteBack();
            showISearch();
        }
        return true;
    }
    if (chord.key == u"g" && controlOnly(chord)) {
        if (isearch_->abort()) {
            showISearch();
        } else {
            cancel();
            messageUser(u"Quit");
        }
        return true;
    }
    if (chord.key == u"ESC" && plain(chord)) {
        if (isearchVim_) {
            cancel();
            return true;
        }
        accept();
        return false;
    }
    if (chord.key == u"RET" && plain(chord)) {
        accept();
        return true;
    }
    if (chord.key == u"SPC" && plain(chord)) {
        isearch_->add(u" ", text);
        showISearch();
        return true;
    }
    if (singleCharacter(chord.key) && (plain(chord) || chord.modifiers == KeyModifiers::shift)) {
        isearch_->add(chord.key, text);
        showISearch();
        return true;
    }
    accept();
    return false;
}

void OrgEditor::showISearch() {
    if (!isearch_ || !active_) return;
    const ISearch& search = *isearch_;
    std::optional<ISearch::Range> match = search.state.failing ? std::nullopt : search.match();
    if (!match) {
        placeCaret(search.point());
    } else {
        reveal(match->start);
        active_->setSelection(match->start, match->end);
        active_->scrollToOffset(match->end);
        active_->scrollToOffset(match->start);
    }
    std::vector<TextRange> others;
    if (!search.string().empty()) {
        for (const TextRange& found : isearchMatches(search.string(), search.regexp)) {
            if (found.end <= found.start) continue;
            if (match && found.start == match->start && found.end == match->end) continue;
            others.push_back(found);
        }
    }
    setISearchHighlights(std::move(others));
    if (!onMessage) return;
    if (isearchVim_) messageUser((search.state.forward ? u"/" : u"?") + search.string());
    else messageUser(search.message());
}

void OrgEditor::setISearchHighlights(std::vector<TextRange> ranges) {
    std::vector<TextRange> old = std::move(highlights_);
    highlights_ = std::move(ranges);
    restyleHighlightLines(old);
    restyleHighlightLines(highlights_);
    redisplayViews();
}

void OrgEditor::endISearch(std::int64_t caret) {
    isearch_.reset();
    isearchText_.reset();
    isearchMatches_.clear();
    setISearchHighlights({});
    placeCaret(caret);
}

void OrgEditor::finishISearch(const ISearch& search) {
    ISearch done = search;
    if (!done.string().empty()) lastISearch() = done.string();
    if (isearchVim_ && !done.string().empty()) {
        endISearch(done.origin);
        vimSearch(done.string(), done.state.forward);
        return;
    }
    endISearch(done.point());
}

} // namespace quivane
