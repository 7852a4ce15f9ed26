#include "OrgEditorQt/ViewLayout.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextOption>

namespace quivane {

namespace {

constexpr char16_t wordJoiner = 0x2060;

// Moves a laid out block to line `number`, `shift` units along the text.
void shiftBlock(ViewLayout::Block& b, std::int64_t number, std::int64_t shift) {
    b.line = number;
    b.start += shift;
    for (auto& extra : b.extras) extra.offset += shift;
    for (auto& formula : b.formulas) formula.first += shift;
}

} // namespace

ViewLayout::ViewLayout(const EditorText& text, std::shared_ptr<const Theme> theme, bool reset)
    : text_(text), themeHolder_(std::move(theme)), theme_(themeHolder_.get()) {
    if (reset)
        this->reset();
    else
        pending_ = true;
}

void ViewLayout::setTheme(std::shared_ptr<const Theme> theme) {
    if (!theme || theme.get() == theme_) return;
    themeHolder_ = std::move(theme);
    theme_ = themeHolder_.get();
    column_ = 0;
    invalidateAll();
}

void ViewLayout::setWidth(double width) {
    width = std::max(1.0, width);
    if (std::abs(width - width_) < 0.5) return;
    width_ = width;
    invalidateAll();
}

void ViewLayout::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    formats_.clear();
    cache_.clear();
    for (auto& [number, line] : long_) dropPieces(*line);
}

void ViewLayout::setWrap(bool wrap) {
    if (wrap == wrap_) return;
    wrap_ = wrap;
    invalidateAll();
}

void ViewLayout::setPreedit(std::int64_t offset, const QString& text) {
    std::int64_t old = preeditOffset_;
    preeditOffset_ = text.isEmpty() ? -1 : offset;
    preedit_ = text;
    const auto& lines = text_.lines();
    if (old >= 0) invalidateLines(lines.line(old), lines.line(old));
    if (preeditOffset_ >= 0) invalidateLines(lines.line(offset), lines.line(offset));
}

ViewLayout::Estimate ViewLayout::estimate() const {
    QFontMetricsF metrics(theme_->body());
    return {std::ceil(metrics.height()) + theme_->lineSpacing(), std::max(1.0, metrics.averageCharWidth()), width_,
            wrap_};
}

void ViewLayout::invalidateAll() {
    // Heights stay what they were until each line is laid out again: the page does not jump.
    cache_.clear();
    for (auto& [number, line] : long_) dropPieces(*line);
    formats_.clear();
    QFontMetricsF metrics(theme_->body());
    lineHeight_ = std::ceil(metrics.height()) + theme_->lineSpacing();
    charWidth_ = std::max(1.0, metrics.averageCharWidth());
    if (!pending_ && static_cast<std::int64_t>(heights_.size()) != text_.lines().count()) reset();
}

void ViewLayout::invalidateLines(std::int64_t first, std::int64_t last) {
    for (std::int64_t l = std::max<std::int64_t>(first, 1); l <= std::min(last, lineCount()); ++l) cache_.erase(l);
    // A long line's pieces keep their extents until each is laid out again.
    for (auto& [number, line] : long_)
        if (number >= first && number <= last) dropPieces(*line);
}

bool ViewLayout::invalidateStretch(std::int64_t number, std::int64_t from, std::int64_t to) {
    const auto found = long_.find(number);
    if (found == long_.end() || found->second->length != lineLength(number)) {
        invalidateLines(number, number);
        return true;
    }
    LongLine& line = *found->second;
    const std::int64_t start = text_.lines().start(number);
    auto k = static_cast<std::size_t>(std::upper_bound(line.starts.begin(), line.starts.end(), from - start) -
                                      line.starts.begin());
    if (k > 0) --k;
    if (k == 0) cache_.erase(number);
    bool dropped = false;
    for (; k < line.starts.size() && start + line.starts[k] < to; ++k) {
        if (!line.blocks[k]) continue;
        line.blocks[k].reset();
        --line.laidOut;
        --piecesLaidOut_;
        dropped = true;
    }
    return dropped;
}

bool ViewLayout::piecesFit(std::int64_t number) const {
    const auto found = long_.find(number);
    return found != long_.end() && isLong(number) && found->second->length == lineLength(number);
}

std::optional<QRectF> ViewLayout::stretchArea(std::int64_t number, TextRange stretch) {
    if (!piecesFit(number) || isHidden(number)) return std::nullopt;
    LongLine& line = longLine(number);
    if (!line.wrap) return std::nullopt;
    // Pieces not laid out are not shown: their estimated extents bound them.
    const double lineTop = top(number);
    const std::size_t first = pieceOf(line, stretch.start);
    double upper = lineTop + before(line, first);
    if (const auto& b = line.blocks[first]) {
        const QRectF row = caretIn(*b, stretch.start);
        upper = std::max(upper, upper + row.top() - row.height());
    }
    const std::size_t last = pieceOf(line, std::max(stretch.start, stretch.end - 1));
    const double lower = lineTop + before(line, last + 1);
    return QRectF(0, upper, width_, std::max(0.0, lower - upper));
}

