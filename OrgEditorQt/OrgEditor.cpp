#include "OrgEditorQt/OrgEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include <QFontMetricsF>
#include <QTimer>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Text/FillCommands.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Keymap/WhenContext.h"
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

// The process's zone for a key's context. Asking the system reads the zone
// files again, a good part of a keystroke's work, and every key builds a
// context: the answer is kept for a second, and asked again at once when TZ
// names another zone.
CalendarContext systemZoneForKeys() {
    struct Kept {
        CalendarContext zone;
        std::string tz;
        bool tzSet = false;
        std::chrono::steady_clock::time_point asked;
    };
    thread_local std::optional<Kept> kept;
    const char* tz = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    if (!kept || now - kept->asked >= std::chrono::seconds(1) || kept->tzSet != (tz != nullptr) ||
        (tz && kept->tz != tz))
        kept = Kept{CalendarContext::systemZone(), tz ? tz : "", tz != nullptr, now};
    return kept->zone;
}

// Styling runs between events in chunks of whole lines: the first at once,
// the rest each small enough (by units and by lines) that a key pressed
// meanwhile waits well under a frame.
constexpr std::int64_t firstChunk = 30000;
constexpr std::int64_t laterChunk = 40000;
constexpr std::int64_t chunkLines = 2000;
// From this many units on, opening finds whole-document models in parallel.
constexpr std::int64_t parallelOpen = 1 << 18;

// The keymap every editor starts with, read from its preset once.
const Keymap& emacsKeymap() {
    static const Keymap keymap = KeymapPreset(KeymapPreset::emacs).keymap();
    return keymap;
}

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// An offset mapped through one edit of [start, oldEnd) into newLength units.
std::int64_t mapOffset(std::int64_t p, std::int64_t start, std::int64_t oldEnd, std::int64_t newLength) {
    std::int64_t newEnd = start + newLength;
    if (p < start) return p;
    if (p == start && oldEnd > start) return p;
    if (p >= oldEnd && p > start) return p + (newEnd - oldEnd);
    return newEnd;
}

// The indents of the lines of a range: each outline indent run, a list
// item's continuation lines hanging under its text. Read from the editor's
// text, which equals the tree's: asking a fresh tree for its text would
// build the whole document's text again after every keystroke.
std::vector<Presentation::LineIndent> lineIndents(const OrgTree& tree, std::u16string_view text, TextRange range) {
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
        for (auto line = Presentation::lineRange(text, clamped.start);;) {
            const auto own = clamp(line, run.range);
            std::u16string_view slice = text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length()));
            result.push_back({own, run.firstLine, run.wrapped + Presentation::hangingColumns(slice)});
            if (line.end >= clamped.end || line.empty()) break;
            line = {line.end, Presentation::lineEndFrom(text, line.end)};
        }
    }
    return result;
}

} // namespace

OrgEditor::Prepared OrgEditor::prepare(const DocumentState& document, const Mode& mode,
                                       const EditingOptions& options, std::optional<FirstView> firstView) {
    Prepared made;
    made.root = document.tree().green();
    made.mode = mode;
    made.options = options;
    const OrgTree& tree = document.tree();
    // The shaded blocks and the start-up display each walk the whole tree:
    // in a large file they are found on threads of their own while this one
    // builds the line index. The tree is immutable and shared safely.
    std::future<std::vector<TextRange>> shaded;
    std::future<std::pair<StartupDisplay, std::optional<Prepared::Folds>>> startup;
    // The start-up folds as installing them would keep them, and what they
    // hide; the display keeps only its words.
    const auto startupWithFolds = [&tree, &options] {
        std::pair<StartupDisplay, std::optional<Prepared::Folds>> result{
            Presentation::startupDisplay(tree, options), std::nullopt};
        StartupDisplay& display = result.first;
        if (display.folds == FoldState{}) return result;
        Prepared::Folds& made = result.second.emplace();
        made.folds = FoldOffsets(display.folds.folds);
        made.bodyFolds = FoldOffsets(display.folds.bodyFolds);
        std::vector<WrapperFolds::Entry> entries;
        entries.reserve(display.wrappers.size());
        for (const auto& w : display.wrappers) entries.emplace_back(w.start, w.hidden);
        made.wrappers.add(entries); // the first of a start wins
        made.folded = foldedStarts(made.folds, made.bodyFolds, made.wrappers);
        if (!made.folded.empty()) {
            std::vector<TextRange> wrapperRanges;
            wrapperRanges.reserve(made.wrappers.size());
            for (const auto& [start, range] : made.wrappers) wrapperRanges.push_back(range);
            made.hidden = Presentation::hiddenRangesWithWrapperRanges(
                tree, display.folds.folds, display.folds.bodyFolds, std::move(wrapperRanges));
        }
        display.folds = {};
        display.wrappers = {};
        return result;
    };
    const bool parallel = mode.org && static_cast<std::int64_t>(document.text().size()) >= parallelOpen;
    if (parallel) {
        shaded = std::async(std::launch::async, [&tree] { return Presentation::shadedBlocks(tree); });
        startup = std::async(std::launch::async, startupWithFolds);
    }
    made.lines.rebuild(document.text());
    made.attributes.reset(made.lines.count());
    if (mode.org) {
        made.shaded = shaded.valid() ? shaded.get() : Presentation::shadedBlocks(tree);
        auto [display, folds] = startup.valid() ? startup.get() : startupWithFolds();
        made.display = std::move(display);
        made.folds = std::move(folds);
        made.shrunk = ShrunkColumns::startup(tree);
    }
    if (firstView) {
        // The lines the start-up folds hide take no height, as the view
        // finds them from the hidden ranges the editor installs.
        std::vector<char> hidden;
        if (made.folds) {
            HiddenRanges ranges;
            ranges.setRanges(made.folds->hidden);
            ranges.coverLines(made.lines, 0, static_cast<std::size_t>(made.lines.count()),
                              static_cast<std::int64_t>(document.text().size()), hidden);
        }
        made.heights = ViewLayout::heightMap(made.lines, static_cast<std::int64_t>(document.text().size()), hidden,
                                             firstView->forLines(made.lines.count()));
    }
    return made;
}

