#include "OrgEditorQt/OrgEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include <QEvent>
#include <QFontMetricsF>
#include <QTimer>

#include "OrgCore/Commands/Editing/ElectricPair.h"
#include "OrgCore/Commands/Links/OpenLink.h"
#include "OrgCore/Commands/Text/FillCommands.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Keymap/WhenContext.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineDiff.h"
#include "OrgCore/Syntax/SectionChange.h"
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

// Puts a new view's page where another view's stands: the line at its top
// at the new one's top, the caret on the page. Each size the new view
// passes through on its way into its pane or window lays the text out anew,
// so the page is put again at each, until the person acts in the view or a
// moment after it is first drawn.
class StartPage final : public QObject {
public:
    StartPage(OrgTextView* view, std::int64_t top) : QObject(view), view_(view), top_(top) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            // After the view has taken its new size (a filter hears of it
            // first). Its page is its viewport, which a scroll bar coming or
            // going resizes alone.
            if (!placing_) {
                placing_ = true;
                QTimer::singleShot(0, this, &StartPage::place);
            }
            break;
        case QEvent::Paint:
            if (!ending_) {
                ending_ = true;
                QTimer::singleShot(500, this, &StartPage::end);
            }
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel: end(); break;
        default: break;
        }
        return false;
    }

    void place() {
        placing_ = false;
        view_->setScrollTop(view_->scrollTop() + view_->caretRect(top_).top());
        view_->scrollToCaret();
    }

    void end() {
        view_->removeEventFilter(this);
        view_->viewport()->removeEventFilter(this);
        deleteLater();
    }

private:
    OrgTextView* view_;
    std::int64_t top_;
    bool ending_ = false;
    bool placing_ = false;
};

void startLike(OrgTextView* view, OrgTextView& from) {
    view->setSelection(from.anchor(), from.caret());
    new StartPage(view, from.offsetAt(QPoint(0, 0)));
}


// From this many units on, opening finds whole-document models in parallel.
constexpr std::int64_t parallelOpen = 1 << 18;

// The keymap every editor starts with, read from its preset once.
const Keymap& emacsKeymap() {
    static const Keymap keymap = KeymapPreset(KeymapPreset::emacs).keymap();
    return keymap;
}

// An offset mapped through one edit of [start, oldEnd) into newLength units.
std::int64_t mapOffset(std::int64_t p, std::int64_t start, std::int64_t oldEnd, std::int64_t newLength) {
    std::int64_t newEnd = start + newLength;
    if (p < start) return p;
    if (p == start && oldEnd > start) return p;
    if (p >= oldEnd && p > start) return p + (newEnd - oldEnd);
    return newEnd;
}

// The views an edit began, told to end it once, however the edit ends.
struct EditRepaint {
    std::vector<QPointer<OrgTextView>> views;
    void end() {
        for (auto& v : views)
            if (v) v->endEdit();
        views.clear();
    }
    ~EditRepaint() { end(); }
};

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
    const bool parallel = mode.org && static_cast<std::int64_t>(document.size()) >= parallelOpen;
    if (parallel) {
        shaded = std::async(std::launch::async, [&tree] { return Presentation::shadedBlocks(tree); });
        startup = std::async(std::launch::async, startupWithFolds);
    }
    made.lines.rebuild(document.content());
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
                              static_cast<std::int64_t>(document.size()), hidden);
        }
        made.heights = ViewLayout::heightMap(made.lines, static_cast<std::int64_t>(document.size()), hidden,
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
    keptTextTimer_.setSingleShot(true);
    keptTextTimer_.setInterval(3000);
    connect(&keptTextTimer_, &QTimer::timeout, this, [this] { keptText_.reset(); });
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
        foldedUnion_ = FoldedUnion::united; // made from the same three
        hidden_.setRanges(std::move(folds.hidden));
        redisplayViews();
        caretsOutOfHiddenText();
    }
    // The text's line index and attributes are new already, and perhaps the
    // first view's heights.
    load(Made::linesAndBlocks, std::move(prepared->heights));
    first->setCaret(0);
    if (display && display->truncated) setTruncatesLines(true);
    setSpellChecking(options_.spellCheck);
}