void ViewLayout::moveBlocks(std::int64_t first, std::int64_t oldCount, std::int64_t newCount) {
    // Blocks after the edit keep their layout but move: to their new line
    // number and to where that line now starts in the text. The blocks stay
    // in the map: a key that keeps the line count changes no key, and one
    // that adds or takes away lines moves the nodes after it to their new
    // keys, instead of the map and its thousands of nodes being made again.
    const auto& lines = text_.lines();
    const std::int64_t delta = newCount - oldCount;
    if (delta == 0) {
        // A key that keeps the line count (a letter) renumbers nothing: the
        // blocks after it only moved along the text, and each catches up
        // with where its line now starts when it is next asked for (see
        // block). A key then costs the blocks of its own lines, not a walk
        // over every block kept, most of them long out of the cache.
        for (std::int64_t l = first; l < first + oldCount; ++l) cache_.erase(l);
        return;
    }
    const std::int64_t count = lines.count();
    std::vector<decltype(cache_)::node_type> renumbered;
    for (auto it = cache_.begin(); it != cache_.end();) {
        const std::int64_t line = it->first;
        Block& block = *it->second;
        if (line < first) {
            ++it;
        } else if (line < first + oldCount || line + delta > count) {
            it = cache_.erase(it);
        } else {
            const std::int64_t now = line + delta;
            shiftBlock(block, now, lines.start(now) - block.start);
            auto next = std::next(it);
            renumbered.push_back(cache_.extract(it));
            renumbered.back().key() = now;
            it = next;
        }
    }
    for (auto& node : renumbered) cache_.insert(std::move(node));
}

void ViewLayout::linesReplaced(std::int64_t first, std::int64_t oldCount, std::int64_t newCount,
                               std::optional<Edit> edit) {
    changedFrom(first);
    moveBlocks(first, oldCount, newCount);
    longLinesReplaced(first, oldCount, newCount, edit);
    // The new lines that are long take the sum of their pieces.
    const auto longHeights = [&] {
        for (std::int64_t l = first; l < first + newCount && !long_.empty(); ++l) {
            auto found = long_.find(l);
            if (found != long_.end() && !isHidden(l)) setHeight(l, longHeight(*found->second));
        }
    };
    if (oldCount == newCount) {
        longHeights();
        return;
    }
    lastTop_.reset();
    // Only the difference is inserted or erased, so the heights after the
    // edit (one for each line of a large file) move once, not twice.
    const auto edited = static_cast<std::size_t>(
        std::clamp<std::int64_t>(first - 1, 0, static_cast<std::int64_t>(heights_.size())));
    const std::int64_t had = std::min<std::int64_t>(oldCount, static_cast<std::int64_t>(heights_.size() - edited));
    if (newCount > had)
        heights_.insert(edited + static_cast<std::size_t>(had), static_cast<std::size_t>(newCount - had),
                        static_cast<float>(lineHeight_));
    else
        heights_.erase(edited + static_cast<std::size_t>(newCount), static_cast<std::size_t>(had - newCount));
    for (std::int64_t l = first; l < first + newCount; ++l)
        heights_.set(static_cast<std::size_t>(l - 1), static_cast<float>(estimate(l)));
    sumsAfterShift(edited, had, newCount);
    longHeights();
}

QFont ViewLayout::fontFor(const TextAttributes& a) const {
    QFont f = a.font == FontRole::fixedPitch ? theme_->font()
              : a.font == FontRole::systemMono ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                               : theme_->body();
    if (a.font == FontRole::systemMono) f.setPixelSize(theme_->body().pixelSize());
    if (a.pixelSize > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(a.pixelSize))));
    if (a.bold) f.setBold(true);
    if (a.italic) f.setItalic(true);
    return f;
}

const QTextCharFormat& ViewLayout::format(AttributeStore::AttrId id) {
    if (formats_.size() <= id) formats_.resize(id + 1);
    auto& slot = formats_[id];
    if (!slot) {
        const TextAttributes& a = text_.attributes().attributes(id);
        QTextCharFormat f;
        QFont font = fontFor(a);
        f.setFont(font);
        if (a.foreground.set) f.setForeground(Theme::toQColor(a.foreground.resolved(dark_)));
        if (a.background.set) f.setBackground(Theme::toQColor(a.background.resolved(dark_)));
        if (a.underline) f.setFontUnderline(true);
        if (a.strikeThrough) f.setFontStrikeOut(true);
        if (a.misspelled) {
            f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            f.setUnderlineColor(QColor(0xe0, 0x20, 0x20));
        }
        if (a.kern > 0) {
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(a.kern);
        }
        if (a.baselineOffset != 0) {
            const double size = font.pixelSize() > 0 ? font.pixelSize() : 13;
            f.setBaselineOffset(100.0 * a.baselineOffset / size);
        }
        slot = f;
    }
    return *slot;
}