OrgEditor::FirstView OrgEditor::firstView(const Mode& mode, const EditingOptions& options) {
    const OrgEditor probe(DocumentState(std::vector<std::uint8_t>{}, OrgSettings{}), std::nullopt, true, mode,
                          options);
    FirstView made;
    made.estimate = probe.textView()->layout().estimate();
    std::int64_t lines = 1; // the least with this many digits
    for (std::size_t digits = 1; digits < made.widths.size(); ++digits) {
        made.widths[digits] = probe.textView()->layoutWidth(lines);
        if (digits + 1 < made.widths.size()) lines *= 10;
    }
    return made;
}

ViewLayout::Estimate OrgEditor::FirstView::forLines(std::int64_t lines) const {
    std::size_t digits = 0;
    for (std::int64_t v = lines; v > 0; v /= 10) ++digits;
    ViewLayout::Estimate made = estimate;
    made.width = widths[std::clamp<std::size_t>(digits, 1, widths.size() - 1)];
    return made;
}

OrgEditor::OrgEditor(DocumentState document, bool editable, Mode mode, EditingOptions options,
                     CodeHighlighter* highlighter, QWidget* parent)
    : OrgEditor(std::move(document), std::nullopt, editable, std::move(mode), std::move(options), highlighter,
                parent) {}

OrgEditor::OrgEditor(DocumentState document, std::optional<Prepared> prepared, bool editable, Mode mode,
                     EditingOptions options, CodeHighlighter* highlighter, QWidget* parent)
    : document_(std::move(document)), theme_(std::make_shared<Theme>()), mode_(std::move(mode)),
      editable_(editable), options_(std::move(options)), dispatcher_(emacsKeymap()) {
    highlighter_ = highlighter;
    knownTags = [] { return std::vector<std::u16string>{}; };
    blockCheck_.setSingleShot(true);
    blockCheck_.setInterval(300);
    connect(&blockCheck_, &QTimer::timeout, this, [this] { settleBlocks(); });
    completionTimer_.setSingleShot(true);
    completionTimer_.setInterval(400);
    connect(&completionTimer_, &QTimer::timeout, this, [this] { autoComplete(); });
    spellTimer_.setSingleShot(true);
    spellTimer_.setInterval(250);
    connect(&spellTimer_, &QTimer::timeout, this, [this] { checkVisibleSpelling(); });
    if (!prepared || prepared->root.get() != document_.tree().green().get() || !(prepared->mode == mode_) ||
        !(prepared->options == options_))
        prepared = prepare(document_, mode_, options_);
    text_ = std::make_unique<EditorText>(document_, std::move(prepared->lines), std::move(prepared->attributes));
    // Its layout is made once, by the load below, when the folds are in.
    auto* first = new OrgTextView(*this, parent, false);
    active_ = first;
    configure(first);
    applyThemeToViews();
    std::optional<StartupDisplay> display;
    if (mode_.org) {
        shaded_ = std::move(prepared->shaded);
        shadedInOrder_.reset();
        // The start-up words decide how the first chunk is styled, so they
        // are read before it is: nothing needs restyling afterwards.
        display = std::move(prepared->display);
        indented_ = display->indented;
        hideStars_ = display->hideStars;
        showsImages_ = display->inlineImages;
        showsLatex_ = display->latexPreview;
        shrunk_ = std::move(prepared->shrunk);
    }
    // Folds of the current tree name only its headings: nothing to prune.
    // They are installed before the text is loaded into the view, whose
    // layout then finds the hidden lines in the same pass that estimates
    // every line's height, instead of a second pass over all of them.
    if (mode_.org && prepared->folds) {
        // As setFolds installs them, from the pieces already made.
        Prepared::Folds& folds = *prepared->folds;
        folds_ = std::move(folds.folds);
        bodyFolds_ = std::move(folds.bodyFolds);
        wrapperHidden_ = std::move(folds.wrappers);
        folded_.setStarts(std::move(folds.folded));
        hidden_.setRanges(std::move(folds.hidden));
        redisplayViews();
        caretsOutOfHiddenText();
    }
    // The text's line index and attributes are new already, and perhaps the
    // first view's heights.
    load(true, std::move(prepared->heights));
    first->setCaret(0);
    if (display && display->truncated) setTruncatesLines(true);
    setSpellChecking(options_.spellCheck);
}

OrgEditor::~OrgEditor() {
    closeCompletion();
    // No view outlives its editor: they hold a reference to it.
    auto views = views_;
    views_.clear();
    active_ = nullptr;
    for (auto* v : views) {
        QObject::disconnect(v, nullptr, this, nullptr);
        delete v;
    }
}

