#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include "OrgEditorQt/EditorText.h"
#include "OrgEditorQt/HeightStore.h"
#include "OrgEditorQt/MediaBoxes.h"
#include "OrgEditorQt/Theme.h"

namespace quivane {

// The layout of one view of an editor's text: a QTextLayout per laid-out
// line (a bounded cache) and a height map over every line (exact heights for
// lines laid out, estimates for the rest, 0 for hidden lines), so that
// y-to-line and line-to-y take a logarithmic search and a short scan, and
// each view wraps at its own width. Lines are the text's line-feed lines; positions in a layout equal
// positions in the text, because collapsed units are handed to Qt as
// U+2060 WORD JOINER.
//
// A line of more than longLineUnits units (a pasted file, an encoded blob)
// is cut into pieces of about pieceUnits units, each laid out on its own
// when it is shown or asked about, stacked under one another (side by side
// when lines are not wrapped) with estimated extents for the rest: what a
// caret move, a click or a paint in such a line costs is bounded by the
// pieces it meets, never the line's length. A piece ends after a space
// where one is near, so wrapping differs from a whole layout only in the
// last row of a piece, which may be short.
//
// The class is split by concern into two sources: ViewLayout.cpp lays lines
// and the pieces of long lines out, keeps their layouts across edits, and
// answers carets, clicks and vertical moves; ViewLayoutHeights.cpp holds the
// height map and its sums (resets, hidden lines, a line's top and the line
// at a height).
class ViewLayout {
public:
    struct Extra { // a string drawn over one unit (an entity's display)
        std::int64_t offset = 0; // in the text
        QString text;
        QTextCharFormat format;
    };
    struct Block {
        std::int64_t line = 0;  // 1-based
        std::int64_t start = 0; // offset of the line's first unit
        std::int64_t length = 0; // units laid out (without the line feed)
        QTextLayout layout;
        double height = 0;
        std::vector<Extra> extras;
        std::shared_ptr<const InlineImageBox> image;
        std::vector<std::pair<std::int64_t, std::shared_ptr<const LatexBox>>> formulas; // text offset, box
        std::uint64_t used = 0;
        bool startsLine = true; // false for a piece of a long line after its first
        bool endsLine = true;   // false for a piece of a long line before its last
        // The bytes of glyphs the layout keeps between paints (as estimated),
        // counted against the view's budget until the block goes.
        std::int64_t keptGlyphBytes = 0;
        std::int64_t* glyphBudget = nullptr;

        Block() = default;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() {
            if (glyphBudget) *glyphBudget += keptGlyphBytes;
        }
    };
    // A block with where its (0, 0) lies in layout coordinates.
    struct Placed {
        Block* block = nullptr;
        QPointF origin;
    };
    // An edit's place in the text: [start, oldEnd) became [start, newEnd).
    struct Edit {
        std::int64_t start = 0;
        std::int64_t oldEnd = 0;
        std::int64_t newEnd = 0;
    };
    static constexpr std::int64_t longLineUnits = 16384;
    static constexpr std::int64_t pieceUnits = 8192;

    // What a reset estimates the heights of lines from.
    struct Estimate {
        double lineHeight = 16;
        double charWidth = 8;
        double width = 400;
        bool wrap = true;
        bool operator==(const Estimate&) const = default;
    };
    // The heights and sums a reset makes for a text, which need no view: a
    // huge text's can be made on a worker and taken in at once.
    struct HeightMap {
        Estimate estimate;
        HeightStore heights;
        std::vector<double, UnwrittenAllocator<double>>
            tree; // Fenwick tree over the sums of blocks of heights
    };
    // The map for a text with the line index `lines`, whose 0-based line i
    // is hidden when hidden[i] is non-zero (no flags: none is).
    static HeightMap heightMap(const LineIndex& lines, std::int64_t textLength, const std::vector<char>& hidden,
                               Estimate estimate);

    // `reset`: false for an owner that resets it itself once it is set up:
    // until then it has no lines.
    ViewLayout(const EditorText& text, std::shared_ptr<const Theme> theme, bool reset = true);
    // Its blocks count their kept glyphs against it in place.
    ViewLayout(const ViewLayout&) = delete;
    ViewLayout& operator=(const ViewLayout&) = delete;
    void setTheme(std::shared_ptr<const Theme> theme);
    bool dark() const { return dark_; }

