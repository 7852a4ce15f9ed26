/*
 * Holds a text with a point and markers and keeps them in step as the text is edited, measured and
 * parsed. An edit primitive first lowers the two unchanged bounds against the old length, then has
 * splice rewrite the units, and last shifts point and the registered markers. After each splice,
 * textChanged repoints the view and raises a generation number, by which wholeTree knows that its
 * tree is out of date. The line and column methods read the current view and move point by plain
 * offsets; only a forced column move edits, and it does so through the same primitives.
 */
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

#include <algorithm>
#include <string>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// Cuts the system clock to whole milliseconds.
Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace

// The base class is initialised before message_, so the UTF-8 conversion reads the text before it
// is moved away.
EmacsBuffer::UserError::UserError(std::u16string message)
    : quivane::UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

// A null text becomes an empty one. view_ is made from shared_, so shared_ has to stay declared
// before view_ in the class.
EmacsBuffer::EmacsBuffer(std::shared_ptr<const std::u16string> text, std::int64_t point,
                         const OrgSettings& settings, const EditingOptions& options, Instant now,
                         CalendarContext calendar)
    : now(now), calendar(std::move(calendar)),
      shared_(text ? std::move(text) : std::make_shared<const std::u16string>()), view_(*shared_),
      settings_(std::make_shared<const OrgSettings>(settings)), options_(options) {
    // Keeps the starting text alive for the buffer's whole life, since wholeTree reparses against
    // it even after the first edit lets go of shared_.
    original_ = shared_;
    // With no edit yet, both bounds cover the whole text and so overlap; the first edit parts
    // them.
    unchangedPrefix_ = unchangedSuffix_ = length();
    // Comes last because the check needs the view's length; a point outside the text makes
    // construction throw.
    setPoint(point);
}

EmacsBuffer::EmacsBuffer(std::shared_ptr<const std::u16string> text, std::int64_t point,
                         const OrgSettings& settings, const EditingOptions& options)
    : EmacsBuffer(std::move(text), point, settings, options, currentInstant(), CalendarContext::systemZone()) {}

EmacsBuffer::EmacsBuffer(std::u16string text, std::int64_t point, const OrgSettings& settings,
                         const EditingOptions& options)
    : EmacsBuffer(std::make_shared<const std::u16string>(std::move(text)), point, settings, options) {}

// An offset equal to the length is valid here, as it is the place after the last unit; unitAt is
// stricter because it must read a unit.
void EmacsBuffer::checkPosition(std::int64_t at, const char* what) const {
    if (at < 0 || at > length()) {
        throw InvalidPosition(std::string("Internal error: ") + what + " " + std::to_string(at) +
                              " lies outside the text (length " + std::to_string(length()) + ").");
    }
}

char16_t EmacsBuffer::unitAt(std::int64_t at) const {
    if (at < 0 || at >= length())
        throw InvalidPosition("Internal error: no unit at offset " + std::to_string(at) + " of a text of length " +
                              std::to_string(length()) + ".");
    return view_[static_cast<size_t>(at)];
}