void OrgEditor::configure(OrgTextView* view) {
    views_.push_back(view);
    view->setEditable(editable_ && !locked_);
    QPointer<OrgEditor> self(this);
    view->keyHandler = [self, view](const KeyChord& chord) {
        if (!self) return false;
        self->viewActivated(view);
        return self->handleKey(chord);
    };
    view->onMouseDown = [self] {
        if (!self) return;
        self->markActive_ = false;
        if (self->modal_) {
            self->vim_.reset();
            self->visualCaret_.reset();
            self->updateCursor();
        }
    };
    view->onClick = [self, view](std::int64_t offset) {
        if (!self) return false;
        self->viewActivated(view);
        return self->click(offset);
    };
    // Control-click follows the link or timestamp under the pointer.
    view->onCommandClick = [self, view](std::int64_t offset) {
        if (!self || !self->mode_.org) return false;
        const std::u16string& text = self->text();
        offset = std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size()));
        if (!Links::linkAt(offset, text, self->document_.tree()) && !Links::timestampDays(offset, text)) return false;
        self->viewActivated(view);
        self->previousSelection_ = offset;
        view->setCaret(offset);
        self->run(u"org.link.open");
        return true;
    };
    // Only an Org document takes media; a plain one pastes as text.
    view->onFiles = [self, view](const std::vector<std::u16string>& files) {
        if (!self || !self->mode_.org || !self->onFiles) return false;
        self->viewActivated(view);
        return self->onFiles(files);
    };
    view->onImage = [self, view](const QByteArray& bytes, const std::u16string& extension) {
        if (!self || !self->mode_.org || !self->onImage) return false;
        self->viewActivated(view);
        return self->onImage(bytes, extension);
    };
    view->onScroll = [self] {
        if (self && self->spellChecking_) self->spellTimer_.start();
    };
    view->onFocusChange = [self, view] {
        if (self) self->focusChanged(view);
    };
    connect(view, &QObject::destroyed, this, [this, view] {
        views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
        if (active_ == view) active_ = views_.empty() ? nullptr : views_.front();
    });
    view->setShowsLineNumbers(showLineNumbers_);
    view->setLineNumbersType(lineNumbersType_);
    view->setLineNumberFont(theme_->lineNumberFont());
}

OrgTextView* OrgEditor::addView(QWidget* parent) {
    auto* view = new OrgTextView(*this, parent);
    configure(view);
    if (active_) view->setBlockCursor(active_->blockCursor());
    view->updateGutter();
    return view;
}

void OrgEditor::removeView(OrgTextView* view) {
    auto found = std::find(views_.begin(), views_.end(), view);
    if (found == views_.end() || found == views_.begin()) return;
    views_.erase(found);
    QObject::disconnect(view, nullptr, this, nullptr);
    if (active_ == view) active_ = views_.front();
}

TextRange OrgEditor::selection() const { return active_ ? active_->selectedRange() : TextRange{}; }

void OrgEditor::setSelection(TextRange range) {
    if (active_) active_->setSelection(range.start, range.end);
}

void OrgEditor::viewActivated(OrgTextView* view) {
    if (view == active_ || std::find(views_.begin(), views_.end(), view) == views_.end()) return;
    // Typing in another pane is a change of its own, never the tail of the
    // run typed in the pane before.
    startUndoStep();
    active_ = view;
}

void OrgEditor::startUndoStep() {
    undoManager().breakCoalescing();
    // An insert session of the modal layer goes on in a step of its own.
    if (changeGroupOpen_) {
        undoManager().endGroup();
        undoManager().beginGroup();
    }
}

void OrgEditor::focusChanged(OrgTextView* view) {
    if (view->hasFocus()) {
        // Coming back to a pane, even the same one, begins new typing.
        startUndoStep();
        if (active_ != view) {
            active_ = view;
            selectionChanged(view);
        }
        if (onFocus) onFocus(view);
    }
}

void OrgEditor::messageUser(const std::u16string& message) {
    if (onMessage) onMessage(message);
}

void OrgEditor::selectionChanged(OrgTextView* view) {
    if (loading_ || view != active_) return;
    TextRange sel = view->selectedRange();
    if (completionPopup_ && sel.start != completionPopup_->completion.range.end) refreshCompletion();
    if (onSelectionChange) onSelectionChange(sel);
    revealCaretLine();
    view->redrawGutter();
    // A caret that lands in hidden text moves out of it, in the direction it was going.
    if (sel.empty()) {
        if (auto h = hidden_.containing(sel.start)) {
            std::int64_t target = sel.start < previousSelection_ ? std::max<std::int64_t>(h->start - 1, 0) : h->end;
            previousSelection_ = target;
            view->setCaret(target);
            return;
        }
    }
    previousSelection_ = sel.start;
}

// ---- Loading and styling ----

void OrgEditor::load(bool fresh, std::optional<ViewLayout::HeightMap> heights) {
    if (mode_.org && !fresh) {
        shaded_ = Presentation::shadedBlocks(document_.tree());
        shadedInOrder_.reset();
    }
    loading_ = true;
    if (!fresh) text_->reload();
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
    styleNextChunk(firstChunk);
    scheduleStyling();
}