    void setWidth(double width);
    double width() const { return width_; }
    void setDark(bool dark);
    void setWrap(bool wrap);
    // Whole lines the layout skips (folds); asked with a line's start and end.
    void setHiddenTest(std::function<bool(std::int64_t start, std::int64_t end)> test) {
        hidden_ = std::move(test);
        changedFrom(0);
    }
    // The same test for many consecutive lines at once (their starts and ends, ascending).
    // Given the line index, the 0-based lines [first, last), the text length and the flags to fill.
    using LinesTest =
        std::function<void(const LineIndex&, std::size_t, std::size_t, std::int64_t, std::vector<char>&)>;
    void setHiddenLinesTest(LinesTest test) {
        hiddenLines_ = std::move(test);
        changedFrom(0);
    }
    // Shown at `offset` while an input method composes (empty: none).
    void setPreedit(std::int64_t offset, const QString& text);

    // Everything afresh: line count from the text, estimates, no layouts.
    void reset();
    // The same with a map made beforehand; one made for other lines or other
    // estimates is made again here.
    void reset(HeightMap map);
    // What a reset now would estimate from: the theme's body font, the width
    // and the wrapping.
    Estimate estimate() const;
    // The theme or the attributes of everything changed: layouts dropped, heights kept as estimates.
    void invalidateAll();
    // Lines [first, last] (1-based) must be laid out again.
    void invalidateLines(std::int64_t first, std::int64_t last);
    // Of line `line`, the units [from, to) (text offsets) must be laid out
    // again: of a long line only the pieces that meet them, of another the
    // whole line. Whether a layout kept was dropped (none: nothing shown
    // there was laid out, so nothing shown changes).
    bool invalidateStretch(std::int64_t line, std::int64_t from, std::int64_t to);
    // Whether a line is laid out in pieces that still fit its text, so that
    // a stretch of it can be laid out again on its own.
    bool piecesFit(std::int64_t line) const;
    // What may show differently when the units `stretch` of a line in
    // pieces changed (layout coordinates): from the row before the one
    // holding its start (a shorter word there may now fit on it) to the end
    // of the piece holding its end, past which no row wraps anew. Nothing
    // for a line not wrapped.
    std::optional<QRectF> stretchArea(std::int64_t line, TextRange stretch);
    // Lines [first, last] may have been hidden or shown: each takes height 0
    // or an estimate, without being laid out, and the height map is summed
    // again once when many changed.
    void hiddenChanged(std::int64_t first, std::int64_t last);
    // The same for many spans of lines at once, the sums changed once for all.
    void hiddenChanged(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans);
    // The first line after `line` that is not hidden (lineCount() + 1 when none).
    std::int64_t nextVisible(std::int64_t line) const;
    // After an edit replaced old lines [first, first + oldCount) by newCount
    // lines; with the edit's place, the pieces of a long line it left alone
    // keep their layouts and extents.
    void linesReplaced(std::int64_t first, std::int64_t oldCount, std::int64_t newCount,
                       std::optional<Edit> edit = std::nullopt);

    // A line's block laid out; of a long line, its first piece.
    Block& block(std::int64_t line);
    // The blocks of a line laid out that meet `area` (layout coordinates),
    // in order: a line's one block, or the pieces of a long line that meet
    // it (at least one).
    std::vector<Placed> blocksIn(std::int64_t line, const QRectF& area);
    // Whether a line is laid out in pieces.
    bool isLong(std::int64_t line) const;
    // The lowest line whose text or whose showing may have changed since the
    // last call (0: any; more than lineCount(): none), counting afresh from
    // then: what a caller learnt about the lines above it still holds.
    std::int64_t takeLowestChange() { return std::exchange(lowestChange_, std::numeric_limits<std::int64_t>::max()); }
    // How many pieces of long lines hold layouts.
    std::size_t piecesLaidOut() const { return piecesLaidOut_; }
    double top(std::int64_t line) const; // y of a 1-based line
    double height(std::int64_t line) const;
    std::int64_t lineAt(double y) const; // 1-based line at y (clamped)
    double totalHeight() const;
    std::int64_t lineCount() const { return static_cast<std::int64_t>(heights_.size()); }
    bool isHidden(std::int64_t line) const;

    // The text offset nearest to a point in layout coordinates.
    std::int64_t offsetAt(QPointF point);
    // The caret's rectangle in layout coordinates.
    QRectF caretRect(std::int64_t offset);
    // The offset on the next or previous visual line at x; nothing past the ends.
    std::optional<std::int64_t> verticalMove(std::int64_t offset, double x, int direction);