ViewLayout::Block& ViewLayout::block(std::int64_t line) {
    line = std::clamp<std::int64_t>(line, 1, std::max<std::int64_t>(lineCount(), 1));
    if (isLong(line) && !isHidden(line)) {
        prunePieces();
        return piece(longLine(line), line, 0);
    }
    auto found = cache_.find(line);
    if (found != cache_.end()) {
        Block& kept = *found->second;
        kept.used = ++clock_;
        // An edit before it that kept the line count left it where it was.
        const std::int64_t start = text_.lines().start(line);
        if (kept.start != start) shiftBlock(kept, line, start - kept.start);
        return kept;
    }
    if (cache_.size() >= cacheLimit) {
        // Drop the least recently used tenth in one pass.
        std::vector<std::uint64_t> ages;
        ages.reserve(cache_.size());
        for (const auto& [l, b] : cache_) ages.push_back(b->used);
        auto cut = ages.begin() + static_cast<std::ptrdiff_t>(cacheLimit / 10);
        std::nth_element(ages.begin(), cut, ages.end());
        std::uint64_t limit = *cut;
        for (auto it = cache_.begin(); it != cache_.end();) it = it->second->used <= limit ? cache_.erase(it) : std::next(it);
    }
    if (glyphBytesLeft_ < glyphBytes(glyphBlockUnits)) dropOldGlyphs();
    auto made = std::make_unique<Block>();
    made->line = line;
    made->used = ++clock_;
    layOut(*made);
    Block& result = *made;
    cache_[line] = std::move(made);
    return result;
}

void ViewLayout::dropOldGlyphs() {
    std::vector<std::uint64_t> ages;
    for (const auto& [l, b] : cache_)
        if (b->keptGlyphBytes > 0 && b->used + recentUses <= clock_) ages.push_back(b->used);
    if (ages.empty()) return;
    auto cut = ages.begin() + static_cast<std::ptrdiff_t>(ages.size() / 2);
    std::nth_element(ages.begin(), cut, ages.end());
    const std::uint64_t limit = *cut;
    for (auto it = cache_.begin(); it != cache_.end();)
        it = it->second->keptGlyphBytes > 0 && it->second->used <= limit ? cache_.erase(it) : std::next(it);
}

void ViewLayout::layOut(Block& block) {
    ++layoutsMade_;
    const auto& lines = text_.lines();
    std::int64_t length = text_.length();
    std::int64_t ls = lines.start(block.line);
    std::int64_t le = lines.end(block.line, length);
    std::int64_t ce = le;
    if (ce > ls && text_.content().at(static_cast<std::size_t>(ce - 1)) == u'\n') --ce;
    const bool hidden = isHidden(block.line);
    if (hidden && ce - ls > longLineUnits) {
        // A hidden line shows nothing: a huge one is not copied to find that out.
        block.start = ls;
        block.length = ce - ls;
        block.extras.clear();
        block.image.reset();
        block.formulas.clear();
        block.layout.clearLayout();
        block.layout.setText(QString());
        block.layout.beginLayout();
        block.layout.endLayout();
        block.height = 0;
        setHeight(block.line, 0);
        return;
    }
    const Shape made = shape(block, ls, ce, hidden);
    if (hidden) {
        block.height = 0;
        setHeight(block.line, 0);
        return;
    }
    widest_ = std::max(widest_, made.width);
    block.height = made.height;
    setHeight(block.line, block.height);
}