TextRange OrgEditor::afterTextReplaced(std::shared_ptr<const std::u16string> before, TextRange selection) {
    // The caret, the selection and the folds follow the lines an outside
    // change moved, so that typing goes on where it was in the text around it.
    const std::vector<TextEdit> edits = lineEdits(*before, document_.text());
    before.reset();
    load();
    // Folds, wrappers and regions that no longer fit the new text drop out.
    narrowed_.reset();
    highlights_.clear();
    hidden_.setRanges({});
    folded_.setStarts({});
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
    if (end != n) end = lineRange(text_->text(), end, end).end;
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
    QTimer::singleShot(0, this, [self] {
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
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& r : done)
                if (r.start <= page.start && page.start < r.end) {
                    page.start = r.end;
                    moved = true;
                }
        }
        if (page.empty()) continue;
        // A page of very long lines, or of folded sections whose hidden
        // text lies between its lines, is styled a chunk's worth at a time.
        if (page.length() > laterChunk)
            page.end = std::min(page.end, lineRange(text_->text(), page.start + laterChunk, page.start + laterChunk).end);
        restyle(page.start, page.end);
        done.push_back(page);
        return true;
    }
    return false;
}

void OrgEditor::finishStyling() {
    while (styledUpTo_ < text_->length()) styleNextChunk(laterChunk);
}

void OrgEditor::restyleEverything() {
    styledUpTo_ = 0;
    styledAhead_.second.clear();
    if (active_) {
        std::int64_t caret = std::min(active_->caret(), text_->length());
        revealedLine_ = lineRange(text_->text(), caret, caret);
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
    const std::u16string& text = text_->text();
    TextRange range{start, end};
    std::int64_t first = lines.line(start), last = lines.line(end - 1);
    // A paragraph's other lines usually come out as they were when one of
    // its lines is edited.
    std::vector<AttributeStore::LineLook> before;
    constexpr std::int64_t mostCompared = 4000;
    if (keepUnchangedLines_ && last - first < mostCompared)
        for (std::int64_t l = first; l <= last; ++l) before.push_back(store.look(l));
    // A stretch of a huge line is styled on its own and put back once,
    // whichever way the styling ends: the runs are read only when closed.
    store.openWindow(lines, n, start, end);
    struct CloseWindow {
        AttributeStore& store;
        ~CloseWindow() { store.closeWindow(); }
    } closeWindow{store};
    store.set(lines, n, start, end, store.intern(theme_->base()));
    store.setParagraph(lines, start, end, 0);
    if (mode_.org) {
        styleOrg(range);
        applyShrunk(range);
        std::int64_t caret = active_ ? std::min(active_->caret(), n) : 0;
        TextRange revealed = lineRange(text, caret, caret);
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
        for (auto* v : views_) v->invalidateLines(first, last);
    } else {
        for (std::int64_t l = first; l <= last;) {
            if (store.look(l) == before[static_cast<std::size_t>(l - first)]) {
                ++l;
                continue;
            }
            std::int64_t to = l;
            while (to < last && !(store.look(to + 1) == before[static_cast<std::size_t>(to + 1 - first)])) ++to;
            for (auto* v : views_) v->invalidateLines(l, to);
            l = to + 1;
        }
    }
    (void)text;
}

void OrgEditor::styleOrg(TextRange range) {
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const std::u16string& text = text_->text();
    auto n = static_cast<std::int64_t>(text.size());
    const OrgTree& tree = document_.tree();
    if (indented_) {
        for (const auto& li : lineIndents(tree, text, range)) {
            auto style = store.internParagraph(
                theme_->paragraphStyle(static_cast<int>(li.firstLine), static_cast<int>(li.wrapped)));
            store.setParagraph(lines, li.range.start, li.range.end, style);
        }
    }
    std::int64_t caret = active_ ? std::min(active_->caret(), n) : 0;
    TextRange caretLine = lineRange(text, caret, caret);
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
            theme_->apply(run.role, store, lines, text, clipped);
        if (Presentation::excludesScripts(run.role)) exclusions.push_back(run.range);
    }
    if (theme_->separateBody()) {
        for (const auto& p : Presentation::fixedPitchPrefixes(text, range)) {
            TextRange clipped{std::max(p.start, range.start), std::min(p.end, range.end)};
            if (clipped.empty()) continue;
            store.modify(lines, n, clipped.start, clipped.end, [](TextAttributes& a) { a.font = FontRole::fixedPitch; });
        }
    }
    if (!showMarkup_ && options_.prettyEntities) prettify(range, caretLine, exclusions);
}

void OrgEditor::prettify(TextRange range, TextRange revealed, const std::vector<TextRange>& exclusions) {
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const std::u16string& text = text_->text();
    auto n = static_cast<std::int64_t>(text.size());
    auto inBlock = [this](std::int64_t offset) { return inShadedBlock(offset); };
    auto runs = Presentation::prettyRuns(text, range, revealed.start, inBlock, exclusions,
                                         options_.subSuperscriptsNeedBraces);
    if (runs.empty()) return;
    auto hiddenId = store.intern(Theme::hidden());
    const double ps = theme_->font().pixelSize();
    bool sameFonts = !theme_->separateBody();
    for (const auto& pr : runs) {
        if (const auto* script = std::get_if<PrettyEntities::ScriptRun>(&pr.run)) {
            for (const auto& m : script->markers)
                store.set(lines, n, pr.lineStart + m.start, pr.lineStart + m.end, hiddenId);
            bool up = script->superscript;
            store.modify(lines, n, pr.lineStart + script->body.start, pr.lineStart + script->body.end,
                         [&](TextAttributes& a) {
                             a.font = sameFonts ? FontRole::systemMono : FontRole::body;
                             a.pixelSize = static_cast<float>(0.7 * ps);
                             a.baselineOffset = static_cast<float>((up ? 0.3 : -0.3) * ps);
                         });
        } else if (const auto* entity = std::get_if<PrettyEntities::EntityRun>(&pr.run)) {
            std::int64_t s = pr.lineStart + entity->range.start, e = pr.lineStart + entity->range.end;
            if (e <= s) continue;
            if (e - s > 1) store.set(lines, n, s, e - 1, hiddenId);
            std::u16string display = entity->display;
            store.modify(lines, n, e - 1, e, [&](TextAttributes& a) {
                a.foreground = ColorRef::clear();
                a.entityDisplay = display;
            });
        }
    }
}