    double lineHeightEstimate() const { return lineHeight_; }
    // The natural width of the widest line laid out so far (for horizontal scrolling).
    double widestLine() const { return widest_; }
    std::size_t cachedBlocks() const { return cache_.size(); }
    std::size_t layoutsMade() const { return layoutsMade_; }
    std::size_t bytesUsed() const;
    // The bytes of shaped glyphs the blocks keep, at most glyphBudgetBytes.
    static constexpr std::int64_t glyphBudgetBytes = std::int64_t{1} << 20;
    std::int64_t glyphBytesKept() const { return glyphBudgetBytes - glyphBytesLeft_; }

private:
    // A line laid out in pieces: their starts relative to the line and
    // their extents along the stacking direction (heights when wrapping,
    // widths when not), estimated until each is laid out.
    struct LongLine {
        std::int64_t start = 0;  // the line's first unit in the text
        std::int64_t length = 0; // its units without the line feed
        std::vector<std::int64_t> starts;
        std::vector<float> extents;
        std::vector<std::unique_ptr<Block>> blocks; // the pieces laid out
        std::vector<double> sums;                   // sums[k]: the extents before piece k
        std::size_t summed = 1;                     // how many leading sums are right
        std::size_t laidOut = 0;
        double rowHeight = 0; // not wrapping: the tallest piece laid out
        bool wrap = true;
    };
    // Consecutive lines [first, last()] that all turned hidden or all
    // shown; packed into 16 bytes, as a global fold makes millions.
    struct ShowingRun {
        std::int64_t first = 0;
        std::uint32_t more = 0; // lines after the first
        bool hidden = false;
        std::int64_t last() const { return first + more; }
    };
    struct Shape {
        double height = 0;
        double width = 0; // to the end of the widest row
    };

    void layOut(Block& block);
    // Lays the units [from, to) of the block's line out into the block.
    // `piece`: the block is a piece of a long line, whose glyphs are kept
    // from a budget of their own.
    Shape shape(Block& block, std::int64_t from, std::int64_t to, bool hidden, bool piece = false);
    std::int64_t lineLength(std::int64_t line) const;
    LongLine& longLine(std::int64_t line);
    // Pieces covering [from, to) of a line starting at `lineStart`.
    std::vector<std::int64_t> cut(std::int64_t lineStart, std::int64_t from, std::int64_t to) const;
    float pieceEstimate(std::int64_t length) const;
    void estimatePieces(LongLine& line, std::size_t from, std::size_t to) const;
    Block& piece(LongLine& line, std::int64_t number, std::size_t k);
    double before(LongLine& line, std::size_t k) const; // the extents before piece k
    std::size_t pieceAt(LongLine& line, double along) const;
    std::size_t pieceOf(const LongLine& line, std::int64_t offset) const;
    QPointF pieceOrigin(LongLine& line, std::int64_t number, std::size_t k) const;
    double longHeight(LongLine& line) const;
    void dropPieces(LongLine& line);
    // Drops the least recently used pieces once more than pieceLimit hold layouts.
    void prunePieces();
    // The laid-out short lines' part of linesReplaced.
    void moveBlocks(std::int64_t first, std::int64_t oldCount, std::int64_t newCount);
    void longLinesReplaced(std::int64_t first, std::int64_t oldCount, std::int64_t newCount,
                           const std::optional<Edit>& edit);
    // The parts of longLinesReplaced: the long lines the edit left alone
    // move with the text (the edited ones are returned), the pieces it
    // keeps are taken out of the edited ones, and its new lines are built.
    struct LongLineSplice;
    std::unordered_map<std::int64_t, std::unique_ptr<LongLine>> moveLongLines(std::int64_t first,
                                                                              std::int64_t oldCount,
                                                                              std::int64_t newCount);
    LongLineSplice keptPieces(LongLine* head, LongLine* tail, const Edit& edit);
    void buildLongLine(std::int64_t number, LongLineSplice& splice, bool withPrefix, bool withSuffix);
    // The offset at a point of a block placed at `origin`, and the caret's rectangle there.
    std::int64_t offsetIn(const Block& block, QPointF local) const;
    // The units of a block a caret may stand after: the CR of a CR LF line
    // end is drawn as nothing at the line's end, and a caret put past the
    // text lands before it, as before an LF (one between the two would
    // split the line end with what is typed there).
    std::int64_t caretLength(const Block& block) const;
    QRectF caretIn(const Block& block, std::int64_t offset) const;
    // The placed block of a line that holds an offset.
    Placed placedAt(std::int64_t line, std::int64_t offset);
    // Where a vertical move that enters a line from above (direction 1) or below lands at x.
    std::int64_t enter(std::int64_t line, double x, int direction);
    double estimate(std::int64_t line) const;
    void setHeight(std::int64_t line, double h);
    void rebuildTree();
    // Takes a map made for this text with the current estimate.
    void take(HeightMap map);
    // The height sums again for 1-based lines from `first` on.
    void rebuildTreeFrom(std::int64_t first);
    // The height sums again after the lines from index `edited` on, `had`
    // of them, became `now` lines (their heights in place).
    void sumsAfterShift(std::size_t edited, std::int64_t had, std::int64_t now);
    const QTextCharFormat& format(AttributeStore::AttrId id);
    QFont fontFor(const TextAttributes& a) const;

