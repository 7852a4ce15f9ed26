// Loading and styling: the views' first text, styling it in chunks between
// events, restyling around an edit, prettified markup and the shaded blocks.

#include "OrgEditorQt/OrgEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPointer>
#include <QThreadPool>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "OrgCore/Commands/Links/OpenLink.h"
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

// The least stretch [from, to) outside which two looks of one stretch of a
// line, ending at `end`, agree unit by unit (offsets relative to the line;
// from >= to when they agree throughout): a restyle around a key in a huge
// line lays out again only what it changed.
std::pair<std::int32_t, std::int32_t> differingStretch(const AttributeStore::LineLook& was,
                                                       const AttributeStore::LineLook& is, std::int32_t end) {
    const auto& a = was.runs;
    const auto& b = is.runs;
    if (a.empty() || b.empty() || a.front().first != b.front().first) return {0, end};
    std::int32_t from = end, to = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const std::int32_t nextA = i + 1 < a.size() ? a[i + 1].first : end;
        const std::int32_t nextB = j + 1 < b.size() ? b[j + 1].first : end;
        const std::int32_t next = std::min(nextA, nextB);
        const std::int32_t at = std::max(a[i].first, b[j].first);
        if (a[i].second != b[j].second && at < next) {
            from = std::min(from, at);
            to = std::max(to, next);
        }
        if (nextA == next) ++i;
        if (nextB == next) ++j;
    }
    return {from, to};
}

// Styling runs between events in chunks of whole lines: the first at once,
// the rest each small enough (by units and by lines) that a key pressed
// meanwhile waits well under a frame. A file of hundreds of megabytes is
// still being styled while a person types into it, so every key waits for
// part of a chunk: chunks of 40,000 units kept a 200 MB file's keys over
// 16 ms at the 95th percentile, for a few per cent of the whole styling's
// speed.
constexpr std::int64_t firstChunk = 30000;
constexpr std::int64_t laterChunk = 10000;
constexpr std::int64_t chunkLines = 500;

// The indents of the lines of a range: each outline indent run, a list
// item's continuation lines hanging under its text. Read from the editor's
// text, which equals the tree's: asking a fresh tree for its text would
// build the whole document's text again after every keystroke.
// `text` holds the whole lines around the range, from `from` on.
std::vector<Presentation::LineIndent> lineIndents(const OrgTree& tree, std::u16string_view text, std::int64_t from,
                                                  TextRange range) {
    std::vector<Presentation::LineIndent> result;
    auto clamp = [](TextRange r, TextRange to) { return TextRange{std::max(r.start, to.start), std::min(r.end, to.end)}; };
    const auto runs = Presentation::indents(tree, range);
    result.reserve(runs.size() * 4);
    for (const auto& run : runs) {
        const auto clamped = clamp(run.range, range);
        if (clamped.empty()) continue;
        if (run.firstLine != run.wrapped) {
            result.push_back({clamped, run.firstLine, run.wrapped});
            continue;
        }
        const auto shifted = [from](TextRange r) { return TextRange{r.start + from, r.end + from}; };
        for (auto line = shifted(Presentation::lineRange(text, clamped.start - from));;) {
            const auto own = clamp(line, run.range);
            std::u16string_view slice =
                text.substr(static_cast<std::size_t>(line.start - from), static_cast<std::size_t>(line.length()));
            result.push_back({own, run.firstLine, run.wrapped + Presentation::hangingColumns(slice)});
            if (line.end >= clamped.end || line.empty()) break;
            line = {line.end, Presentation::lineEndFrom(text, line.end - from) + from};
        }
    }
    return result;
}

// Lines longer than this are not copied whole to be styled: a letter typed
// in a line of megabytes reads the units of the range and the heads of its
// lines.
constexpr std::int64_t hugeSpan = 1 << 16;

// More than a window full of text shows (wrapped, a few thousand units):
// what is restyled at once of a huge line the caret comes into or leaves,
// at each of its ends and on each side of the caret, and the stretch of the
// rest restyled at a time between events.
constexpr std::int64_t shownSpan = 1 << 14;

// Lines longer than this are styled a stretch at a time, not whole, as the
// styling between events comes to them or the caret to or from them: one
// full of markup would hold the main thread for seconds.
constexpr std::int64_t styledInStretches = 4 * hugeSpan;

// Where a stretch of a huge line styled on its own ends: `end`, or the
// blank after it when one comes soon (before `limit`), so that no word is
// styled in two parts.
std::int64_t stretchEnd(const ChunkedText& content, std::int64_t end, std::int64_t limit) {
    for (const std::int64_t bound = std::min(limit, end + 256); end < bound; ++end)
        if (content.at(static_cast<std::size_t>(end)) == u' ') break;
    return end;
}

// The first units of a line, as many as the hanging indent reads: its
// blanks and digits and a few units after them (bullet, blank, checkbox).
std::u16string lineHead(const ChunkedText& text, TextRange line) {
    std::int64_t k = line.start;
    while (k < line.end) {
        const char16_t c = text.at(static_cast<std::size_t>(k));
        if (c != u' ' && c != u'\t' && (c < u'0' || c > u'9')) break;
        ++k;
    }
    const std::int64_t end = std::min(line.end, k + 8);
    return text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(end - line.start));
}

