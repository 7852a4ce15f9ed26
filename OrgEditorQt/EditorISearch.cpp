// Incremental search in the editor: the keys a running search takes, how
// each state shows (selection, unfolding, highlights, echo) and the three
// ways a search ends.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QChar>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QThreadPool>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/ChunkedTextUText.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

namespace {

// The other matches shown while searching, counted from the top of the page.
constexpr std::size_t highlightLimit = 1000;
// How far from the match the other matches are looked for at most: a page
// of folded headings can span most of a large file.
constexpr std::int64_t shownReach = std::int64_t{1} << 20;
// Beyond the first and last offsets on the page, so that a match that runs
// across the page's edge still shows there.
constexpr std::int64_t shownSlack = 256;
// How far a key's own step scans before a worker takes the rest: a few
// milliseconds of matching.
constexpr std::int64_t keyReach = std::int64_t{1} << 20;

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
    isearchStopScan();
    isearch_.emplace(origin, forward, lastISearch(), regexp);
    isearch_->reach = keyReach;
    isearchMatches_.reset();
    isearchVim_ = vim;
    showISearch();
}

const ChunkedText& OrgEditor::isearchText() {
    // Held here, the version is the one every later key gets back while
    // the text stays this version.
    const ChunkedText& now = text_->content();
    if (!isearchText_ || !isearchText_->sameVersion(now)) {
        isearchText_ = now;
        isearchMatches_.reset();
    }
    return *isearchText_;
}

// One step's scan on a worker. The worker sets the outcome under the lock;
// a key that cannot wait for the posted outcome waits on `done`.
struct OrgEditor::ISearchScan {
    ISearch::Scan scan;
    ChunkedText text;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::optional<ISearch::Range> found;
};

void OrgEditor::isearchScanOn() {
    if (!isearch_ || !isearch_->unfinished) return;
    auto scan = std::make_shared<ISearchScan>();
    scan->scan = *isearch_->unfinished;
    scan->text = isearchText();
    isearchScan_ = scan;
    QPointer<OrgEditor> self(this);
    QThreadPool::globalInstance()->start([self, scan] {
        bool stopped = false;
        std::optional<ISearch::Range> found = ISearch::scan(scan->scan, scan->text, scan->stop, stopped);
        {
            std::lock_guard<std::mutex> hold(scan->lock);
            scan->found = found;
            scan->finished = true;
        }
        scan->done.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, scan] {
                if (self) self->isearchScanned(scan);
            },
            Qt::QueuedConnection);
    });
}

void OrgEditor::isearchScanned(const std::shared_ptr<ISearchScan>& scan) {
    // A scan the search has since settled or dropped has nothing to show.
    if (scan != isearchScan_ || !isearch_ || !isearch_->unfinished) return;
    isearchSettle();
    showISearch();
}

void OrgEditor::isearchSettle() {
    if (!isearch_ || !isearch_->unfinished) return;
    std::shared_ptr<ISearchScan> scan = std::move(isearchScan_);
    // Offsets found in a version the text has since left say nothing of
    // this one: the scan runs again over the current version.
    if (scan && !scan->text.sameVersion(text_->content())) {
        scan->stop = true;
        scan.reset();
    }
    if (!scan) {
        isearchScanOn();
        scan = std::move(isearchScan_);
    }
    std::unique_lock<std::mutex> hold(scan->lock);
    scan->done.wait(hold, [&] { return scan->finished; });
    // Nothing stops a scan that is still wanted, so it ran to its end.
    isearch_->finish(scan->found);
}

void OrgEditor::isearchStopScan() {
    if (isearchScan_) isearchScan_->stop = true;
    isearchScan_.reset();
    if (isearch_) isearch_->unfinished.reset();
}

TextRange OrgEditor::isearchShown(std::int64_t around) {
    const auto length = static_cast<std::int64_t>(isearchText().size());
    around = std::clamp<std::int64_t>(around, 0, length);
    std::int64_t from = std::max<std::int64_t>(0, around - shownReach);
    std::int64_t to = std::min(length, around + shownReach);
    if (active_ && active_->isVisible()) {
        const QRect page = active_->viewport()->rect();
        if (!page.isEmpty()) {
            from = std::max(from, active_->offsetAt(page.topLeft()) - shownSlack);
            to = std::min(to, active_->offsetAt(page.bottomRight()) + shownSlack);
        }
    }
    return {from, std::max(from, to)};
}

const std::vector<TextRange>& OrgEditor::isearchMatches(const std::u16string& string, bool regexp, TextRange within) {
    const ChunkedText& text = isearchText();
    if (isearchMatches_ && isearchMatches_->regexp == regexp && isearchMatches_->within == within) {
        ISearchMatches& known = *isearchMatches_;
        if (known.string == string) return known.found;
        // Each match of a longer literal string begins with a match of the
        // shorter one, so a string that found nothing here finds nothing
        // when a letter is added to it.
        if (!regexp && known.complete && known.found.empty() && !known.string.empty() &&
            string.starts_with(known.string)) {
            known.string = string;
            return known.found;
        }
    }
    ISearchMatches made{string, regexp, within, true, {}};
    if (auto pattern = ISearch::pattern(string, regexp)) {
        ChunkedTextUText input(text);
        try {
            auto matcher = pattern->matcher(input.get());
            UErrorCode status = U_ZERO_ERROR;
            // Transparent bounds: look-around and "^" see the text around the page.
            matcher->region(within.start, within.end, status);
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            while (U_SUCCESS(status) && made.found.size() < highlightLimit && matcher->find(status) &&
                   U_SUCCESS(status)) {
                made.found.push_back({matcher->start64(status), matcher->end64(status)});
            }
        } catch (const std::exception&) {
            // A pattern that runs past its limits shows no other matches.
            made.found.clear();
            made.complete = false;
        }
    }
    isearchMatches_ = std::move(made);
    return isearchMatches_->found;
}

std::vector<TextRange> OrgEditor::isearchOthers() {
    const ISearch& search = *isearch_;
    if (search.string().empty()) return {};
    std::optional<ISearch::Range> match = search.state.failing ? std::nullopt : search.match();
    std::vector<TextRange> others;
    const TextRange within = isearchShown(match ? match->start : search.point());
    for (const TextRange& found : isearchMatches(search.string(), search.regexp, within)) {
        if (found.end <= found.start) continue;
        if (match && found.start == match->start && found.end == match->end) continue;
        others.push_back(found);
    }
    return others;
}

void OrgEditor::isearchScrolled() {
    if (!isearch_ || !active_) return;
    std::vector<TextRange> others = isearchOthers();
    if (others != highlights_) setISearchHighlights(std::move(others));
}

bool OrgEditor::isearchKey(const KeyChord& chord) {
    if (!isearch_) return false;
    // Taking the step back needs no outcome; every other key builds on it.
    if (chord.key == u"DEL" && plain(chord) && isearch_->unfinished) isearchStopScan();
    isearchSettle();
    const ChunkedText& text = isearchText();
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
    if (isearch_->unfinished && !isearchScan_) isearchScanOn();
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
    setISearchHighlights(isearchOthers());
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
    isearchStopScan();
    isearch_.reset();
    isearchText_.reset();
    isearchMatches_.reset();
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