void OrgEditor::revealCaretLine() {
    if ((showMarkup_ && !showsImages_ && !showsLatex_) || !mode_.org || !active_) return;
    std::int64_t caret = std::min(active_->caret(), text_->length());
    TextRange line = lineRange(text_->text(), caret, caret);
    // The same line, though typing in it moved its end: what an edit changes
    // is styled with the caret's line revealed already, and the rest of the
    // line was, so a huge line is not styled whole again on the next move.
    if (revealedLine_ && revealedLine_->start == line.start) {
        revealedLine_ = line;
        return;
    }
    std::optional<TextRange> previous;
    if (revealedLine_ && revealedLine_->start <= text_->length())
        previous = lineRange(text_->text(), revealedLine_->start, revealedLine_->start);
    revealedLine_ = line;
    for (auto r : {previous, std::optional<TextRange>(line)}) {
        if (!r || r->start >= styledUpTo_) continue;
        // A formula of several lines shows or hides as one.
        if (showsLatex_)
            for (const auto& f : LatexPreview::fragments(document_.tree(), *r))
                if (f.environment) *r = {std::min(r->start, f.range.start), std::max(r->end, f.range.end)};
        restyle(r->start, r->end);
    }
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

bool OrgEditor::mayChangeBlocks(std::u16string_view text, std::int64_t lo, std::int64_t hi) {
    auto n = static_cast<std::int64_t>(text.size());
    TextRange r = lineRange(text, std::min(n, std::max<std::int64_t>(lo, 0)), std::min(n, hi + 1));
    std::u16string_view lines = text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length()));
    if (lines.find(u"#+") != std::u16string_view::npos) return true;
    // A line whose first non-blank is ":" (a drawer or fixed-width line), or one starting with "*".
    bool lineStart = true;
    bool blanks = true;
    for (char16_t c : lines) {
        if (lineStart && c == u'*') return true;
        if (blanks && c == u':') return true;
        if (c == u'\n') {
            lineStart = true;
            blanks = true;
            continue;
        }
        lineStart = false;
        if (c != u' ' && c != u'\t') blanks = false;
    }
    return false;
}

void OrgEditor::settleBlocks() {
    blockCheck_.stop();
    if (!mode_.org) return;
    auto blocks = Presentation::shadedBlocks(document_.tree());
    if (blocks == shaded_) return;
    shaded_ = std::move(blocks);
    shadedInOrder_.reset();
    for (auto* v : views_) v->relayoutAll();
}

// ---- The storage edit ----

bool OrgEditor::withinHeadingTitle(std::u16string_view text, std::int64_t start, std::int64_t end,
                                   std::u16string_view inserted) {
    auto n = static_cast<std::int64_t>(text.size());
    if (start < 0 || end > n || start > end) return false;
    auto breaks = [](std::u16string_view s) { return s.find(u'\n') != std::u16string_view::npos || hasOddLineBreaks(s); };
    if (breaks(inserted) || breaks(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))))
        return false;
    std::int64_t ls = lineRange(text, start, start).start;
    std::int64_t stars = 0;
    while (ls + stars < n && text[static_cast<std::size_t>(ls + stars)] == u'*') ++stars;
    if (stars == 0 || ls + stars >= n) return false;
    char16_t after = text[static_cast<std::size_t>(ls + stars)];
    // The stars and their blank stay as they are, so the line stays a heading of its level.
    return (after == u' ' || after == u'\t') && start > ls + stars;
}

bool OrgEditor::headingLineNear(std::int64_t lower, std::int64_t upper, std::u16string_view text) {
    auto n = static_cast<std::int64_t>(text.size());
    TextRange r = lineRange(text, std::clamp<std::int64_t>(lower, 0, n), std::min(n, upper + 1));
    std::u16string_view lines = text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length()));
    std::size_t at = 0;
    while (true) {
        std::size_t nl = lines.find(u'\n', at);
        std::u16string_view piece = lines.substr(at, nl == std::u16string_view::npos ? std::u16string_view::npos : nl - at);
        std::size_t stars = 0;
        while (stars < piece.size() && piece[stars] == u'*') ++stars;
        if (stars > 0 && (stars == piece.size() || piece[stars] == u' ' || piece[stars] == u'\t' || piece[stars] == u'\r'))
            return true;
        if (nl == std::u16string_view::npos) return false;
        at = nl + 1;
    }
}

TextRange OrgEditor::affectedRange(const OrgTree& tree, std::u16string_view text, std::int64_t lower,
                                   std::int64_t upper, bool touchedHeadings) {
    auto both = affectedRanges(tree, text, lower, upper);
    return touchedHeadings ? both.second : both.first;
}