OrgEditor::~OrgEditor() {
    endRecalculation();
    isearchStopScan();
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
        // A click the link's patterns fail on is said, as the command would.
        try {
            if (!Links::linkAt(offset, text, self->document_.tree()) && !Links::timestampDays(offset, text))
                return false;
        } catch (const RegexError& failure) {
            self->messageUser(utf8ToUtf16(failure.what()));
            return true;
        }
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
    view->onScroll = [self, view] {
        if (!self) return;
        if (self->spellChecking_) self->spellTimer_.start();
        if (view == self->active_) self->isearchScrolled();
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
    // A view split off another, or a new window of the file, goes on from
    // where the view in use stands, not from the top of the file.
    if (active_ && active_ != view) startLike(view, *active_);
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

void OrgEditor::ask(const Prompt& prompt, std::function<void(std::optional<std::u16string>)> reply) {
    if (!onPrompt) return;
    QPointer<OrgEditor> self(this);
    QPointer<OrgTextView> asker(active_);
    onPrompt(prompt, [self, asker, reply = std::move(reply)](std::optional<std::u16string> answer) {
        if (!self) return;
        const auto& views = self->views_;
        if (!asker || std::find(views.begin(), views.end(), asker.data()) == views.end()) {
            reply(std::nullopt);
            return;
        }
        self->viewActivated(asker);
        reply(std::move(answer));
    });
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
            const std::int64_t target = outsideHidden(*h, sel.start < previousSelection_);
            previousSelection_ = target;
            view->setCaret(target);
            return;
        }
    }
    previousSelection_ = sel.start;
}

// ---- The storage edit ----

bool OrgEditor::withinHeadingTitle(const ChunkedText& text, std::int64_t start, std::int64_t end,
                                   std::u16string_view inserted, const EditorText* known) {
    auto n = static_cast<std::int64_t>(text.size());
    if (start < 0 || end > n || start > end) return false;
    auto breaks = [](std::u16string_view s) { return s.find(u'\n') != std::u16string_view::npos || hasOddLineBreaks(s); };
    if (breaks(inserted) || breaks(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))))
        return false;
    const bool sameText = known && known->content().sameVersion(text);
    std::int64_t ls = (sameText ? known->lineRange(start, start) : lineRange(text, start, start)).start;
    std::int64_t stars = 0;
    while (ls + stars < n && text.at(static_cast<std::size_t>(ls + stars)) == u'*') ++stars;
    if (stars == 0 || ls + stars >= n) return false;
    char16_t after = text.at(static_cast<std::size_t>(ls + stars));
    // The stars and their blank stay as they are, so the line stays a heading of its level.
    return (after == u' ' || after == u'\t') && start > ls + stars;
}

bool OrgEditor::headingLineNear(std::int64_t lower, std::int64_t upper, const ChunkedText& text,
                                const LineIndex& lines) {
    const auto n = static_cast<std::int64_t>(text.size());
    lower = std::clamp<std::int64_t>(lower, 0, n);
    const std::int64_t last = lines.line(std::max(lower, std::min(upper, n - 1)));
    for (std::int64_t line = lines.line(lower); line <= last; ++line) {
        const std::int64_t from = lines.start(line);
        // The line without its line feed.
        const std::int64_t to = line < lines.count() ? lines.start(line + 1) - 1 : n;
        std::int64_t at = from;
        while (at < to && text.at(static_cast<std::size_t>(at)) == u'*') ++at;
        if (at == from) continue;
        if (at == to) return true;
        const char16_t after = text.at(static_cast<std::size_t>(at));
        if (after == u' ' || after == u'\t' || after == u'\r') return true;
    }
    return false;
}