// The range widened to the blanks before and after it within its line, as
// far as a long word's worth of units on each side.
TextRange wordsAround(const ChunkedText& text, TextRange range, TextRange line) {
    constexpr std::int64_t reach = 256;
    std::int64_t start = std::max(line.start, range.start);
    for (const std::int64_t bound = std::max(line.start, start - reach); start > bound; --start)
        if (text.at(static_cast<std::size_t>(start - 1)) == u' ') break;
    std::int64_t end = std::min(line.end, std::max(range.end, start));
    for (const std::int64_t bound = std::min(line.end, end + reach); end < bound; ++end)
        if (text.at(static_cast<std::size_t>(end)) == u' ') break;
    return {start, end};
}

// lineIndents for a range in huge lines: the same indents, each line found
// by the editor's text and read only at its head.
std::vector<Presentation::LineIndent> lineIndentsByHeads(const OrgTree& tree, const EditorText& text,
                                                         TextRange range) {
    std::vector<Presentation::LineIndent> result;
    auto clamp = [](TextRange r, TextRange to) { return TextRange{std::max(r.start, to.start), std::min(r.end, to.end)}; };
    for (const auto& run : Presentation::indents(tree, range)) {
        const auto clamped = clamp(run.range, range);
        if (clamped.empty()) continue;
        if (run.firstLine != run.wrapped) {
            result.push_back({clamped, run.firstLine, run.wrapped});
            continue;
        }
        for (auto line = text.lineRange(clamped.start, clamped.start);;) {
            result.push_back({clamp(line, run.range), run.firstLine,
                              run.wrapped + Presentation::hangingColumns(lineHead(text.content(), line))});
            if (line.end >= clamped.end || line.empty()) break;
            line = text.lineRange(line.end, line.end);
        }
    }
    return result;
}


// Runs a step of the background styling once from the event loop, after
// the repaints waiting there (Qt posts a window's update request with
// Qt::LowEventPriority, below a queued call): the frame of a key typed while
// a large file is styled is painted before the next chunk, not after it.
class AfterRepaints : public QObject {
  public:
    AfterRepaints(QObject* owner, std::function<void()> step) : QObject(owner), step_(std::move(step)) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority - 1);
    }

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        deleteLater();
        std::function<void()> step = std::move(step_);
        step();
        return true;
    }

  private:
    std::function<void()> step_;
};

} // namespace

void OrgEditor::load(Made made, std::optional<ViewLayout::HeightMap> heights) {
    if (mode_.org && made != Made::linesAndBlocks) {
        shaded_ = Presentation::shadedBlocks(document_.tree());
        shadedInOrder_.reset();
    }
    loading_ = true;
    if (made == Made::nothing) text_->reload();
    for (auto* v : views_) {
        if (heights && v == views_.front()) {
            v->textReloaded(std::move(heights));
            heights.reset();
        } else {
            v->textReloaded();
        }
    }
    loading_ = false;
    styledUpTo_ = 0;
    styledAhead_.second.clear();
    revealLater_.clear();
    styleNextChunk(firstChunk);
    scheduleStyling();
}

TextRange OrgEditor::afterTextReplaced(std::shared_ptr<const std::u16string> before, TextRange selection,
                                       bool asStep) {
    // The caret, the selection and the folds follow the lines an outside
    // change moved, so that typing goes on where it was in the text around it.
    const std::vector<TextEdit> edits = lineEdits(*before, *document_.sharedText());
    if (asStep) text_->reload(*before, edits);
    before.reset();
    load(asStep ? Made::lines : Made::nothing);
    // Folds, wrappers and regions that no longer fit the new text drop out.
    narrowed_.reset();
    highlights_.clear();
    hidden_.setRanges({});
    folded_.setStarts({});
    foldedUnion_ = FoldedUnion::unknown;
    const FoldState folds = foldState();
    const ViewState view =
        ViewState{{selection}, folds.folds, folds.bodyFolds, folds.wrapperFolds}.mapped(edits);
    wrapperHidden_.clear(); // looked up afresh in the new text
    if (mode_.org) setFolds({view.folds, view.bodyFolds, view.wrapperFolds});
    if (onChange) onChange();
    return view.selection.front();
}

TextRange OrgEditor::nextChunk(std::int64_t size) const {
    std::int64_t n = text_->length();
    std::int64_t end = std::min(styledUpTo_ + size, n);
    if (end != n) {
        // A huge line is styled a chunk at a time like the lines of a large
        // file: styling one of hundreds of megabytes whole held the first
        // screen for seconds and its runs for all its objects at once.
        const TextRange line = text_->lineRange(end, end);
        end = line.length() > styledInStretches && line.end - styledUpTo_ > hugeSpan
                  ? stretchEnd(text_->content(), end, line.end)
                  : line.end;
    }
    // Short lines cost by the line more than by the unit: a chunk of many
    // of them stops at its budget of lines.
    const auto& lines = text_->lines();
    std::int64_t first = lines.line(styledUpTo_);
    if (end > styledUpTo_ && lines.line(end - 1) - first >= chunkLines)
        end = std::max(lines.start(first + chunkLines), styledUpTo_ + 1);
    return {styledUpTo_, end};
}

void OrgEditor::styleNextChunk(std::int64_t size) {
    if (styledUpTo_ >= text_->length()) return;
    auto began = std::chrono::steady_clock::now();
    TextRange chunk = nextChunk(size);
    restyle(chunk.start, chunk.end);
    styledUpTo_ = chunk.end;
    if (onChunkTiming) onChunkTiming(std::chrono::steady_clock::now() - began);
}