std::pair<TextRange, TextRange> OrgEditor::affectedRanges(const OrgTree& tree, std::u16string_view text,
                                                          std::int64_t lower, std::int64_t upper) {
    auto n = static_cast<std::int64_t>(text.size());
    TextRange lr = lineRange(text, std::clamp<std::int64_t>(lower, 0, n), std::clamp<std::int64_t>(upper + 1, 0, n));
    std::int64_t ls = lr.start, le = lr.end;
    TextRange window{std::max<std::int64_t>(0, ls - 1), std::min(le + 1, n)};
    SyntaxNode node = tree.root();
    while (true) {
        auto child = node.childContaining(ls);
        if (!child || (child->kind() != SyntaxKind::zerothSection && child->kind() != SyntaxKind::section) ||
            child->range().end < le)
            break;
        node = *child;
    }
    std::vector<TextRange> collected;
    std::vector<SyntaxNode> work{node};
    auto collect = [&](const SyntaxNode& parent, auto& self) -> void {
        for (const auto& c : parent.childrenOverlapping(window)) {
            TextRange r = c.range();
            if (r.empty() || window.empty() || !(r.start < window.end && window.start < r.end)) continue;
            if (c.kind() == SyntaxKind::plainList || c.kind() == SyntaxKind::item || c.kind() == SyntaxKind::table) {
                std::size_t before = collected.size();
                self(c, self);
                if (collected.size() == before) collected.push_back(r);
            } else {
                collected.push_back(r);
            }
        }
    };
    collect(node, collect);
    std::int64_t lo = ls, hi = le;
    for (const auto& r : collected) {
        lo = std::min(lo, r.start);
        hi = std::max(hi, r.end);
    }
    auto heading = node.firstChild(SyntaxKind::heading);
    bool ownHeading = heading && !heading->range().empty() && heading->range().start < le && ls < heading->range().end &&
                      ls < le;
    // An edit on its section's own heading line, or one that touched heading
    // lines, reaches the whole heading and body before any sub-section.
    TextRange plain{lo, std::min(hi, n)};
    lo = std::min(lo, node.range().start);
    auto sub = node.firstChild(SyntaxKind::section);
    hi = std::max(hi, sub ? sub->range().start : node.range().end);
    TextRange whole{lo, std::min(hi, n)};
    return {ownHeading ? whole : plain, whole};
}

std::u16string OrgEditor::readOnlyMessage() const {
    if (!document_.isEditable())
        return (fileName_.empty() ? u"This file" : fileName_) + u" is not UTF-8, so it is shown read-only.";
    if (locked_) return *locked_;
    return u"This file is read-only.";
}

void OrgEditor::setLocked(std::optional<std::u16string> reason) {
    if (locked_ == reason) return;
    locked_ = std::move(reason);
    for (auto* v : views_)
        v->setEditable(editable_ && !locked_);
}