ViewLayout::Shape ViewLayout::shape(Block& block, std::int64_t ls, std::int64_t ce, bool hidden, bool piece) {
    const auto& lines = text_.lines();
    std::int64_t length = text_.length();
    block.start = ls;
    block.length = ce - ls;
    block.extras.clear();
    block.image.reset();
    block.formulas.clear();

    const std::u16string units = text_.content().substr(static_cast<std::size_t>(ls), static_cast<std::size_t>(ce - ls));
    QString s(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
    QList<QTextLayout::FormatRange> ranges;
    const auto& store = text_.attributes();
    for (const auto& run : store.lineRuns(lines, length, block.line, ls, ce)) {
        std::int64_t rs = run.start - ls, re = std::min(run.end, ce) - ls;
        if (re <= rs) continue;
        const TextAttributes& a = store.attributes(run.attributes);
        if (a.image && !block.image) block.image = a.image;
        if (a.latex) block.formulas.emplace_back(run.start, a.latex);
        if (a.collapsed) {
            for (std::int64_t i = rs; i < re; ++i) s[static_cast<qsizetype>(i)] = QChar(wordJoiner);
            if (a.kern > 0) { // room for what is drawn over the collapsed text
                QTextCharFormat f;
                f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                f.setFontLetterSpacing(a.kern);
                ranges.append({static_cast<int>(re - 1), 1, f});
            }
            continue;
        }
        if (run.attributes != AttributeStore::base)
            ranges.append({static_cast<int>(rs), static_cast<int>(re - rs), format(run.attributes)});
        if (!a.entityDisplay.empty() && run.end <= ce) {
            QTextCharFormat f = format(run.attributes);
            f.setForeground(QBrush());
            block.extras.push_back({run.end - 1, QString::fromStdU16String(a.entityDisplay), f});
        }
    }
    // Line ends and separators inside a line: one unit each, so positions stay equal.
    qsizetype run = 0, longestRun = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char16_t c = s[i].unicode();
        if (c == u'\r') s[i] = QChar(i + 1 == s.size() && block.endsLine ? wordJoiner : char16_t(0x240D));
        else if (c == 0x2028 || c == 0x2029) s[i] = QChar(char16_t(0x21B5));
        run = s[i].isSpace() ? 0 : run + 1;
        longestRun = std::max(longestRun, run);
    }
    // Wrapping at word boundaries looks for the end of the word at every
    // row it makes: a word of a megabyte (an encoded image, a long link)
    // would take minutes. A line with a word far wider than any view wraps
    // anywhere instead, which makes each row in one step.
    constexpr qsizetype longestWord = 1000;

    block.layout.clearLayout();
    if (block.glyphBudget) *block.glyphBudget += block.keptGlyphBytes;
    block.keptGlyphBytes = 0;
    block.glyphBudget = nullptr;
    std::int64_t& budget = piece ? pieceGlyphBytesLeft_ : glyphBytesLeft_;
    const bool keep = (piece || s.size() <= glyphBlockUnits) && glyphBytes(s.size()) <= budget;
    if (keep) {
        block.keptGlyphBytes = glyphBytes(s.size());
        block.glyphBudget = &budget;
        budget -= block.keptGlyphBytes;
    }
    block.layout.setCacheEnabled(keep);
    block.layout.setText(s);
    block.layout.setFont(theme_->body());
    QTextOption option;
    option.setWrapMode(!wrap_                     ? QTextOption::NoWrap
                       : longestRun > longestWord ? QTextOption::WrapAnywhere
                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The theme does not change under a layout: its column is measured once.
    if (column_ <= 0) column_ = theme_->columnWidth();
    const double column = column_;
    option.setTabStopDistance(8 * column);
    block.layout.setTextOption(option);
    block.layout.setFormats(ranges);
    if (preeditOffset_ >= ls && (preeditOffset_ < ce || (preeditOffset_ == ce && block.endsLine)))
        block.layout.setPreeditArea(static_cast<int>(preeditOffset_ - ls), preedit_);
    else
        block.layout.setPreeditArea(-1, QString());

    if (hidden) {
        block.layout.beginLayout();
        block.layout.endLayout();
        return {};
    }
    const ParagraphStyle& ps = store.paragraph(store.paragraphOf(block.line));
    // A piece after a line's first continues its last row when lines do not
    // wrap, and starts a wrapped row when they do.
    double first = block.startsLine ? ps.firstLine * column : wrap_ ? ps.wrapped * column : 0;
    double wrapped = ps.wrapped * column;
    double y = 0;
    block.layout.beginLayout();
    for (bool isFirst = true;; isFirst = false) {
        QTextLine tl = block.layout.createLine();
        if (!tl.isValid()) break;
        double indent = isFirst ? first : wrapped;
        tl.setLineWidth(std::max(1.0, width_ - indent));
        tl.setPosition(QPointF(indent, y));
        y += std::max<double>(tl.height(), ps.minimumLineHeight) + ps.lineSpacing;
    }
    if (block.endsLine || !wrap_) y += ps.paragraphSpacing;
    block.layout.endLayout();
    Shape made;
    for (int i = 0; i < block.layout.lineCount(); ++i) {
        QTextLine tl = block.layout.lineAt(i);
        // Pieces side by side meet where the text ends, spaces included.
        made.width = std::max(made.width, block.startsLine && block.endsLine
                                              ? tl.x() + tl.naturalTextWidth()
                                              : tl.cursorToX(tl.textStart() + tl.textLength()));
    }
    made.height = std::max(y, 1.0);
    return made;
}

// ---- Long lines ----

std::int64_t ViewLayout::lineLength(std::int64_t line) const {
    const auto& lines = text_.lines();
    const std::int64_t ls = lines.start(line);
    std::int64_t ce = lines.end(line, text_.length());
    if (ce > ls && text_.content().at(static_cast<std::size_t>(ce - 1)) == u'\n') --ce;
    return ce - ls;
}

bool ViewLayout::isLong(std::int64_t line) const {
    if (line < 1 || line > lineCount()) return false;
    const auto& lines = text_.lines();
    return lines.end(line, text_.length()) - lines.start(line) > longLineUnits;
}

std::vector<std::int64_t> ViewLayout::cut(std::int64_t lineStart, std::int64_t from, std::int64_t to) const {
    const ChunkedText& text = text_.content();
    const auto at = [&](std::int64_t i) { return text.at(static_cast<std::size_t>(lineStart + i)); };
    std::vector<std::int64_t> starts;
    for (std::int64_t s = from;;) {
        starts.push_back(s);
        if (to - s <= pieceUnits + pieceUnits / 4) break;
        // After a space near the nominal end, so that a word stays whole;
        // failing that, never between a surrogate pair or before a mark.
        const std::int64_t nominal = s + pieceUnits;
        std::int64_t e = nominal;
        while (e > nominal - pieceUnits / 8 && !QChar(at(e - 1)).isSpace()) --e;
        if (e <= nominal - pieceUnits / 8) {
            e = nominal;
            while (e > s + 1 && (QChar::isLowSurrogate(at(e)) || QChar(at(e)).isMark())) --e;
        }
        s = e;
    }
    return starts;
}

float ViewLayout::pieceEstimate(std::int64_t length) const {
    const double advance = static_cast<double>(length) * charWidth_;
    if (!wrap_) return static_cast<float>(advance);
    return static_cast<float>(std::max(1.0, std::ceil(advance / width_)) * lineHeight_);
}

void ViewLayout::estimatePieces(LongLine& line, std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k) {
        const std::int64_t end = k + 1 < line.starts.size() ? line.starts[k + 1] : line.length;
        line.extents[k] = pieceEstimate(end - line.starts[k]);
    }
    line.summed = std::min(line.summed, from + 1);
}