void OrgEditor::scheduleStyling() {
    if (stylingScheduled_ || styledUpTo_ >= text_->length()) return;
    stylingScheduled_ = true;
    QPointer<OrgEditor> self(this);
    new AfterRepaints(this, [self] {
        if (!self) return;
        self->stylingScheduled_ = false;
        if (self->styledUpTo_ >= self->text_->length() || self->typesetAhead(self->nextChunk(laterChunk)))
            return;
        if (!self->styleVisibleAhead()) self->styleNextChunk(laterChunk);
        self->scheduleStyling();
    });
}

bool OrgEditor::styleVisibleAhead() {
    const std::int64_t n = text_->length();
    if (styledAhead_.first != document_.revision()) styledAhead_ = {document_.revision(), {}};
    auto& done = styledAhead_.second;
    std::erase_if(done, [this](const TextRange& r) { return r.end <= styledUpTo_; });
    const auto& lines = text_->lines();
    for (auto* v : views_) {
        if (!v->isVisible()) continue;
        ViewLayout& layout = v->layout();
        const double top = std::max(0.0, v->scrollTop());
        const std::int64_t first = layout.lineAt(top);
        const std::int64_t last = layout.lineAt(std::max(0.0, top + v->viewport()->height() - 1));
        TextRange page{std::max(lines.start(first), styledUpTo_), std::min(lines.end(last, n), n)};
        // What earlier slices styled of it is left out.
        const auto pastDone = [&done](std::int64_t at) {
            for (bool moved = true; moved;) {
                moved = false;
                for (const auto& r : done)
                    if (r.start <= at && at < r.end) {
                        at = r.end;
                        moved = true;
                    }
            }
            return at;
        };
        page.start = pastDone(page.start);
        // Of a huge line only what the window shows is styled ahead; the
        // chunks style the rest of it in their turn.
        for (TextRange line = text_->lineRange(page.start, page.start);
             page.start < page.end && line.length() > styledInStretches; line = text_->lineRange(page.start, page.start)) {
            const TextRange shown{pastDone(std::max(page.start, v->offsetAt(QPoint(0, 0)))),
                                  std::min(line.end, v->offsetAt(QPoint(v->viewport()->width() - 1,
                                                                        v->viewport()->height() - 1)))};
            if (shown.start < shown.end) {
                page = {shown.start, stretchEnd(text_->content(), shown.end, line.end)};
                break;
            }
            page.start = pastDone(line.end);
        }
        if (page.empty()) continue;
        // A page of very long lines, or of folded sections whose hidden
        // text lies between its lines, is styled a chunk's worth at a time.
        if (page.length() > laterChunk)
            page.end = std::min(page.end, text_->lineRange(page.start + laterChunk, page.start + laterChunk).end);
        restyle(page.start, page.end);
        done.push_back(page);
        return true;
    }
    return false;
}

void OrgEditor::finishStyling() {
    while (styledUpTo_ < text_->length()) styleNextChunk(laterChunk);
    while (!revealLater_.empty()) restyleLaterStretch();
}

void OrgEditor::restyleEverything() {
    styledUpTo_ = 0;
    styledAhead_.second.clear();
    revealLater_.clear();
    if (active_) {
        std::int64_t caret = std::min(active_->caret(), text_->length());
        revealedLine_ = text_->lineRange(caret, caret);
    }
    styleNextChunk(firstChunk);
    scheduleStyling();
}