bool OrgEditor::replaceText(std::int64_t start, std::int64_t end, const std::u16string& text, bool typing) {
    if (!isEditable()) {
        messageUser(readOnlyMessage());
        return false;
    }
    std::int64_t n = text_->length();
    start = std::clamp<std::int64_t>(start, 0, n);
    end = std::clamp<std::int64_t>(end, start, n);
    markActive_ = false;
    auto began = std::chrono::steady_clock::now();
    // The views repaint what the edit changed once it has made every change.
    struct Repaint {
        std::vector<QPointer<OrgTextView>> views;
        void end() {
            for (auto& v : views)
                if (v) v->endEdit();
            views.clear();
        }
        ~Repaint() { end(); }
    } repaint;
    for (auto* v : views_) {
        v->beginEdit();
        repaint.views.emplace_back(v);
    }

    // What the old text says, worked out before it is gone.
    const std::u16string& oldText = text_->text();
    bool touchedOld = headingLineNear(start, end, oldText);
    OrgTree oldTree = document_.tree();
    std::int64_t firstLine = text_->lines().line(start);
    std::int64_t oldLines = text_->lines().line(end) - firstLine + 1;
    std::int64_t oldCount = text_->lines().count();
    std::int64_t newLength = static_cast<std::int64_t>(text.size());
    bool blocksMayChange = mode_.org && mayChangeBlocks(oldText, start, end);
    bool oddBreaks = hasOddLineBreaks(std::u16string_view(oldText).substr(static_cast<std::size_t>(start),
                                                                          static_cast<std::size_t>(end - start))) ||
                     hasOddLineBreaks(text);
    bool foldEdgesKept = foldEdgesUntouched(start, end);
    // Typing in a heading's title keeps every heading, block and drawer.
    bool inTitle = mode_.org && !oddBreaks && withinHeadingTitle(oldText, start, end, text);
    // Both answers come from one descent of the old tree.
    auto [oldUntouched, oldTouched] = affectedRanges(oldTree, oldText, start, end);
    try {
        text_->replace(start, end, text, typing && !commandEditing_);
    } catch (const DocumentState::EditError& e) {
        if (e.kind() == DocumentState::EditError::Kind::readOnly)
            messageUser(readOnlyMessage());
        else messageUser(utf8ToUtf16(e.what()));
        return false;
    }
    std::int64_t newEnd = start + newLength;
    const std::u16string& newText = text_->text();
    bool touched = touchedOld || headingLineNear(start, newEnd, newText);

    // The styling frontier keeps marking styled text.
    if (styledUpTo_ < end) {
        if (start < styledUpTo_) styledUpTo_ = lineRange(newText, start, start).start;
    } else {
        styledUpTo_ += newLength - (end - start);
    }

    TextRange newAffected = affectedRange(document_.tree(), newText, start, newEnd, touched);
    TextRange old = touched ? oldTouched : oldUntouched;
    std::int64_t lower = std::min(old.start, newAffected.start);
    std::int64_t oldUpper = old.end >= end ? old.end + (newLength - (end - start)) : newEnd;
    std::int64_t upper = std::max(newAffected.end, oldUpper);

    bool blocksChange = mode_.org && !inTitle && (blocksMayChange || mayChangeBlocks(newText, start, newEnd));
    if (mode_.org) {
        for (auto& r : shaded_)
            r = {mapOffset(r.start, start, end, newLength), mapOffset(r.end, start, end, newLength)};
        if (blocksChange) {
            std::vector<TextRange> shaded = Presentation::shadedBlocks(document_.tree());
            // Bands that begin or end elsewhere change lines the edit did not touch.
            if (shaded != shaded_)
                for (auto* v : views_) v->repaintAll();
            shaded_ = std::move(shaded);
        }
        shadedInOrder_.reset();
        blockCheck_.start();
    }
    // Hidden ranges move with the text before the views place the new lines.
    TextEdit edit{{start, end}, text};
    bool folding = !hidden_.empty();
    if (folding) {
        // In place: a large file holds thousands of them.
        hidden_.map(edit);
        folded_.map(edit);
    }
    std::vector<TextRange> oldHighlights = std::move(highlights_);
    highlights_.clear();

    std::int64_t newLines = text_->lines().line(newEnd) - firstLine + 1;
    for (auto* v : views_) v->textReplaced(start, end, newEnd, firstLine, oldLines, newLines);
    if (folding || narrowed_ || sparseHidden_ || !wrapperHidden_.empty()) {
        // An edit that makes or unmakes no heading, drawer or block line and
        // meets no edge of a fold leaves every fold where it was mapped to:
        // nothing of the whole document needs looking at again.
        bool local = mode_.org && (inTitle || (!touched && !blocksChange && !oddBreaks)) && foldEdgesKept &&
                     !narrowed_ && !sparseHidden_;
        // The whole lines the edit left, as the parser splits lines.
        const std::size_t before = start > 0 ? newText.rfind(u'\n', static_cast<std::size_t>(start - 1)) : std::u16string::npos;
        const std::size_t after = newText.find(u'\n', static_cast<std::size_t>(newEnd));
        TextRange changedLines{before == std::u16string::npos ? 0 : static_cast<std::int64_t>(before) + 1,
                               after == std::u16string::npos ? text_->length() : static_cast<std::int64_t>(after) + 1};
        foldStateFollowsEdit(edit, {lower, std::max(upper, newEnd)}, local, changedLines);
        if (!local) {
            // Narrowing and sparse trees hide by other rules than the parts'.
            if (mode_.org && !narrowed_ && !sparseHidden_) updateHiddenAround(changedLines);
            else updateHiddenAndLayout();
        }
    }
    // Typed text stays in sight with the caret after it: a line break typed
    // at the end of a folded heading's title starts a line that the fold
    // would take in, so the fold opens.
    if (typing && folding && hidden_.containing(newEnd)) unfold(newEnd);
    for (auto& h : oldHighlights) h = {ViewState::mapOffset(h.start, {edit}), ViewState::mapOffset(h.end, {edit})};
    keepUnchangedLines_ = true;
    restyleHighlightLines(oldHighlights);
    // A paragraph of megabytes (a pasted file, one huge line) is styled again
    // only around the edit: styles are clipped to the range styled, and the
    // text farther away keeps its styles, moved with it.
    constexpr std::int64_t restyleReach = std::int64_t{1} << 15;
    std::int64_t from = lower, to = std::min(upper, text_->length());
    if (to - from > 8 * restyleReach) {
        from = std::max(from, start - restyleReach);
        to = std::min(to, newEnd + restyleReach);
    }
    restyle(from, to);
    keepUnchangedLines_ = false;
    if (mode_.org) followShrunk(edit);

    mapVimPositions(edit);
    for (auto& r : spellMarks_) r = {ViewState::mapOffset(r.start, {edit}), ViewState::mapOffset(r.end, {edit})};
    if (onEditTiming) onEditTiming(std::chrono::steady_clock::now() - began);
    bool countChanged = text_->lines().count() != oldCount;
    for (auto* v : views_) {
        if (countChanged) v->updateGutter();
        v->redrawGutter();
    }
    repaint.end();
    if (spellChecking_) spellTimer_.start();
    // The views moved their carets with the text without a selection change
    // of their own: whoever follows the caret hears of it here.
    if (onSelectionChange && active_ && !loading_) onSelectionChange(active_->selectedRange());
    if (onChange) onChange();
    textTyped();
    return true;
}

bool OrgEditor::undo() {
    if (!isEditable()) {
        messageUser(readOnlyMessage());
        return false;
    }
    std::int64_t caret = -1;
    undoneFrom_ = -1;
    bool done = text_->undoManager().undo([&](std::int64_t s, std::int64_t e, const std::u16string& t) {
        if (!replaceText(s, e, t, false)) return false;
        caret = s + static_cast<std::int64_t>(t.size());
        undoneFrom_ = undoneFrom_ < 0 ? s : std::min(undoneFrom_, s);
        return true;
    });
    if (done && active_ && caret >= 0) active_->setCaret(caret);
    return done;
}

bool OrgEditor::redo() {
    if (!isEditable()) return false;
    std::int64_t caret = -1;
    undoneFrom_ = -1;
    bool done = text_->undoManager().redo([&](std::int64_t s, std::int64_t e, const std::u16string& t) {
        if (!replaceText(s, e, t, false)) return false;
        caret = s + static_cast<std::int64_t>(t.size());
        undoneFrom_ = undoneFrom_ < 0 ? s : std::min(undoneFrom_, s);
        return true;
    });
    if (done && active_ && caret >= 0) active_->setCaret(caret);
    return done;
}