ViewLayout::LongLine& ViewLayout::longLine(std::int64_t number) {
    auto& slot = long_[number];
    const std::int64_t start = text_.lines().start(number);
    const std::int64_t length = lineLength(number);
    if (!slot || slot->start != start || slot->length != length) {
        if (slot) dropPieces(*slot);
        slot = std::make_unique<LongLine>();
        slot->start = start;
        slot->length = length;
        slot->starts = cut(start, 0, length);
        slot->extents.resize(slot->starts.size());
        slot->blocks.resize(slot->starts.size());
        slot->wrap = wrap_;
        estimatePieces(*slot, 0, slot->starts.size());
        setHeight(number, longHeight(*slot));
    } else if (slot->wrap != wrap_) {
        // Stacked pieces became side by side or back: every extent is another one.
        dropPieces(*slot);
        slot->wrap = wrap_;
        slot->rowHeight = 0;
        estimatePieces(*slot, 0, slot->starts.size());
        setHeight(number, longHeight(*slot));
    }
    return *slot;
}

double ViewLayout::before(LongLine& line, std::size_t k) const {
    line.sums.resize(line.starts.size() + 1);
    line.sums[0] = 0;
    for (; line.summed <= k; ++line.summed)
        line.sums[line.summed] = line.sums[line.summed - 1] + line.extents[line.summed - 1];
    return line.sums[k];
}

double ViewLayout::longHeight(LongLine& line) const {
    if (!line.wrap) return std::max(line.rowHeight, lineHeight_);
    return before(line, line.starts.size());
}

std::size_t ViewLayout::pieceAt(LongLine& line, double along) const {
    before(line, line.starts.size());
    auto found = std::upper_bound(line.sums.begin() + 1, line.sums.end(), along);
    return std::min<std::size_t>(static_cast<std::size_t>(found - line.sums.begin()) - 1, line.starts.size() - 1);
}

std::size_t ViewLayout::pieceOf(const LongLine& line, std::int64_t offset) const {
    auto found = std::upper_bound(line.starts.begin(), line.starts.end(), offset - line.start);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(found - line.starts.begin() - 1, 0));
}

QPointF ViewLayout::pieceOrigin(LongLine& line, std::int64_t number, std::size_t k) const {
    const double along = before(line, k);
    return line.wrap ? QPointF(0, top(number) + along) : QPointF(along, top(number));
}

void ViewLayout::dropPieces(LongLine& line) {
    for (auto& b : line.blocks) b.reset();
    piecesLaidOut_ -= line.laidOut;
    line.laidOut = 0;
}

ViewLayout::Block& ViewLayout::piece(LongLine& line, std::int64_t number, std::size_t k) {
    auto& slot = line.blocks[k];
    if (slot) {
        slot->used = ++clock_;
        return *slot;
    }
    ++layoutsMade_;
    slot = std::make_unique<Block>();
    Block& b = *slot;
    b.line = number;
    b.used = ++clock_;
    b.startsLine = k == 0;
    b.endsLine = k + 1 == line.starts.size();
    const std::int64_t from = line.start + line.starts[k];
    const std::int64_t to = line.start + (b.endsLine ? line.length : line.starts[k + 1]);
    const Shape made = shape(b, from, to, false, true);
    b.height = made.height;
    ++line.laidOut;
    ++piecesLaidOut_;
    const auto extent = static_cast<float>(line.wrap ? made.height : made.width);
    if (extent != line.extents[k]) {
        line.extents[k] = extent;
        line.summed = std::min(line.summed, k + 1);
    }
    if (!line.wrap) line.rowHeight = std::max(line.rowHeight, made.height);
    setHeight(number, longHeight(line));
    widest_ = std::max(widest_, line.wrap ? made.width : before(line, line.starts.size()));
    return b;
}