TextRange OrgEditor::affectedRange(const OrgTree& tree, const ChunkedText& text, std::int64_t lower,
                                   std::int64_t upper, bool touchedHeadings, bool intoDrawers,
                                   const EditorText* known) {
    auto both = affectedRanges(tree, text, lower, upper, intoDrawers, known);
    return touchedHeadings ? both.second : both.first;
}

namespace {
// The text to restyle after an edit of [start, end) into [start, newEnd):
// what it met in the old text, moved past the edit, and in the new one.
TextRange acrossEdit(TextRange before, TextRange after, std::int64_t end, std::int64_t newEnd) {
    const std::int64_t beforeEnd = before.end >= end ? before.end + (newEnd - end) : newEnd;
    return {std::min(before.start, after.start), std::max(after.end, beforeEnd)};
}
} // namespace

TextRange OrgEditor::styledWithinDrawers(const OrgTree& oldTree, TextRange oldLines, const OrgTree& newTree,
                                         const ChunkedText& newText, const TextEdit& edit, const EditorText* known) {
    const std::int64_t start = edit.range.start, end = edit.range.end;
    const std::int64_t newEnd = start + static_cast<std::int64_t>(edit.replacement.size());
    const std::int64_t oldLength =
        static_cast<std::int64_t>(newText.size()) - static_cast<std::int64_t>(edit.replacement.size()) + (end - start);
    const TextRange before = affectedRangesOfLines(oldTree, oldLength, oldLines, true).first;
    const TextRange after = affectedRanges(newTree, newText, start, newEnd, true, known).first;
    return acrossEdit(before, after, end, newEnd);
}

TextRange OrgEditor::editLines(const ChunkedText& text, std::int64_t lower, std::int64_t upper,
                               const EditorText* known) {
    auto n = static_cast<std::int64_t>(text.size());
    const std::int64_t from = std::clamp<std::int64_t>(lower, 0, n), to = std::clamp<std::int64_t>(upper + 1, 0, n);
    return known && known->content().sameVersion(text) ? known->lineRange(from, to) : lineRange(text, from, to);
}

std::pair<TextRange, TextRange> OrgEditor::affectedRanges(const OrgTree& tree, const ChunkedText& text,
                                                          std::int64_t lower, std::int64_t upper, bool intoDrawers,
                                                          const EditorText* known) {
    return affectedRangesOfLines(tree, static_cast<std::int64_t>(text.size()), editLines(text, lower, upper, known),
                                 intoDrawers);
}