void OrgEditor::restyle(std::int64_t start, std::int64_t end) {
    std::int64_t n = text_->length();
    start = std::clamp<std::int64_t>(start, 0, n);
    end = std::clamp<std::int64_t>(end, start, n);
    if (start >= end) return;
    ++restyleCount_;
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const ChunkedText& text = text_->content();
    TextRange range{start, end};
    std::int64_t first = lines.line(start), last = lines.line(end - 1);
    // The empty line after a final line break holds no unit, so no range
    // ends inside it. A range that reaches the text's end styles that line
    // too: otherwise it keeps what the line it was split from had (Return
    // typed at the end), where the same text opened afresh has none.
    const bool emptyLastLine = end == n && lines.start(lines.count()) == n && lines.count() > last;
    if (emptyLastLine) last = lines.count();
    // A paragraph's other lines usually come out as they were when one of
    // its lines is edited.
    std::vector<AttributeStore::LineLook> before;
    constexpr std::int64_t mostCompared = 4000;
    // A huge line is compared by the restyled stretch alone, as long as
    // nothing outside it was changed: copying all its runs twice would cost
    // a letter typed there more than the restyle itself.
    const auto isHuge = [&](std::int64_t l) { return lines.end(l, n) - lines.start(l) > hugeSpan; };
    const auto seen = [&](std::int64_t l) {
        if (!isHuge(l)) return store.look(l);
        AttributeStore::LineLook look;
        look.paragraph = store.paragraphOf(l);
        const std::int64_t ls = lines.start(l);
        for (const auto& run : store.lookWithin(lines, n, l, start, end))
            look.runs.emplace_back(static_cast<std::int32_t>(run.start - ls), run.attributes);
        return look;
    };
    if (keepUnchangedLines_ && last - first < mostCompared) {
        store.watchChanges();
        for (std::int64_t l = first; l <= last; ++l) before.push_back(seen(l));
    }
    // A stretch of a huge line is styled on its own and put back once,
    // whichever way the styling ends: the runs are read only when closed.
    store.openWindow(lines, n, start, end);
    struct CloseWindow {
        AttributeStore& store;
        ~CloseWindow() { store.closeWindow(); }
    } closeWindow{store};
    store.set(lines, n, start, end, store.intern(theme_->base()));
    store.setParagraph(lines, start, end, 0);
    if (emptyLastLine) store.setParagraph(lines, n, n, 0);
    if (mode_.org) {
        styleOrg(range);
        applyShrunk(range);
        std::int64_t caret = active_ ? std::min(active_->caret(), n) : 0;
        TextRange revealed = text_->lineRange(caret, caret);
        // The caret's line was styled revealed here. After an edit that is
        // where the edit left the caret (the end of the new text, for a caret
        // inside the replaced text), which a command may then move elsewhere:
        // a line dragged down lands with the caret inside it. The next caret
        // move hides the markup of the line revealed here, not that of the
        // line the caret stood on before the edit.
        if (active_ && revealed.start < end && start <= revealed.end) revealedLine_ = revealed;
        applyImages(range, revealed);
        applyLatex(range, revealed);
    } else {
        stylePlain(range);
    }
    applyHighlights(range);
    store.closeWindow();
    // Restyling drops spelling marks; the idle pass puts them back.
    if (spellChecking_) spellTimer_.start();
    if (before.empty()) {
        // A chunk of a huge line is seldom the part of it shown.
        const bool stretch =
            first == last && isHuge(first) && (start > lines.start(first) || end < lines.end(first, n));
        for (auto* v : views_) {
            if (stretch) v->invalidateStretch(first, start, end);
            else v->invalidateLines(first, last);
        }
    } else {
        const auto [changedFrom, changedTo] = store.changedExtent();
        const bool withinRange = changedFrom >= start && changedTo <= end;
        const auto unchanged = [&](std::int64_t l) {
            if (isHuge(l) && !withinRange) return false;
            return seen(l) == before[static_cast<std::size_t>(l - first)];
        };
        for (std::int64_t l = first; l <= last;) {
            // Of a huge line changed only within the stretch restyled, only
            // the units whose look changed are laid out again.
            if (isHuge(l) && withinRange) {
                const AttributeStore::LineLook look = seen(l);
                const AttributeStore::LineLook& was = before[static_cast<std::size_t>(l - first)];
                if (look.paragraph == was.paragraph) {
                    const std::int64_t ls = lines.start(l);
                    const auto [from, to] = differingStretch(was, look, static_cast<std::int32_t>(end - ls));
                    if (from < to)
                        for (auto* v : views_) v->invalidateStretch(l, ls + from, ls + to);
                    ++l;
                    continue;
                }
            }
            if (unchanged(l)) {
                ++l;
                continue;
            }
            std::int64_t to = l;
            while (to < last && !unchanged(to + 1)) ++to;
            // A huge line changed only within the stretch restyled has only
            // that stretch laid out again.
            for (auto* v : views_) {
                if (l == to && isHuge(l) && withinRange) v->invalidateStretch(l, start, end);
                else v->invalidateLines(l, to);
            }
            l = to + 1;
        }
    }
    (void)text;
}

void OrgEditor::styleOrg(TextRange range) {
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const ChunkedText& content = text_->content();
    auto n = static_cast<std::int64_t>(content.size());
    // Only the whole lines around the range are read, from the chunks: the
    // text as one string would be brought up to date at every key.
    const TextRange span = text_->lineRange(range.start, range.end);
    // In huge lines only the range itself is read (the body's fixed-pitch
    // prefixes, seldom on, still read whole lines).
    const bool huge = span.length() > hugeSpan && !theme_->separateBody();
    const TextRange read = huge ? range : span;
    // Nor is a range of megabytes in one (the whole line restyled as the
    // caret comes into it or leaves it): each run's own units are read as
    // it is styled, so a line of plain words costs its few runs, not a copy.
    const bool copied = !huge || range.length() <= hugeSpan;
    const std::u16string text =
        copied ? content.substr(static_cast<std::size_t>(read.start), static_cast<std::size_t>(read.length()))
               : std::u16string();
    std::u16string runUnits;
    const auto unitsOf = [&](TextRange r) -> std::u16string_view {
        if (!copied) {
            runUnits = content.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length()));
            return runUnits;
        }
        return std::u16string_view(text).substr(static_cast<std::size_t>(r.start - read.start),
                                                static_cast<std::size_t>(r.length()));
    };
    const OrgTree& tree = document_.tree();
    if (indented_) {
        for (const auto& li : huge ? lineIndentsByHeads(tree, *text_, range) : lineIndents(tree, text, span.start, range)) {
            auto style = store.internParagraph(
                theme_->paragraphStyle(static_cast<int>(li.firstLine), static_cast<int>(li.wrapped)));
            store.setParagraph(lines, li.range.start, li.range.end, style);
        }
        // The empty line after a final line break is indented as the run
        // that ends the text, as an empty line within that run would be.
        if (range.end == n && n > 0 && lines.start(lines.count()) == n) {
            for (const auto& run : Presentation::indents(tree, TextRange{n - 1, n}))
                if (run.range.end == n)
                    store.setParagraph(lines, n, n,
                                       store.internParagraph(theme_->paragraphStyle(
                                           static_cast<int>(run.firstLine), static_cast<int>(run.wrapped))));
        }
    }
    std::int64_t caret = active_ ? std::min(active_->caret(), n) : 0;
    TextRange caretLine = text_->lineRange(caret, caret);
    auto hiddenId = store.intern(Theme::hidden());
    std::vector<TextRange> exclusions;
    for (const auto& run : Presentation::styles(tree, range, highlighter_)) {
        TextRange clipped{std::max(run.range.start, range.start), std::min(run.range.end, range.end)};
        if (clipped.empty()) continue;
        if (Presentation::skipsLeadingStars(run.role, indented_, hideStars_)) continue;
        bool onCaretLine = clipped.start < caretLine.end && caretLine.start < clipped.end;
        if (!showMarkup_ && Presentation::hidesWithMarkup(run.role, options_) && !onCaretLine)
            store.set(lines, n, clipped.start, clipped.end, hiddenId);
        else
            theme_->apply(run.role, store, lines, n, unitsOf(clipped), clipped);
        if (Presentation::excludesScripts(run.role)) exclusions.push_back(run.range);
    }
    if (theme_->separateBody()) {
        const TextRange local{range.start - span.start, range.end - span.start};
        for (const auto& p : Presentation::fixedPitchPrefixes(text, local)) {
            TextRange clipped{std::max(p.start + span.start, range.start), std::min(p.end + span.start, range.end)};
            if (clipped.empty()) continue;
            store.modify(lines, n, clipped.start, clipped.end, [](TextAttributes& a) { a.font = FontRole::fixedPitch; });
        }
    }
    if (!showMarkup_ && options_.prettyEntities) prettify(range, caretLine, exclusions);
}