void ViewLayout::prunePieces() {
    if (piecesLaidOut_ <= pieceLimit) return;
    std::vector<std::uint64_t> ages;
    for (const auto& [number, line] : long_)
        if (line->laidOut > 0)
            for (const auto& b : line->blocks)
                if (b) ages.push_back(b->used);
    // The most recent half stays.
    auto cut = ages.begin() + static_cast<std::ptrdiff_t>(ages.size() - pieceLimit / 2);
    std::nth_element(ages.begin(), cut, ages.end());
    const std::uint64_t limit = *cut;
    for (auto& [number, line] : long_) {
        if (line->laidOut == 0) continue;
        for (auto& b : line->blocks) {
            if (b && b->used < limit) {
                b.reset();
                --line->laidOut;
                --piecesLaidOut_;
            }
        }
    }
}

std::vector<ViewLayout::Placed> ViewLayout::blocksIn(std::int64_t number, const QRectF& area) {
    std::vector<Placed> out;
    number = std::clamp<std::int64_t>(number, 1, std::max<std::int64_t>(lineCount(), 1));
    if (!isLong(number) || isHidden(number)) {
        Block& b = block(number);
        out.push_back({&b, QPointF(0, top(number))});
        return out;
    }
    prunePieces();
    LongLine& line = longLine(number);
    const double lineTop = top(number);
    const double from = line.wrap ? area.top() - lineTop : area.left();
    const double to = line.wrap ? area.bottom() - lineTop : area.right();
    for (std::size_t k = pieceAt(line, std::max(0.0, from)); k < line.starts.size(); ++k) {
        const double along = before(line, k);
        if (!out.empty() && along > to) break;
        Block& b = piece(line, number, k);
        out.push_back({&b, line.wrap ? QPointF(0, lineTop + along) : QPointF(along, lineTop)});
    }
    return out;
}

ViewLayout::Placed ViewLayout::placedAt(std::int64_t number, std::int64_t offset) {
    if (!isLong(number) || isHidden(number)) {
        Block& b = block(number);
        return {&b, QPointF(0, top(number))};
    }
    prunePieces();
    LongLine& line = longLine(number);
    const std::size_t k = pieceOf(line, offset);
    Block& b = piece(line, number, k);
    return {&b, pieceOrigin(line, number, k)};
}

// The pieces of the edited long lines that an edit keeps, and what its
// replaced pieces measured.
struct ViewLayout::LongLineSplice {
    struct Kept {
        std::int64_t start; // in the new text
        float extent;
        std::unique_ptr<Block> block;
    };
    std::vector<Kept> prefix, suffix;
    double replaced = 0;
    std::int64_t prefixEnd = -1, suffixStart = -1; // new text offsets
    bool oneLine = false;                           // the edit's first and last lines were one long line
};

std::unordered_map<std::int64_t, std::unique_ptr<ViewLayout::LongLine>>
ViewLayout::moveLongLines(std::int64_t first, std::int64_t oldCount, std::int64_t newCount) {
    const auto& lines = text_.lines();
    const std::int64_t delta = newCount - oldCount;
    std::unordered_map<std::int64_t, std::unique_ptr<LongLine>> moved, edited;
    moved.reserve(long_.size());
    for (auto& [number, line] : long_) {
        if (number < first) {
            moved.emplace(number, std::move(line));
        } else if (number >= first + oldCount) {
            const std::int64_t now = number + delta;
            if (now > lines.count()) {
                dropPieces(*line);
                continue;
            }
            const std::int64_t shift = lines.start(now) - line->start;
            line->start += shift;
            for (auto& b : line->blocks)
                if (b) shiftBlock(*b, now, shift);
            moved.emplace(now, std::move(line));
        } else {
            edited.emplace(number, std::move(line));
        }
    }
    long_ = std::move(moved);
    return edited;
}

ViewLayout::LongLineSplice ViewLayout::keptPieces(LongLine* head, LongLine* tail, const Edit& edit) {
    const std::int64_t shift = edit.newEnd - edit.oldEnd;
    LongLineSplice out;
    out.oneLine = head == tail;
    auto& prefix = out.prefix;
    auto& suffix = out.suffix;
    if (head) {
        out.prefixEnd = head->start;
        for (std::size_t k = 0; k < head->starts.size(); ++k) {
            const std::int64_t s = head->start + head->starts[k];
            const std::int64_t e = head->start + (k + 1 < head->starts.size() ? head->starts[k + 1] : head->length);
            if (e < edit.start) {
                prefix.push_back({s, head->extents[k], std::move(head->blocks[k])});
                out.prefixEnd = e;
            } else if (s <= edit.oldEnd || head != tail) {
                out.replaced += head->extents[k];
            }
        }
    }
    if (tail) {
        out.suffixStart = tail->start + tail->length + shift;
        for (std::size_t k = tail->starts.size(); k-- > 0;) {
            const std::int64_t s = tail->start + tail->starts[k];
            if (s <= edit.oldEnd) break;
            if (tail->blocks[k]) shiftBlock(*tail->blocks[k], 0, shift);
            suffix.push_back({s + shift, tail->extents[k], std::move(tail->blocks[k])});
            out.suffixStart = s + shift;
        }
        std::reverse(suffix.begin(), suffix.end());
        if (tail != head)
            for (std::size_t k = 0; k < tail->starts.size(); ++k)
                if (tail->start + tail->starts[k] <= edit.oldEnd) out.replaced += tail->extents[k];
    }
    return out;
}