// The result aliases the current text, so it must not be kept across an edit.
std::u16string_view EmacsBuffer::slice(std::int64_t from, std::int64_t to) const {
    checkPosition(from, "range start");
    checkPosition(to, "range end");
    if (to < from) throw InvalidPosition("Internal error: a range of the buffer is reversed.");
    return view_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// Before the first edit this hands out the shared text itself. Later the copy is made on request
// and kept until textChanged drops it; strings already handed out keep their old content.
std::shared_ptr<const std::u16string> EmacsBuffer::string() const {
    if (!owned_) return shared_;
    if (!cachedString_) cachedString_ = std::make_shared<const std::u16string>(own_);
    return cachedString_;
}

// The reference is to tree_, which the first call after an edit overwrites.
const OrgTree& EmacsBuffer::wholeTree() {
    if (tree_ && treeGeneration_ == textGeneration_) return *tree_;
    if (!originalTree_) originalTree_ = OrgParser::parse(*original_, *settings_);
    if (!owned_) {
        tree_ = originalTree_;
    } else {
        // Everything before the unchanged prefix and after the unchanged
        // suffix is the original text.
        const auto oldLength = static_cast<std::int64_t>(original_->size());
        // Describes all edits so far as one replacement in the original text. If 3 units were
        // inserted at offset 4 of 10, the prefix is 4 and the suffix 6, so the edit replaces [4,
        // 4) by units 4 to 7 of the new text. Edits far apart widen this stretch to span
        // everything between them.
        const std::int64_t from = std::min({unchangedPrefix_, oldLength, length()});
        const std::int64_t back = std::min({unchangedSuffix_, oldLength - from, length() - from});
        const TextEdit edit{{from, oldLength - back}, std::u16string(slice(from, length() - back))};
        tree_ = OrgParser::reparse(*originalTree_, *original_, edit, *settings_);
    }
    treeGeneration_ = textGeneration_;
    return *tree_;
}

void EmacsBuffer::setPoint(std::int64_t point) {
    checkPosition(point, "point");
    point_ = point;
}

// Edits do not shift the recorded ranges, so a range is checked against the present length before
// it is read, and the units returned are those that stand there now.
std::optional<std::u16string_view> EmacsBuffer::lastMatchText(size_t g) const {
    if (g >= lastMatch_.size() || !lastMatch_[g]) return std::nullopt;
    const auto r = *lastMatch_[g];
    if (r.start < 0 || r.end > length() || r.end < r.start) return std::nullopt;
    return view_.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.length()));
}

// ---------------------------------------------------------------------------
// Edit primitives

void EmacsBuffer::splice(std::int64_t at, std::int64_t removed, std::u16string_view inserted) {
    const auto pos = static_cast<size_t>(at);
    const auto count = static_cast<size_t>(removed);
    if (owned_) {
        // Checks nothing itself: callers pass a range already known to lie in the text.
        own_.replace(pos, count, inserted);
    } else {
        // The first edit copies the shared text once, already edited, with room
        // for the edits that usually follow.
        const size_t size = view_.size() - count + inserted.size();
        // Made ready as the text it copies is (ChunkedText::read).
        LargeBuffers::reserveReady(own_, size + size / 16 + 64, 8);
        own_.append(view_.substr(0, pos));
        own_.append(inserted);
        own_.append(view_.substr(pos + count));
        owned_ = true;
        shared_.reset();
    }
    textChanged();
}

void EmacsBuffer::textChanged() {
    // An edit can move own_ to new storage or change its length, so the view must be taken anew
    // before anything reads the text or calls length().
    view_ = own_;
    cachedString_.reset();
    aliasValid_ = false;
    ++textGeneration_;
}

void EmacsBuffer::insert(std::u16string_view s) {
    const auto n = static_cast<std::int64_t>(s.size());
    if (n <= 0) return;
    const std::int64_t p = point_;
    unchangedPrefix_ = std::min(unchangedPrefix_, p);
    // Must run before splice, while length() is still the old one. At point 4 of 10 units the
    // suffix is at most 6; measured after inserting 3 units it would wrongly count them as
    // unchanged.
    unchangedSuffix_ = std::min(unchangedSuffix_, length() - p);
    splice(p, 0, s);
    // With 2 units inserted at 3, a marker at 4 goes to 6, while one at 3 goes to 5 if it advances
    // and otherwise stays.
    for (auto& m : markers_)
        if (m->position > p || (m->position == p && m->advances)) m->position += n;
    point_ = p + n;
}

void EmacsBuffer::insertBeforeMarkers(std::u16string_view s) {
    const auto n = static_cast<std::int64_t>(s.size());
    if (n <= 0) return;
    const std::int64_t p = point_;
    unchangedPrefix_ = std::min(unchangedPrefix_, p);
    unchangedSuffix_ = std::min(unchangedSuffix_, length() - p);
    splice(p, 0, s);
    for (auto& m : markers_)
        if (m->position >= p) m->position += n;
    point_ = p + n;
}