std::pair<TextRange, TextRange> OrgEditor::affectedRangesOfLines(const OrgTree& tree, std::int64_t n, TextRange lr,
                                                                 bool intoDrawers) {
    std::int64_t ls = lr.start, le = lr.end;
    TextRange window{std::max<std::int64_t>(0, ls - 1), std::min(le + 1, n)};
    // A large root's sections are found by passing whole groups of them
    // (childContaining, childrenOverlapping), not by a walk from the start.
    SyntaxNode node = tree.root();
    while (true) {
        auto child = node.childContaining(ls);
        if (!child || (child->kind() != SyntaxKind::zerothSection && child->kind() != SyntaxKind::section) ||
            child->range().end < le)
            break;
        node = *child;
    }
    std::vector<TextRange> collected;
    auto collect = [&](const SyntaxNode& parent, auto& self) -> void {
        for (const auto& c : parent.childrenOverlapping(window)) {
            TextRange r = c.range();
            if (r.empty() || window.empty() || !(r.start < window.end && window.start < r.end)) continue;
            const bool drawer = c.kind() == SyntaxKind::drawer || c.kind() == SyntaxKind::propertyDrawer;
            if (c.kind() == SyntaxKind::plainList || c.kind() == SyntaxKind::item || c.kind() == SyntaxKind::table ||
                (intoDrawers && drawer)) {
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
    // Only a section has a heading, its first child: the root of a large
    // file is not walked through all its sections to find none.
    auto heading = node.kind() == SyntaxKind::section ? node.firstChild(SyntaxKind::heading) : std::nullopt;
    bool ownHeading = heading && !heading->range().empty() && heading->range().start < le && ls < heading->range().end &&
                      ls < le;
    // An edit on its section's own heading line, or one that touched heading
    // lines, reaches the whole heading and body before any sub-section.
    TextRange plain{lo, std::min(hi, n)};
    // A section's sub-sections come after its heading and body, so the first
    // one is found from the end; the text before the first heading holds
    // none. Neither a long body nor that text is walked; the root's first
    // section is one of its first two children.
    std::int64_t sub = node.range().end;
    if (node.kind() == SyntaxKind::section) {
        std::int64_t at = sub;
        node.green()->forEachChildFromEnd([&](const GreenNode::Child& c) {
            if (c.isNode() && c.kind != SyntaxKind::section) return false;
            at -= c.length;
            if (c.isNode()) sub = at;
            return true;
        });
    } else if (node.kind() != SyntaxKind::zerothSection) {
        if (const auto first = node.firstChild(SyntaxKind::section)) sub = first->range().start;
    }
    // The root's heading and body are the text before its first section,
    // which an edit past them does not reach: in a file of a million
    // top-level headings, a new one near the end would otherwise take in
    // every section above it, and every drawer fold there would be looked
    // up again.
    if (node.kind() != SyntaxKind::document || ls <= sub) lo = std::min(lo, node.range().start);
    hi = std::max(hi, sub);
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

void OrgEditor::shadedBlocksFollowEdit(std::int64_t start, std::int64_t end, std::int64_t newLength,
                                       bool blocksChange) {
    // Bands in order end in order too: those ending before the edit stay,
    // and those starting past it, most of a large file's, move by its change
    // of length in one tight pass. Others are mapped one by one.
    const bool inOrder = bandsInOrder();
    auto band = shaded_.begin();
    if (inOrder)
        band = std::lower_bound(shaded_.begin(), shaded_.end(), start,
                                [](const TextRange& r, std::int64_t s) { return r.end < s; });
    for (; band != shaded_.end() && (!inOrder || band->start <= end); ++band)
        *band = {mapOffset(band->start, start, end, newLength), mapOffset(band->end, start, end, newLength)};
    const std::int64_t delta = newLength - (end - start);
    if (delta != 0)
        for (; band != shaded_.end(); ++band) *band = {band->start + delta, band->end + delta};
    // Mapping keeps the order of offsets, so bands in order stay in order.
    if (blocksChange) {
        if (bandsInOrder()) {
            shadedBandsNear(start, start + newLength);
        } else {
            std::vector<TextRange> shaded = Presentation::shadedBlocks(document_.tree());
            // Bands that begin or end elsewhere change lines the edit did not touch.
            if (shaded != shaded_)
                for (auto* v : views_) v->repaintAll();
            shaded_ = std::move(shaded);
            shadedInOrder_.reset();
        }
    }
    blockCheck_.start();
}

// The bands of the top-level parts around the changed lines, made again in
// place of theirs: a block lies within its part, so the bands of the others
// only moved with the text, and a large file's thousands of parts are not
// walked at every key in a drawer or a block.
void OrgEditor::shadedBandsNear(std::int64_t start, std::int64_t newEnd) {
    const ChunkedText& text = text_->content();
    const auto n = static_cast<std::int64_t>(text.size());
    // The line before the changed ones too: a heading made there splits a
    // part whose earlier blocks may lose their end lines.
    const TextRange lines = text_->lineRange(start, newEnd);
    const TextRange range{std::max<std::int64_t>(lines.start - 1, 0), std::min(lines.end + 1, n)};
    const Presentation::ShadedNear near = Presentation::shadedBlocksNear(document_.tree(), range);
    const auto byStart = [](const TextRange& r, std::int64_t s) { return r.start < s; };
    const auto from = std::lower_bound(shaded_.begin(), shaded_.end(), near.span.start, byStart);
    const auto to = std::lower_bound(from, shaded_.end(), near.span.end, byStart);
    if (std::equal(from, to, near.blocks.begin(), near.blocks.end())) return;
    // Bands that begin or end elsewhere change lines the edit did not touch.
    for (auto* v : views_) v->repaintAll();
    const auto at = shaded_.erase(from, to);
    shaded_.insert(at, near.blocks.begin(), near.blocks.end());
}

bool OrgEditor::bandsInOrder() const {
    if (!shadedInOrder_) {
        bool inOrder = true;
        for (std::size_t i = 0; i < shaded_.size() && inOrder; ++i)
            inOrder = shaded_[i].start <= shaded_[i].end && (i == 0 || shaded_[i - 1].end <= shaded_[i].start);
        shadedInOrder_ = inOrder;
    }
    return *shadedInOrder_;
}

void OrgEditor::foldsFollowEdit(const TextEdit& edit, std::int64_t newEnd, TextRange near, bool local) {
    const std::int64_t start = edit.range.start;
    const ChunkedText& newText = text_->content();
    // The whole lines the edit left, as the parser splits lines.
    const std::size_t before = start > 0 ? newText.rfind(u'\n', static_cast<std::size_t>(start - 1)) : ChunkedText::npos;
    const std::size_t after = newText.find(u'\n', static_cast<std::size_t>(newEnd));
    TextRange changedLines{before == ChunkedText::npos ? 0 : static_cast<std::int64_t>(before) + 1,
                           after == ChunkedText::npos ? text_->length() : static_cast<std::int64_t>(after) + 1};
    foldStateFollowsEdit(edit, near, local, changedLines);
    if (!local) {
        // Narrowing and sparse trees hide by other rules than the parts'.
        if (mode_.org && !narrowed_ && !sparseHidden_) updateHiddenAround(changedLines);
        else updateHiddenAndLayout();
    }
}

void OrgEditor::restyleAroundEdit(std::int64_t lower, std::int64_t upper, const GreenNode& oldRoot,
                                  const TextEdit& edit, std::int64_t newEnd) {
    // A paragraph of megabytes (a pasted file, one huge line) is styled again
    // only around the edit: styles are clipped to the range styled, and the
    // text farther away keeps its styles, moved with it. Within that reach,
    // only what the reparse made again and a margin around it (for the
    // patterns of entities and scripts read from the text) is styled: a
    // letter there changes a few objects, not tens of thousands of units.
    constexpr std::int64_t restyleReach = std::int64_t{1} << 15;
    constexpr std::int64_t patternMargin = 2048;
    const std::int64_t start = edit.range.start;
    std::int64_t from = lower, to = std::min(upper, text_->length());
    if (to - from > 8 * restyleReach) {
        from = std::max(from, start - restyleReach);
        to = std::min(to, newEnd + restyleReach);
        const auto changed =
            mode_.org ? changedAround(oldRoot, *document_.tree().green(), start, edit.range.end, newEnd) : std::nullopt;
        if (changed) {
            from = std::max(from, std::min(changed->start, start) - patternMargin);
            to = std::min(to, std::max(changed->end, newEnd) + patternMargin);
        }
    }
    restyle(from, to);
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
    keptText_.reset();
    auto began = std::chrono::steady_clock::now();
    // The views repaint what the edit changed once it has made every change.
    EditRepaint repaint;
    for (auto* v : views_) {
        v->beginEdit();
        repaint.views.emplace_back(v);
    }

    // What the old text says, worked out before it is gone.
    // A version of the chunks: the edit below makes another and leaves it.
    const ChunkedText oldText = text_->content();
    bool touchedOld = headingLineNear(start, end, oldText, text_->lines());
    OrgTree oldTree = document_.tree();
    std::int64_t firstLine = text_->lines().line(start);
    std::int64_t oldLines = text_->lines().line(end) - firstLine + 1;
    std::int64_t oldCount = text_->lines().count();
    std::int64_t newLength = static_cast<std::int64_t>(text.size());
    bool blocksMayChange = mode_.org && mayChangeBlocks(oldText, text_->lines(), start, end);
    bool oddBreaks = hasOddLineBreaks(oldText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))) ||
                     hasOddLineBreaks(text);
    bool foldEdgesKept = foldEdgesUntouched(start, end);
    // Typing in a heading's title keeps every heading, block and drawer.
    bool inTitle = mode_.org && !oddBreaks && withinHeadingTitle(oldText, start, end, text, text_.get());
    // Both answers come from one descent of the old tree. The lines are
    // found once: styling within drawers starts from them again.
    const TextRange oldEditLines = editLines(oldText, start, end, text_.get());
    auto [oldUntouched, oldTouched] =
        affectedRangesOfLines(oldTree, static_cast<std::int64_t>(oldText.size()), oldEditLines, false);
    try {
        text_->replace(start, end, text, typing && !commandEditing_);
    } catch (const DocumentState::EditError& e) {
        if (e.kind() == DocumentState::EditError::Kind::readOnly)
            messageUser(readOnlyMessage());
        else messageUser(utf8ToUtf16(e.what()));
        return false;
    }
    if (recalculation_) recalculationFollows(start, end, newLength);
    untriggeredLineFollows(oldText, start, end, text);
    std::int64_t newEnd = start + newLength;
    const ChunkedText& newText = text_->content();
    bool touched = touchedOld || headingLineNear(start, newEnd, newText, text_->lines());

    // The styling frontier keeps marking styled text.
    if (styledUpTo_ < end) {
        if (start < styledUpTo_) styledUpTo_ = text_->lineRange(start, start).start;
    } else {
        styledUpTo_ += newLength - (end - start);
    }
    // Stretches of huge lines still to be restyled move with the text; one
    // the edit meets takes in the new text.
    for (auto& r : revealLater_) {
        if (r.end <= start) continue;
        const std::int64_t delta = newLength - (end - start);
        if (r.start >= end) r = {r.start + delta, r.end + delta};
        else r = {std::min(r.start, start), std::max(r.end + delta, start + newLength)};
    }

    TextRange newAffected = affectedRange(document_.tree(), newText, start, newEnd, touched, false, text_.get());
    const TextRange around = acrossEdit(touched ? oldTouched : oldUntouched, newAffected, end, newEnd);
    const std::int64_t lower = around.start, upper = around.end;

    bool blocksChange = mode_.org && !inTitle && (blocksMayChange || mayChangeBlocks(newText, text_->lines(), start, newEnd));
    if (mode_.org) shadedBlocksFollowEdit(start, end, newLength, blocksChange);
    // Hidden ranges move with the text before the views place the new lines.
    TextEdit edit{{start, end}, text};
    bool folding = !hidden_.empty();
    if (folding) {
        // In place: a large file holds thousands of them.
        hidden_.map(edit);
        folded_.map(edit);
    } else {
        foldedUnion_ = FoldedUnion::unknown; // the folds below may move without folded_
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
        foldsFollowEdit(edit, newEnd, {lower, std::max(upper, newEnd)}, local);
    }
    // Typed text stays in sight with the caret after it: a line break typed
    // at the end of a folded heading's title starts a line that the fold
    // would take in, so the fold opens.
    if (typing && folding && hidden_.containing(newEnd)) unfold(newEnd);
    for (auto& h : oldHighlights) h = {ViewState::mapOffset(h.start, {edit}), ViewState::mapOffset(h.end, {edit})};
    keepUnchangedLines_ = true;
    restyleHighlightLines(oldHighlights);
    // An edit that makes or unmakes no heading, drawer or block line leaves
    // every drawer as it was: within one, only the elements it meets are
    // styled again (a letter typed in a clock line restyles that line, not
    // every line of its drawer).
    const TextRange styled = mode_.org && !touched && !blocksChange && !oddBreaks
                                 ? styledWithinDrawers(oldTree, oldEditLines, document_.tree(), newText, edit, text_.get())
                                 : TextRange{lower, upper};
    restyleAroundEdit(styled.start, styled.end, *oldTree.green(), edit, newEnd);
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
    if (!bandsInOrder())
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

} // namespace quivane
