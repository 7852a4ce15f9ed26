// View toggles (spell checking, long lines), the spell checker's idle pass
// over the visible lines, and clicks that act on Org structure.

#include <algorithm>

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"
#include "OrgEditorQt/SpellChecker.h"
#include "OrgPresentation/Display/SpellCheck.h"

namespace quivane {

// Turning it on only starts the timer and marks nothing here. Turning it off stops the timer
// first, then takes back the marks listed in spellMarks_.
void OrgEditor::setSpellChecking(bool on) {
    if (on == spellChecking_) return;
    spellChecking_ = on;
    if (on) {
        spellTimer_.start();
        return;
    }
    spellTimer_.stop();
    // No stale marks stay behind.
    std::int64_t n = text_->length();
    // A mark that ends past the present text is not cleared in the store, as its offsets no longer
    // fit. It still leaves the list below.
    for (const auto& r : spellMarks_)
        if (r.end <= n)
            text_->attributes().modify(text_->lines(), n, r.start, r.end, [](TextAttributes& a) { a.misspelled = false; });
    if (!spellMarks_.empty()) {
        spellMarks_.clear();
        for (auto* v : views_) v->relayoutAll();
    }
}

void OrgEditor::toggleSpellCheck() {
    setSpellChecking(!spellChecking_);
    messageUser(spellChecking_ ? u"Spell checking enabled" : u"Spell checking disabled");
}

bool OrgEditor::truncatesLines() const { return active_ && active_->truncatesLines(); }

void OrgEditor::setTruncatesLines(bool on) {
    if (!active_ || on == active_->truncatesLines()) return;
    OrgTextView* view = active_;
    keepingTopLine([&] {
        view->setTruncatesLines(on);
        view->updateGutter();
    });
    view->viewport()->update();
}

// The message reads the state back after the change, so with no active view, where nothing can be
// set, it reports disabled.
void OrgEditor::toggleTruncateLines() {
    setTruncatesLines(!truncatesLines());
    messageUser(truncatesLines() ? u"Truncate long lines enabled" : u"Truncate long lines disabled");
}

// The root node is the cache key: while the tree keeps the same root, the stored ranges are
// returned as they are. The reference holds until a call with another root replaces them. Outside
// Org mode the list is empty, so no word is skipped.
const std::vector<TextRange>& OrgEditor::spellSkipped() {
    // The ranges follow from the tree alone: one computation per tree.
    const GreenNodePtr& root = document_.tree().green();
    if (!spellSkipCache_ || spellSkipCache_->first.get() != root.get()) {
        std::vector<TextRange> ranges;
        if (mode_.org) ranges = SpellCheck::skipped(document_.tree());
        spellSkipCache_.emplace(root, std::move(ranges));
    }
    return spellSkipCache_->second;
}

// One overlapping skipped range is enough to refuse the whole word.
bool OrgEditor::allowsSpellingMark(TextRange range) {
    if (range.empty()) return true;
    for (const auto& s : spellSkipped())
        if (s.overlaps(range)) return false;
    return true;
}

void OrgEditor::checkVisibleSpelling() {
    if (!spellChecking_ || !active_) return;
    const SpellChecker& checker = SpellChecker::shared();
    if (!checker.available()) return;
    std::int64_t n = text_->length();
    auto visible = visibleText();
    if (!visible) return;
    TextRange range{std::clamp<std::int64_t>(visible->start, 0, n), std::clamp<std::int64_t>(visible->end, 0, n)};
    // A range that crosses the styled limit is cut there: 100 to 500 with a limit of 300 checks
    // 100 to 300.
    if (range.start < styledUpTo_ && styledUpTo_ < range.end) range.end = styledUpTo_;
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    // Marks of the visible lines are made afresh.
    std::vector<TextRange> kept;
    for (const auto& r : spellMarks_) {
        if (r.end <= n && r.overlaps(range))
            store.modify(lines, n, r.start, r.end, [](TextAttributes& a) { a.misspelled = false; });
        else if (r.end <= n)
            kept.push_back(r);
    }
    spellMarks_ = std::move(kept);
    const std::u16string text = text_->content().substr(static_cast<std::size_t>(range.start),
                                                         static_cast<std::size_t>(range.length()));
    QString chunk(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, chunk);
    qsizetype start = 0;
    // The step moves `start` along even after a `continue`, so a skipped gap never becomes part of
    // the next word. The loop ends when the finder returns -1.
    for (qsizetype end = words.toNextBoundary(); end >= 0; start = end, end = words.toNextBoundary()) {
        // In "ab cd" the boundaries are 2, 3 and 5. The one at 3 only starts a word, so the space
        // before it is dropped.
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem)) continue;
        QStringView word = QStringView(chunk).mid(start, end - start);
        // Numbers are passed over, and so is a word that opens with a surrogate pair, whose first
        // unit is not a letter.
        if (word.isEmpty() || !word.front().isLetter()) continue;
        // Word offsets count from the start of the copied chunk: with range.start 100, a word at 3
        // to 5 is marked at 103 to 105.
        TextRange r{range.start + start, range.start + end};
        if (!allowsSpellingMark(r)) continue;
        if (checker.check(std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()), static_cast<std::size_t>(word.size()))))
            continue;
        store.modify(lines, n, r.start, r.end, [](TextAttributes& a) { a.misspelled = true; });
        spellMarks_.push_back(r);
    }
    // The end is exclusive, so the last unit's line is asked for; the max keeps an empty range
    // from reaching before its start.
    for (auto* v : views_) v->invalidateLines(lines.line(range.start), lines.line(std::max(range.start, range.end - 1)));
}

bool OrgEditor::click(std::int64_t p) {
    if (!mode_.org) return false;
    std::int64_t n = text_->length();
    p = std::clamp<std::int64_t>(p, 0, n);
    SyntaxNode node = document_.tree().root();
    // Walks from the root down to the first heading or item on the path. Where no child holds `p`,
    // as at the end of the text, the one holding the unit before it is tried.
    while (true) {
        auto child = node.childContaining(p);
        if (!child && p > 0) child = node.childContaining(p - 1);
        if (!child) break;
        node = *child;
        if (node.kind() == SyntaxKind::heading || node.kind() == SyntaxKind::item) break;
    }
    if (node.kind() != SyntaxKind::heading && node.kind() != SyntaxKind::item) return false;
    for (const auto& token : node.tokens()) {
        // Both ends count: a token from 10 to 12 takes a click at 12 too. At a border shared by
        // two tokens both are tried, since a token that does not match lets the loop go on.
        if (token.range.start > p || p > token.range.end) continue;
        if (node.kind() == SyntaxKind::heading && token.kind == SyntaxKind::stars) {
            // The call below takes no position, so the caret has to be moved first; the checkbox
            // command likewise.
            placeCaret(node.range().start);
            cycleAtCaret();
            return true;
        }
        if (node.kind() == SyntaxKind::item && token.kind == SyntaxKind::checkbox) {
            placeCaret(token.range.start);
            run(u"org.checkbox.toggle");
            return true;
        }
    }
    return false;
}

} // namespace quivane