// ---- Shading and folds as the layout reads them ----

void OrgEditor::setShadedBlocks(std::vector<TextRange> ranges) {
    shaded_ = std::move(ranges);
    shadedInOrder_.reset();
    for (auto* v : views_) v->relayoutAll();
}

bool OrgEditor::inShadedBlock(std::int64_t offset) const {
    if (!shadedInOrder_) {
        bool inOrder = true;
        for (std::size_t i = 0; i < shaded_.size() && inOrder; ++i)
            inOrder = shaded_[i].start <= shaded_[i].end && (i == 0 || shaded_[i - 1].end <= shaded_[i].start);
        shadedInOrder_ = inOrder;
    }
    if (!*shadedInOrder_)
        return std::any_of(shaded_.begin(), shaded_.end(), [&](const TextRange& r) { return r.contains(offset); });
    // Blocks apart and ascending: only the last one starting at or before the offset can hold it.
    auto after = std::upper_bound(shaded_.begin(), shaded_.end(), offset,
                                  [](std::int64_t o, const TextRange& r) { return o < r.start; });
    return after != shaded_.begin() && std::prev(after)->contains(offset);
}


// ---- Settings ----

void OrgEditor::setKeymap(Keymap keymap) {
    dispatcher_.keymap = std::move(keymap);
    dispatcher_.reset();
}

void OrgEditor::setOptions(EditingOptions options) {
    bool changed = options.hideEmphasisMarkers != options_.hideEmphasisMarkers;
    options_ = std::move(options);
    if (changed && !showMarkup_) restyleEverything();
}

void OrgEditor::setShowMarkup(bool show) {
    if (show == showMarkup_) return;
    showMarkup_ = show;
    restyleEverything();
}

void OrgEditor::setLineNumbersType(LineNumbersType type) {
    lineNumbersType_ = type;
    for (auto* v : views_) v->setLineNumbersType(type);
}

void OrgEditor::setShowLineNumbers(bool show) {
    showLineNumbers_ = show;
    for (auto* v : views_) v->setShowsLineNumbers(show);
}

// ---- Commands ----

EditContext OrgEditor::context(Instant now, std::map<std::u16string, std::u16string> answers) const {
    TextRange sel = selection();
    std::optional<std::u16string> last;
    if (lastCommand_ && lastCommand_->second == document_.revision()) last = lastCommand_->first;
    return EditContext(document_.revision(), document_.sharedText(), document_.tree(), {sel}, now,
                       systemZoneForKeys(), std::move(answers), hidden_.ranges(), options_, knownTags, last);
}

void OrgEditor::run(const std::u16string& id) {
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
            messageUser(u"This isn't available here.");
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

CommandStep OrgEditor::perform(const OrgCommand& command, Instant now, std::map<std::u16string, std::u16string> answers) {
    QPointer<OrgEditor> self(this);
    CommandStep step = runStoppable(command, context(now, answers));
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
        onPrompt(*prompt, [self, held, key, now, answers](std::optional<std::u16string> answer) {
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
    // Pair characters, DEL and RET go through the electric pairs first; each
    // key that pairs is one undo step of its own.
    if (options_.electricPair && chord.modifiers.isEmpty() && active_ && !active_->hasMarkedText() &&
        active_->isEditable()) {
        const auto& pairs = ElectricPairKey::characters();
        if (chord.key == u"DEL" || chord.key == u"RET" ||
            std::find(pairs.begin(), pairs.end(), chord.key) != pairs.end()) {
            const ElectricPairKey key(chord.key);
            const Instant now = currentInstant();
            if (key.applies(context(now))) {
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
    if (isearch_ && isearchKey(chord)) return true;
    if (auto taken = completionKey(chord)) return *taken;
    if (modal_) return handleModal(chord);
    auto outcome = dispatcher_.feed(chord);
    if (auto* pending = std::get_if<KeyDispatcher::Pending>(&outcome)) {
        EditContext ctx = context(currentInstant());
        EditContextKeyGate gate(ctx, [this](const std::u16string& id, const EditContext& c) { return applies(id, c); });
        std::vector<std::pair<std::u16string, std::u16string>> hints;
        for (const auto& c : dispatcher_.keymap.continuations(pending->keys, std::nullopt,
                                                              [&](const KeyBinding& b) { return gate.runs(b); })) {
            std::u16string title = u"+prefix";
            if (c.command) {
                const EditorCommand* entry = EditorCommands::command(*c.command);
                title = entry ? entry->localizedTitle() : *c.command;
            }
            hints.emplace_back(c.key.description(), title);
        }
        if (onKeysPending) onKeysPending(KeySequence::format(pending->keys), hints);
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

bool OrgEditor::wantsChord(const KeyChord& chord) const {
    if (!dispatcher_.pending().empty() || isearch_ || completionPopup_) return true;
    if (modal_ && !chord.modifiers.contains(KeyModifiers::command)) return true;
    if (chord.modifiers.contains(KeyModifiers::command)) return true;
    std::vector<KeyChord> keys{chord};
    return dispatcher_.keymap.isPrefix(keys, dispatcher_.mode) || !dispatcher_.keymap.candidates(keys, dispatcher_.mode).empty();
}

} // namespace quivane