void OrgEditor::prettify(TextRange range, TextRange revealed, const std::vector<TextRange>& exclusions) {
    // The whole lines around the range, read from the chunks: the runs are
    // found in a copy of them and moved back to the text's offsets.
    const TextRange span = text_->lineRange(range.start, range.end);
    // The revealed line is shown as typed: when it is all there is, nothing
    // is prettified and the line is not read.
    if (span.start == revealed.start && span.end == revealed.end) return;
    // Nor is it read among other lines: the lines before it and after it are
    // done apart, so a key in a line of megabytes copies none of it.
    if (!revealed.empty() && span.start <= revealed.start && revealed.end <= span.end) {
        const TextRange before{range.start, std::min(range.end, revealed.start)};
        const TextRange after{std::max(range.start, revealed.end), range.end};
        if (before.start < before.end) prettify(before, revealed, exclusions);
        if (after.start < after.end) prettify(after, revealed, exclusions);
        return;
    }
    // Lines end at line feeds at least: a span without a long stretch
    // between them has no huge line.
    const auto hasHugeLine = [&] {
        if (span.length() <= hugeSpan) return false;
        const auto& lines = text_->lines();
        const std::int64_t n = text_->length();
        for (std::int64_t l = lines.line(span.start), last = lines.line(span.end - 1); l <= last; ++l)
            if (lines.end(l, n) - lines.start(l) > hugeSpan) return true;
        return false;
    };
    if (!hasHugeLine()) {
        prettifyLines(span, range, revealed, exclusions);
        return;
    }
    // A huge line the range takes in part of is read around that part only
    // (a key on the line next to it restyles its end); the other lines, in
    // runs, as whole lines.
    std::int64_t group = span.start;
    for (std::int64_t at = span.start; at < span.end;) {
        const TextRange line = text_->lineRange(at, at);
        const TextRange part{std::max(range.start, line.start), std::min(range.end, line.end)};
        if (line.length() > hugeSpan && (part.start > line.start || part.end < line.end)) {
            if (group < line.start)
                prettifyLines({group, line.start}, {std::max(range.start, group), line.start}, revealed, exclusions);
            // No run begins in a line without a backslash, underscore or
            // caret, and the search around the part reads on to the line's
            // end: the stretches restyled as the caret comes into a huge
            // line or leaves it pass such a line over, found once a revision.
            if (mayPrettify(line)) prettifyAround(line, part, revealed, exclusions, part);
            group = line.end;
        } else if (line.length() > hugeSpan) {
            // One taken whole (the caret leaving it) is passed over, not
            // copied, when no run could begin in it, and is otherwise read a
            // stretch at a time around the stretches where one may begin:
            // every run begins at a backslash, underscore or caret, and a
            // scan of a line of megabytes as one would take the matcher
            // longer than it is let run.
            if (group < line.start)
                prettifyLines({group, line.start}, {std::max(range.start, group), line.start}, revealed, exclusions);
            if (mayPrettify(line)) {
                const ChunkedText& content = text_->content();
                std::u16string units;
                for (std::int64_t at = line.start; at < line.end; at += hugeSpan) {
                    const TextRange stretch{at, std::min(line.end, at + hugeSpan)};
                    units.clear();
                    content.read(static_cast<std::size_t>(stretch.start), static_cast<std::size_t>(stretch.end), units);
                    // A run begun here reaches on past the stretch: what it
                    // covers after it is made here, up to the line's end.
                    if (PrettyEntities::hasTriggerUnit(units))
                        prettifyAround(line, stretch, revealed, exclusions, {stretch.start, line.end});
                }
            }
            group = line.end;
        }
        if (line.end <= at) break;
        at = line.end;
    }
    if (group < span.end)
        prettifyLines({group, span.end}, {std::max(range.start, group), range.end}, revealed, exclusions);
}