    const EditorText& text_;
    std::shared_ptr<const Theme> themeHolder_;
    const Theme* theme_;
    double width_ = 400;
    bool dark_ = false;
    bool wrap_ = true;
    double lineHeight_ = 16;
    double charWidth_ = 8;
    double column_ = 0; // the theme's column width, 0 until measured
    double widest_ = 0;
    std::function<bool(std::int64_t, std::int64_t)> hidden_;
    LinesTest hiddenLines_;
    double visibleEstimate(std::int64_t line) const;
    std::int64_t preeditOffset_ = -1;
    QString preedit_;

    // One height a line, with a gap where lines were last added or taken
    // away: a Return near the top of a huge file moves the heights between
    // it and the last edit, not the millions after it.
    HeightStore heights_;
    std::vector<double, UnwrittenAllocator<double>> tree_; // over the sums of blocks of heights_
    // The last top asked for: a paint asks for the lines in sight one after
    // another, and each goes on from the one before instead of summing its
    // block's heights from the start. A height written above it drops it.
    struct LastTop {
        std::size_t above = 0; // the lines above it
        double sum = 0;
    };
    mutable std::optional<LastTop> lastTop_;
    bool pending_ = false;                                 // made without its reset, which is yet to come
    // Bytes left for the shaped glyphs of short lines (setCacheEnabled): a
    // caret's place and every repaint of the lines in sight then take the
    // glyphs as they are instead of shaping the line again. Qt keeps about
    // 36 bytes a unit and 300 a layout for them (measured with the body font,
    // with and without formats), which is what a block is charged. When the
    // budget runs out the least recently used blocks holding glyphs go (they
    // are laid out again if they come back into sight), so the lines the view
    // reaches last keep theirs and the memory stays bounded however far it
    // scrolls. Before the blocks, which give theirs back as they go.
    static constexpr std::int64_t glyphBlockUnits = 512;
    static constexpr std::int64_t glyphLayoutBytes = 320;
    static constexpr std::int64_t glyphUnitBytes = 36;
    static constexpr std::int64_t glyphBytes(std::int64_t units) { return glyphLayoutBytes + glyphUnitBytes * units; }
    // Blocks asked for within the last this many requests are never dropped
    // for glyphs: a paint or a caret query holds the blocks of the line it is
    // working on while it asks for the next.
    static constexpr std::uint64_t recentUses = 32;
    std::int64_t glyphBytesLeft_ = glyphBudgetBytes;
    // The same for the pieces of long lines, which are far longer than the
    // short lines' limit: without their glyphs each repaint and each caret
    // place in a line of megabytes shaped the pieces in sight again. A few
    // pieces' worth, so that those in sight keep theirs.
    static constexpr std::int64_t pieceGlyphBudgetBytes = std::int64_t{3} << 20;
    std::int64_t pieceGlyphBytesLeft_ = pieceGlyphBudgetBytes;
    // Drops the older half of the blocks holding glyphs that were not used lately.
    void dropOldGlyphs();
    std::unordered_map<std::int64_t, std::unique_ptr<Block>> cache_;
    std::int64_t lowestChange_ = 0;
    void changedFrom(std::int64_t line) { lowestChange_ = std::min(lowestChange_, line); }
    std::uint64_t clock_ = 0;
    std::size_t layoutsMade_ = 0;
    std::vector<std::optional<QTextCharFormat>> formats_;
    static constexpr std::size_t cacheLimit = 3000;
    std::unordered_map<std::int64_t, std::unique_ptr<LongLine>> long_;
    std::size_t piecesLaidOut_ = 0;
    static constexpr std::size_t pieceLimit = 48;
};

} // namespace quivane