void ViewLayout::buildLongLine(std::int64_t number, LongLineSplice& splice, bool withPrefix, bool withSuffix) {
    const auto& lines = text_.lines();
    std::vector<LongLineSplice::Kept>* before = withPrefix ? &splice.prefix : nullptr;
    std::vector<LongLineSplice::Kept>* after = withSuffix ? &splice.suffix : nullptr;
    const std::int64_t start = lines.start(number);
    const std::int64_t length = lineLength(number);
    if (lines.end(number, text_.length()) - start <= longLineUnits) return;
    auto made = std::make_unique<LongLine>();
    made->start = start;
    made->length = length;
    made->wrap = wrap_;
    std::int64_t from = 0;
    if (before)
        for (auto& kept : *before) {
            made->starts.push_back(kept.start - start);
            made->extents.push_back(kept.extent);
            made->blocks.push_back(std::move(kept.block));
        }
    if (before && !before->empty()) from = splice.prefixEnd - start;
    std::int64_t to = after && !after->empty() ? splice.suffixStart - start : length;
    const std::size_t fresh = made->starts.size();
    if (to > from || made->starts.empty()) {
        for (std::int64_t s : cut(start, from, std::max(from, to))) made->starts.push_back(s);
        made->extents.resize(made->starts.size());
        made->blocks.resize(made->starts.size());
        estimatePieces(*made, fresh, made->starts.size());
        if (made->starts.size() == fresh + 1 && splice.replaced > 0 && splice.oneLine && wrap_)
            made->extents[fresh] = static_cast<float>(splice.replaced);
    }
    if (after)
        for (auto& kept : *after) {
            made->starts.push_back(kept.start - start);
            made->extents.push_back(kept.extent);
            made->blocks.push_back(std::move(kept.block));
        }
    for (std::size_t k = 0; k < made->blocks.size(); ++k) {
        if (!made->blocks[k]) continue;
        Block& b = *made->blocks[k];
        b.line = number;
        b.startsLine = k == 0;
        b.endsLine = k + 1 == made->blocks.size();
        ++made->laidOut;
    }
    made->summed = 1;
    long_[number] = std::move(made);
}

void ViewLayout::longLinesReplaced(std::int64_t first, std::int64_t oldCount, std::int64_t newCount,
                                   const std::optional<Edit>& edit) {
    if (long_.empty()) return;
    auto edited = moveLongLines(first, oldCount, newCount);
    LongLine* head = edited.count(first) ? edited[first].get() : nullptr;
    LongLine* tail = edited.count(first + oldCount - 1) ? edited[first + oldCount - 1].get() : nullptr;
    if (edit && (head || tail)) {
        // The pieces wholly before the edit stay with its first line and
        // those wholly after it with its last; the pieces between are cut
        // afresh. The extents of those it replaced go to what replaces them
        // when that is one piece, so the rows below do not jump.
        LongLineSplice splice = keptPieces(head, tail, *edit);
        // Blocks moved out of the old lines no longer count there.
        for (auto& [number, line] : edited) {
            piecesLaidOut_ -= line->laidOut;
            line->laidOut = 0;
        }
        if (newCount == 1) {
            buildLongLine(first, splice, true, true);
        } else {
            buildLongLine(first, splice, true, false);
            buildLongLine(first + newCount - 1, splice, false, true);
        }
        // An edit within one line built one line: its pieces count once.
        const std::int64_t last = first + newCount - 1;
        for (std::int64_t number : {first, last}) {
            if (auto found = long_.find(number); found != long_.end()) piecesLaidOut_ += found->second->laidOut;
            if (last == first) break;
        }
    } else {
        for (auto& [number, line] : edited) dropPieces(*line);
    }
}

std::int64_t ViewLayout::offsetIn(const Block& b, QPointF local) const {
    int count = b.layout.lineCount();
    if (count == 0) return b.start;
    QTextLine target = b.layout.lineAt(count - 1);
    for (int i = 0; i < count; ++i) {
        QTextLine tl = b.layout.lineAt(i);
        if (local.y() < tl.y() + tl.height()) {
            target = tl;
            break;
        }
    }
    return b.start + std::clamp<std::int64_t>(target.xToCursor(local.x()), 0, caretLength(b));
}

std::int64_t ViewLayout::caretLength(const Block& b) const {
    const ChunkedText& text = text_.content();
    const auto end = static_cast<std::size_t>(b.start + b.length);
    if (b.endsLine && b.length > 0 && text.at(end - 1) == u'\r' && end < text.size() && text.at(end) == u'\n')
        return b.length - 1;
    return b.length;
}