void OrgEditor::untriggeredLineFollows(const ChunkedText& oldText, std::int64_t start, std::int64_t end,
                                       std::u16string_view text) {
    if (!untriggeredLine_ || untriggeredLine_->first + 1 != document_.revision()) return;
    const TextRange line = untriggeredLine_->second;
    // The line's units before its terminator.
    const auto unit = [&](std::int64_t at) { return oldText.at(static_cast<std::size_t>(at)); };
    std::int64_t body = line.end;
    const char16_t last = body > line.start ? unit(body - 1) : u' ';
    if (last == u'\n' || hasOddLineBreaks(std::u16string_view(&last, 1))) {
        --body;
        if (body > line.start && unit(body) == u'\n' && unit(body - 1) == u'\r') --body;
    }
    // An edit within them that brings no line break and no unit a pretty
    // run begins with leaves the line one line without one: typing in it
    // does not make the caret's leaving read it again.
    if (line.start <= start && end <= body && text.find(u'\n') == std::u16string_view::npos &&
        !hasOddLineBreaks(text) && !PrettyEntities::hasTriggerUnit(text))
        untriggeredLine_ = {document_.revision(),
                            {line.start, line.end + static_cast<std::int64_t>(text.size()) - (end - start)}};
}

bool OrgEditor::mayPrettify(TextRange line) {
    const std::int64_t revision = document_.revision();
    if (untriggeredLine_ && untriggeredLine_->first == revision && untriggeredLine_->second == line) return false;
    const ChunkedText& content = text_->content();
    for (std::int64_t at = line.start; at < line.end;) {
        std::size_t chunkStart = 0;
        const std::u16string_view run = content.chunkAt(static_cast<std::size_t>(at), chunkStart);
        const std::size_t skip = static_cast<std::size_t>(at) - chunkStart;
        const std::size_t take = std::min<std::size_t>(run.size() - skip, static_cast<std::size_t>(line.end - at));
        if (PrettyEntities::hasTriggerUnit(run.substr(skip, take))) return true;
        at += static_cast<std::int64_t>(take);
    }
    untriggeredLine_ = {revision, line};
    return false;
}

void OrgEditor::prettifyLines(TextRange span, TextRange range, TextRange revealed,
                              const std::vector<TextRange>& exclusions) {
    if (range.start >= range.end) return;
    const ChunkedText& content = text_->content();
    const std::u16string text = content.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.length()));
    const auto local = [&](TextRange r) { return TextRange{r.start - span.start, r.end - span.start}; };
    std::vector<TextRange> localExclusions;
    localExclusions.reserve(exclusions.size());
    for (const TextRange& r : exclusions) localExclusions.push_back(local(r));
    auto inBlock = [this, &span](std::int64_t offset) { return inShadedBlock(offset + span.start); };
    // Lines whose runs the matcher could not find within its limits are
    // shown as typed; the pass goes on past them.
    std::vector<Presentation::PrettyRun> runs;
    try {
        runs = Presentation::prettyRuns(text, local(range), revealed.start - span.start, inBlock, localExclusions,
                                        options_.subSuperscriptsNeedBraces);
    } catch (const RegexError&) {
        return;
    }
    if (runs.empty()) return;
    const auto hiddenId = text_->attributes().intern(Theme::hidden());
    for (const auto& pr : runs) applyPrettyRun(pr.run, span.start + pr.lineStart, {0, text_->length()}, hiddenId);
}

void OrgEditor::prettifyAround(TextRange line, TextRange part, TextRange revealed,
                               const std::vector<TextRange>& exclusions, TextRange clip) {
    // The same lines are left as typed as in prettyRuns: the caret's line,
    // lines in blocks, comment and keyword lines.
    if (line.start == revealed.start || inShadedBlock(line.start)) return;
    const ChunkedText& content = text_->content();
    std::u16string head;
    for (std::int64_t at = line.start; at < line.end; ++at) {
        const char16_t u = content.at(static_cast<std::size_t>(at));
        head.push_back(u);
        if (u != u' ' && u != u'\t') {
            if (at + 1 < line.end) head.push_back(content.at(static_cast<std::size_t>(at + 1)));
            break;
        }
    }
    if (Presentation::isCommentOrKeyword(head)) return;
    PrettyEntities::LineUnits units;
    units.length = line.length();
    units.chunkAt = [&content, line](std::int64_t at, std::int64_t& chunkStart) {
        std::size_t start = 0;
        std::u16string_view run = content.chunkAt(static_cast<std::size_t>(line.start + at), start);
        auto from = static_cast<std::int64_t>(start);
        if (from < line.start) {
            run.remove_prefix(static_cast<std::size_t>(line.start - from));
            from = line.start;
        }
        if (from + static_cast<std::int64_t>(run.size()) > line.end) run = run.substr(0, static_cast<std::size_t>(line.end - from));
        chunkStart = from - line.start;
        return run;
    };
    const auto excluded = [&](std::int64_t offset) {
        return std::any_of(exclusions.begin(), exclusions.end(), [&](const TextRange& r) { return r.contains(offset); });
    };
    const TextRange local{part.start - line.start, part.end - line.start};
    std::vector<PrettyEntities::Run> runs;
    try {
        runs = PrettyEntities::runsAround(units, local, options_.subSuperscriptsNeedBraces);
    } catch (const RegexError&) {
        return; // shown as typed, as in prettifyLines
    }
    if (runs.empty()) return;
    const auto hiddenId = text_->attributes().intern(Theme::hidden());
    for (const auto& run : runs) {
        if (const auto* script = std::get_if<PrettyEntities::ScriptRun>(&run))
            if (script->body.empty() || excluded(line.start + script->body.start)) continue;
        applyPrettyRun(run, line.start, clip, hiddenId);
    }
}