void EmacsBuffer::deleteRegion(std::int64_t a, std::int64_t b) {
    checkPosition(a, "region bound");
    checkPosition(b, "region bound");
    const std::int64_t s = std::min(a, b);
    const std::int64_t e = std::max(a, b);
    if (s >= e) return;
    unchangedPrefix_ = std::min(unchangedPrefix_, s);
    unchangedSuffix_ = std::min(unchangedSuffix_, length() - e);
    splice(s, e - s, {});
    // Positions inside the deleted stretch collapse to its start. Deleting [2, 5) sends 4 and 5 to
    // 2, and 7 to 4.
    auto map = [&](std::int64_t p) { return p <= s ? p : p < e ? s : p - (e - s); };
    point_ = map(point_);
    for (auto& m : markers_) m->position = map(m->position);
}

void EmacsBuffer::replace(TextRange range, std::u16string_view s) {
    checkPosition(range.start, "range start");
    checkPosition(range.end, "range end");
    if (range.end < range.start) throw InvalidPosition("Internal error: a replaced range is reversed.");
    const std::int64_t l = range.start;
    const std::int64_t u = range.end;
    const std::int64_t delta = static_cast<std::int64_t>(s.size()) - (u - l);
    unchangedPrefix_ = std::min(unchangedPrefix_, l);
    unchangedSuffix_ = std::min(unchangedSuffix_, length() - u);
    splice(l, u - l, s);
    // Positions at or after the range's end shift by the change in length, and those inside fall
    // back to its start. Replacing [2, 5) by 4 units sends 5 to 6, 3 to 2, and leaves 2. The test
    // p > l matters for an empty range, where start and end coincide: a position there stays put,
    // even an advancing marker.
    auto map = [&](std::int64_t p) { return (p >= u && p > l) ? p + delta : std::min(p, l); };
    point_ = map(point_);
    for (auto& m : markers_) m->position = map(m->position);
}

// ---------------------------------------------------------------------------
// Lines

bool EmacsBuffer::bolp() const { return point_ == 0 || view_[static_cast<size_t>(point_ - 1)] == u'\n'; }

// The carriage return of a CR LF pair belongs to the line end.
bool EmacsBuffer::eolp() const {
    const auto at = static_cast<size_t>(point_);
    return point_ == length() || view_[at] == u'\n' ||
           (view_[at] == u'\r' && at + 1 < view_.size() && view_[at + 1] == u'\n');
}

std::int64_t EmacsBuffer::lineStart(std::int64_t offset) const {
    checkPosition(offset, "offset");
    if (offset == 0) return 0;
    // Vectorised: the table commands walk lines by the thousand.
    const auto found = findUnitBackward(view_, u'\n', static_cast<size_t>(offset));
    return found == std::u16string_view::npos ? 0 : static_cast<std::int64_t>(found) + 1;
}

std::int64_t EmacsBuffer::lineEnd(std::int64_t offset) const {
    checkPosition(offset, "offset");
    const auto found = findUnit(view_, u'\n', static_cast<size_t>(offset));
    return found == std::u16string_view::npos ? length() : static_cast<std::int64_t>(found);
}

std::int64_t EmacsBuffer::lineContentEnd(std::int64_t offset) const {
    const std::int64_t end = lineEnd(offset);
    const std::int64_t start = lineStart(offset);
    // Only a CR before a real line feed is left out, not one that ends the text. The result never
    // falls below offset: in "ab\r\n" offset 0 gives 2, but offset 3, between CR and LF, gives 3.
    if (end > start && end < length() && view_[static_cast<size_t>(end - 1)] == u'\r') return std::max(end - 1, offset);
    return end;
}

std::int64_t EmacsBuffer::forwardLine(std::int64_t count) {
    point_ = lineStart(point_);
    while (count > 0) {
        const std::int64_t e = lineEnd(point_);
        // On the last line point goes to the end of the text, which need not be a line start. In
        // "a\nb", moving 3 lines from 0 ends at 3 and returns 2.
        if (e == length()) {
            point_ = e;
            return count;
        }
        point_ = e + 1;
        --count;
    }
    while (count < 0) {
        if (point_ == 0) return count;
        // point_ - 1 is the line feed that ends the line above, and lineStart counts it as part of
        // that line.
        point_ = lineStart(point_ - 1);
        ++count;
    }
    return 0;
}