std::int64_t ViewLayout::offsetAt(QPointF point) {
    std::int64_t number = lineAt(point.y());
    if (!isLong(number) || isHidden(number)) {
        Block& b = block(number);
        return offsetIn(b, QPointF(point.x(), point.y() - top(number)));
    }
    prunePieces();
    LongLine& line = longLine(number);
    const double along = line.wrap ? point.y() - top(number) : point.x();
    std::size_t k = pieceAt(line, along);
    // Laying a piece out makes its extent exact: the point may lie in the next one.
    while (true) {
        piece(line, number, k);
        if (k + 1 >= line.starts.size() || along < before(line, k + 1)) break;
        ++k;
    }
    Block& b = piece(line, number, k);
    return offsetIn(b, point - pieceOrigin(line, number, k));
}

QRectF ViewLayout::caretIn(const Block& b, std::int64_t offset) const {
    auto pos = static_cast<int>(std::clamp<std::int64_t>(offset - b.start, 0, b.length));
    if (preeditOffset_ >= 0 && preeditOffset_ == offset) pos += static_cast<int>(preedit_.size());
    QTextLine tl = b.layout.lineForTextPosition(pos);
    if (!tl.isValid() && b.layout.lineCount() > 0) tl = b.layout.lineAt(b.layout.lineCount() - 1);
    if (!tl.isValid()) return QRectF(0, 0, 1, lineHeight_);
    double x = tl.cursorToX(pos);
    return QRectF(x, tl.y(), 1, tl.height());
}

QRectF ViewLayout::caretRect(std::int64_t offset) {
    std::int64_t number = text_.lines().line(offset);
    Placed at = placedAt(number, offset);
    return caretIn(*at.block, offset).translated(at.origin);
}

std::int64_t ViewLayout::enter(std::int64_t number, double x, int direction) {
    if (isLong(number)) {
        prunePieces();
        LongLine& line = longLine(number);
        std::size_t k = line.wrap ? (direction > 0 ? 0 : line.starts.size() - 1) : pieceAt(line, x);
        Block& b = piece(line, number, k);
        const double local = x - pieceOrigin(line, number, k).x();
        if (b.layout.lineCount() == 0) return b.start;
        QTextLine target = b.layout.lineAt(direction > 0 ? 0 : b.layout.lineCount() - 1);
        return b.start + std::clamp<std::int64_t>(target.xToCursor(local), 0, caretLength(b));
    }
    Block& nb = block(number);
    if (nb.layout.lineCount() == 0) return nb.start;
    QTextLine target = nb.layout.lineAt(direction > 0 ? 0 : nb.layout.lineCount() - 1);
    return nb.start + std::clamp<std::int64_t>(target.xToCursor(x), 0, caretLength(nb));
}

std::optional<std::int64_t> ViewLayout::verticalMove(std::int64_t offset, double x, int direction) {
    std::int64_t number = text_.lines().line(offset);
    Placed at = placedAt(number, offset);
    Block& b = *at.block;
    auto pos = static_cast<int>(std::clamp<std::int64_t>(offset - b.start, 0, b.length));
    QTextLine tl = b.layout.lineForTextPosition(pos);
    int index = tl.isValid() ? tl.lineNumber() : 0;
    int next = index + direction;
    const double local = x - at.origin.x();
    if (next >= 0 && next < b.layout.lineCount())
        return b.start + std::clamp<std::int64_t>(b.layout.lineAt(next).xToCursor(local), 0, caretLength(b));
    if (isLong(number) && !isHidden(number) && wrap_) {
        // The next or previous piece's nearest row.
        LongLine& line = longLine(number);
        const std::size_t k = pieceOf(line, b.start);
        if ((direction > 0 && k + 1 < line.starts.size()) || (direction < 0 && k > 0)) {
            Block& nb = piece(line, number, direction > 0 ? k + 1 : k - 1);
            if (nb.layout.lineCount() == 0) return nb.start;
            QTextLine target = nb.layout.lineAt(direction > 0 ? 0 : nb.layout.lineCount() - 1);
            return nb.start + std::clamp<std::int64_t>(target.xToCursor(x), 0, caretLength(nb));
        }
    }
    for (std::int64_t l = number + direction; l >= 1 && l <= lineCount(); l += direction) {
        if (isHidden(l)) continue;
        return enter(l, x, direction);
    }
    return std::nullopt;
}

std::size_t ViewLayout::bytesUsed() const {
    std::size_t pieces = 0;
    for (const auto& [number, line] : long_)
        pieces += sizeof(LongLine) + line->starts.capacity() * sizeof(std::int64_t) +
                  line->extents.capacity() * sizeof(float) + line->blocks.capacity() * sizeof(void*) +
                  line->sums.capacity() * sizeof(double);
    return heights_.bytesUsed() + tree_.capacity() * sizeof(double) +
           (cache_.size() + piecesLaidOut_) * (sizeof(Block) + 512) + static_cast<std::size_t>(glyphBytesKept()) +
           static_cast<std::size_t>(pieceGlyphBudgetBytes - pieceGlyphBytesLeft_) + pieces;
}

} // namespace quivane