void OrgEditor::applyPrettyRun(const PrettyEntities::Run& run, std::int64_t lineStart, TextRange clip,
                               AttributeStore::AttrId hiddenId) {
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const std::int64_t n = text_->length();
    // Only what lies within `clip` changes: the rest of a run kept what it
    // had when that part was styled.
    const auto clipped = [&](std::int64_t s, std::int64_t e) {
        return TextRange{std::max(s + lineStart, clip.start), std::min(e + lineStart, clip.end)};
    };
    if (const auto* script = std::get_if<PrettyEntities::ScriptRun>(&run)) {
        for (const auto& m : script->markers)
            if (const TextRange r = clipped(m.start, m.end); r.start < r.end) store.set(lines, n, r.start, r.end, hiddenId);
        const bool up = script->superscript;
        const double ps = theme_->font().pixelSize();
        const bool sameFonts = !theme_->separateBody();
        if (const TextRange r = clipped(script->body.start, script->body.end); r.start < r.end)
            store.modify(lines, n, r.start, r.end, [&](TextAttributes& a) {
                a.font = sameFonts ? FontRole::systemMono : FontRole::body;
                a.pixelSize = static_cast<float>(0.7 * ps);
                a.baselineOffset = static_cast<float>((up ? 0.3 : -0.3) * ps);
            });
    } else if (const auto* entity = std::get_if<PrettyEntities::EntityRun>(&run)) {
        const std::int64_t s = entity->range.start, e = entity->range.end;
        if (e <= s) return;
        if (const TextRange r = clipped(s, e - 1); r.start < r.end) store.set(lines, n, r.start, r.end, hiddenId);
        if (const TextRange r = clipped(e - 1, e); r.start < r.end) {
            const std::u16string& display = entity->display;
            store.modify(lines, n, r.start, r.end, [&](TextAttributes& a) {
                a.foreground = ColorRef::clear();
                a.entityDisplay = display;
            });
        }
    }
}

void OrgEditor::revealCaretLine() {
    if ((showMarkup_ && !showsImages_ && !showsLatex_) || !mode_.org || !active_) return;
    std::int64_t caret = std::min(active_->caret(), text_->length());
    TextRange line = text_->lineRange(caret, caret);
    // The same line, though typing in it moved its end: what an edit changes
    // is styled with the caret's line revealed already, and the rest of the
    // line was, so a huge line is not styled whole again on the next move.
    if (revealedLine_ && revealedLine_->start == line.start) {
        revealedLine_ = line;
        return;
    }
    std::optional<TextRange> previous;
    if (revealedLine_ && revealedLine_->start <= text_->length())
        previous = text_->lineRange(revealedLine_->start, revealedLine_->start);
    revealedLine_ = line;
    for (auto r : {previous, std::optional<TextRange>(line)}) {
        if (!r || r->start >= styledUpTo_) continue;
        // A formula of several lines shows or hides as one.
        if (showsLatex_)
            for (const auto& f : LatexPreview::fragments(document_.tree(), *r))
                if (f.environment) *r = {std::min(r->start, f.range.start), std::max(r->end, f.range.end)};
        restyleRevealed(*r);
    }
}

void OrgEditor::restyleRevealed(TextRange line) {
    // A huge line shown or hidden whole would hold the key for seconds when
    // it is full of markup. What a view can show of it at once lies at its
    // two ends (the caret coming to it from the next line or leaving it for
    // one) or around the caret: those stretches are restyled now, the rest
    // between events, a stretch at a time.
    if (line.length() <= styledInStretches || !active_) {
        restyle(line.start, line.end);
        return;
    }
    const std::int64_t caret = std::clamp(active_->caret(), line.start, line.end);
    std::vector<TextRange> now{{line.start, line.start + shownSpan},
                               {std::max(line.start, caret - shownSpan), std::min(line.end, caret + shownSpan)},
                               {line.end - shownSpan, line.end}};
    std::sort(now.begin(), now.end(), [](TextRange a, TextRange b) { return a.start < b.start; });
    // What an earlier move left of this line to do is among the gaps below.
    std::erase_if(revealLater_, [&](TextRange r) { return r.start >= line.start && r.end <= line.end; });
    std::int64_t done = line.start;
    for (const auto& r : now) {
        if (r.end <= done) continue;
        const TextRange part{std::max(done, r.start), r.end};
        if (part.start > done) revealLater_.push_back({done, part.start});
        restyle(part.start, part.end);
        done = part.end;
    }
    scheduleRevealLater();
}