void EmacsBuffer::skipForward(const UnitSet& set) {
    while (point_ < length() && set.contains(view_[static_cast<size_t>(point_)])) ++point_;
}

void EmacsBuffer::skipBackward(const UnitSet& set) {
    while (point_ > 0 && set.contains(view_[static_cast<size_t>(point_ - 1)])) --point_;
}

bool EmacsBuffer::previousLineEmpty() {
    if (point_ == 0) return false;
    // The answer is computed before saveExcursion puts point back, so the direct writes to point_
    // do not show outside.
    return saveExcursion([&] {
        point_ = lineStart(point_);
        if (point_ != 0) point_ = lineStart(point_ - 1);
        skipForward(blanks());
        return eolp();
    });
}

const UnitSet& EmacsBuffer::blanks() {
    static const UnitSet set(u" \t");
    return set;
}

const UnitSet& EmacsBuffer::whitespace() {
    static const UnitSet set(u" \t\n\r");
    return set;
}

// ---------------------------------------------------------------------------
// Markers

EmacsBuffer::MarkerRef EmacsBuffer::marker(std::int64_t at, bool advances) {
    checkPosition(at, "marker");
    auto m = std::make_shared<Marker>(at, advances);
    markers_.push_back(m);
    return m;
}

// Compares identity, not position, so other markers at the same offset stay. A released marker
// keeps its last position.
void EmacsBuffer::release(const MarkerRef& marker) {
    std::erase_if(markers_, [&](const MarkerRef& m) { return m == marker; });
}

// ---------------------------------------------------------------------------
// Display columns

VisibleLine EmacsBuffer::visibleLine(std::int64_t offset) {
    checkPosition(offset, "offset");
    // Markup may span lines, so the line is measured inside a window of up to
    // three lines on each side.
    std::int64_t windowStart = lineStart(offset);
    for (int i = 0; i < 3 && windowStart > 0; ++i) windowStart = lineStart(windowStart - 1);
    std::int64_t q = lineStart(offset);
    std::int64_t windowEnd = -1;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t e = lineEnd(q);
        if (e == length()) {
            windowEnd = e;
            break;
        }
        q = e + 1;
    }
    // Still negative when the text goes on past the loop; q is then the start of the third line
    // below.
    if (windowEnd < 0) windowEnd = lineEnd(q);
    const auto window = slice(windowStart, windowEnd);
    const std::int64_t k = offset - windowStart;
    const std::int64_t end = lineEnd(offset) - windowStart;

    // The key holds the window's text, not its place, so edits need not clear the cache. The
    // line's end follows from the text and k and needs no entry. Options and settings are not in
    // the key, so cached results rely on their staying the same.
    std::u16string key(window);
    key.push_back(u'\0');
    key += u16(std::to_string(k));
    if (auto it = visibleCache_.find(key); it != visibleCache_.end()) return it->second;
    VisibleLine measured = VisibleLine(window, options_, *settings_).slice(k, end);
    // Emptied whole once it holds more than 256 entries, so it never exceeds 257.
    if (visibleCache_.size() > 256) visibleCache_.clear();
    visibleCache_.emplace(std::move(key), measured);
    return measured;
}

std::int64_t EmacsBuffer::currentColumn() {
    const std::int64_t start = lineStart(point_);
    return visibleLine(start).column(point_ - start);
}

void EmacsBuffer::moveToColumn(std::int64_t column, bool force) {
    const std::int64_t start = lineStart(point_);
    point_ = start + visibleLine(start).offsetOfColumn(column);
    if (!force) return;
    const std::int64_t reached = currentColumn();
    // A line too short for the column is not padded, even with force.
    if (reached <= column) return;
    if (point_ > 0 && view_[static_cast<size_t>(point_ - 1)] == u'\t') {
        // For a tab running from column 0 to 8 and a wanted column of 3, reached is 8 and before
        // is 0: the tab becomes 8 spaces, and point steps back 5 to land on 3.
        point_ -= 1;
        const std::int64_t before = currentColumn();
        deleteRegion(point_, point_ + 1);
        insert(std::u16string(static_cast<size_t>(reached - before), u' '));
        point_ -= reached - column;
    }
}

} // namespace quivane