void OrgEditor::restyleHighlightLines(const std::vector<TextRange>& ranges) {
    const ChunkedText& text = text_->content();
    std::int64_t n = text_->length();
    for (const auto& h : ranges) {
        if (h.end > n || h.start >= styledUpTo_) continue;
        TextRange line = lineRange(text, h.start, h.end);
        // A highlight changes only the look of its own units. In a huge line
        // full of markup, restyling the whole line for each match shown held
        // every search key, and the one ending the search, for seconds: there
        // only the words around the match are restyled, from a blank to a
        // blank, so that no word is styled in two parts.
        if (line.length() > hugeSpan) line = wordsAround(text, h, line);
        restyle(line.start, std::min(line.end, styledUpTo_));
    }
}

void OrgEditor::restyleLaterStretch() {
    TextRange& r = revealLater_.back();
    const std::int64_t n = text_->length();
    r = {std::min(r.start, n), std::min(r.end, n)};
    // A stretch ends after a blank, so that no word is styled in two parts.
    const std::int64_t end = r.length() > shownSpan ? stretchEnd(text_->content(), r.start + shownSpan, r.end) : r.end;
    const TextRange stretch{r.start, end};
    if (end >= r.end) revealLater_.pop_back();
    else r.start = end;
    restyle(stretch.start, stretch.end);
}

void OrgEditor::scheduleRevealLater() {
    if (revealScheduled_ || revealLater_.empty()) return;
    revealScheduled_ = true;
    QPointer<OrgEditor> self(this);
    new AfterRepaints(this, [self] {
        if (!self) return;
        self->revealScheduled_ = false;
        if (self->revealLater_.empty()) return;
        self->restyleLaterStretch();
        self->scheduleRevealLater();
    });
}

void OrgEditor::setThemeSpec(ThemeSpec spec) {
    if (spec == theme_->spec()) return;
    theme_ = std::make_shared<Theme>(std::move(spec));
    applyThemeToViews();
    restyleEverything();
    for (auto* v : views_) v->relayoutAll();
}

void OrgEditor::applyThemeToViews() {
    for (auto* v : views_) {
        v->setTheme(theme_);
        v->setLineNumberFont(theme_->lineNumberFont());
        v->setTextWidth(theme_->textColumnWidth());
    }
}

void OrgEditor::setHighlighter(CodeHighlighter* highlighter) {
    highlighter_ = highlighter;
    codeRuns_.reset();
    restyleEverything();
}

// A block, drawer, keyword or heading line shows at its line's start: a
// star there, or a colon or "#+" as its first non-blank. Only the starts of
// the range's lines are read, so that a letter in a line of megabytes costs
// a few units.
bool OrgEditor::mayChangeBlocks(const ChunkedText& text, const LineIndex& lines, std::int64_t lo, std::int64_t hi) {
    const auto n = static_cast<std::int64_t>(text.size());
    lo = std::clamp<std::int64_t>(lo, 0, n);
    const std::int64_t last = lines.line(std::max(lo, std::min(hi, n - 1)));
    for (std::int64_t line = lines.line(lo); line <= last; ++line) {
        std::int64_t at = lines.start(line);
        const std::int64_t to = line < lines.count() ? lines.start(line + 1) - 1 : n;
        if (at < to && text.at(static_cast<std::size_t>(at)) == u'*') return true;
        while (at < to && (text.at(static_cast<std::size_t>(at)) == u' ' || text.at(static_cast<std::size_t>(at)) == u'\t'))
            ++at;
        if (at == to) continue;
        const char16_t first = text.at(static_cast<std::size_t>(at));
        if (first == u':') return true;
        if (first == u'#' && at + 1 < to && text.at(static_cast<std::size_t>(at + 1)) == u'+') return true;
    }
    return false;
}

void OrgEditor::settleBlocks() {
    blockCheck_.stop();
    if (!mode_.org) return;
    // Past `blockCheckOffThread` units the whole file's bands are worked out
    // on a worker: the walk visits every top-level part, whole, so a file of
    // hundreds of thousands of headings, or one heading over hundreds of
    // megabytes, would hold the window at every pause in the typing, just as
    // the next key comes.
    if (text_->length() < blockCheckOffThread) {
        adoptSettledBlocks(Presentation::shadedBlocks(document_.tree()));
        return;
    }
    // The tree is immutable: the worker reads it while keys go on. Its
    // answer is taken only while that tree is still the document's; an edit
    // meanwhile has moved the bands itself and asks again after it.
    auto made = std::make_shared<std::vector<TextRange>>();
    QPointer<OrgEditor> self(this);
    OrgTree tree = document_.tree();
    QThreadPool::globalInstance()->start([self, tree, made]() mutable {
        *made = Presentation::shadedBlocks(tree);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, tree = std::move(tree), made]() mutable {
                const bool current = self && self->mode_.org && self->document_.tree().green().sameNode(tree.green());
                if (!current) {
                    // A tree replaced since may be the last hold on a whole
                    // file's nodes: it is let go on a worker, not between keys.
                    QThreadPool::globalInstance()->start([old = std::move(tree)] {});
                    return;
                }
                self->adoptSettledBlocks(std::move(*made));
            },
            Qt::QueuedConnection);
    });
}

void OrgEditor::adoptSettledBlocks(std::vector<TextRange> blocks) {
    if (blocks == shaded_) return;
    shaded_ = std::move(blocks);
    shadedInOrder_.reset();
    for (auto* v : views_) v->relayoutAll();
}

} // namespace quivane
