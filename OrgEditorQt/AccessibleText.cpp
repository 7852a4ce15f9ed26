/*
 * Turns an editor's text into the text a reader is shown, and converts offsets and stretches
 * between the two. Building walks the text twice with the same walker, once to measure and once to
 * write, and fills the string and its offset map in step so that shown index i means the same unit
 * in both. Queries then use the map to cross between shown and document offsets, while the line
 * and character queries read the shown string alone. The editor's accessor at the end caches one
 * built text and rebuilds it when the attributes or the document have changed.
 */
#include "OrgEditorQt/AccessibleText.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>

#include <QString>
#include <QTextBoundaryFinder>

#include "OrgEditorQt/EditorText.h"

namespace quivane {

namespace {

// Addition that stops at the ends of the type instead of overflowing.
std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

} // namespace

namespace {

using Entity = std::pair<std::int64_t, std::u16string_view>;

// Walks the shown text in order: `copy(p, q)` for each stretch [p, q) of the
// text read as it is, `display(d, c)` for an entity's display `d` standing
// for the one unit at c.
template <typename Copy, typename Display>
void walkShown(std::int64_t n, std::vector<TextRange>& hidden, const std::vector<Entity>& entities,
               Copy&& copy, Display&& display) {
    // k lives outside the lambda because entities ascend and are consumed once across all
    // stretches. For "abcdef" with [1, 3) hidden and "->" at 4, the calls are copy(0, 1), copy(3,
    // 4), display at 4 and copy(5, 6), which reads "ad->f".
    std::size_t k = 0;
    auto stretch = [&](std::int64_t p, std::int64_t q) {
        while (p < q) {
            // Drops entities that lay in hidden text, and a second entity at an offset already
            // displayed: the first one wins.
            while (k < entities.size() && entities[k].first < p)
                ++k;
            std::int64_t c = k < entities.size() ? std::min(entities[k].first, q) : q;
            if (p < c) copy(p, c);
            if (c >= q) break;
            display(entities[k].second, c);
            ++k;
            p = c + 1;
        }
    };
    std::int64_t p = 0;
    for (const auto& h : hidden) {
        // Ranges may overlap or nest. p is the furthest end so far, so a range wholly behind it
        // adds nothing and must not move p back.
        if (p >= h.end) continue;
        if (p < h.start) stretch(p, h.start);
        p = h.end;
    }
    stretch(p, n);
}

void build(AccessibleText& out, std::u16string_view text, std::vector<TextRange> hidden,
           const std::vector<Entity>& entities) {
    auto n = static_cast<std::int64_t>(text.size());
    // walkShown needs the hidden ranges ascending by start, while callers may pass them in any
    // order.
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    // The shown length first, so that the text is written once, whole
    // stretches at a time, into memory reserved for it.
    std::size_t length = 0;
    walkShown(
        n, hidden, entities,
        [&](std::int64_t p, std::int64_t q) { length += static_cast<std::size_t>(q - p); },
        [&](std::u16string_view d, std::int64_t) { length += d.size(); });
    out.string.clear();
    out.string.reserve(length);
    out.model = {};
    walkShown(
        n, hidden, entities,
        [&](std::int64_t p, std::int64_t q) {
            out.string.append(text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p)));
            // Each append to the string is matched by one of equal length to the map; otherwise
            // every later shown offset would be displaced.
            out.model.appendRun(p, q - p);
        },
        [&](std::u16string_view d, std::int64_t c) {
            out.string.append(d);
            out.model.appendRepeat(c, static_cast<std::int64_t>(d.size()));
        });
    out.model.finish(n);
}

} // namespace

AccessibleText::AccessibleText(std::u16string_view text, std::vector<TextRange> hidden,
                               const std::vector<std::pair<std::int64_t, std::u16string>>& entities) {
    std::vector<Entity> views;
    views.reserve(entities.size());
    // The views point into the caller's strings, which outlive the build below.
    for (const auto& [at, display] : entities)
        views.emplace_back(at, display);
    build(*this, text, std::move(hidden), views);
}

AccessibleText AccessibleText::of(const EditorText& et) {
    const auto& store = et.attributes();
    std::vector<TextRange> hidden;
    std::vector<Entity> entities;
    // The displays stay in the store's table while the text is built.
    store.forEachStyledRun(et.lines(), et.length(), [&](const AttributeStore::Run& run) {
        const TextAttributes& a = store.attributes(run.attributes);
        if (a.collapsed) {
            // Touching collapsed runs that differ in other attributes become one hidden range.
            if (!hidden.empty() && hidden.back().end == run.start)
                hidden.back().end = run.end;
            else
                hidden.push_back({run.start, run.end});
        }
        // The display replaces only the run's first unit; any further units of the run read as
        // they are. Entities must reach the walker ascending, so this relies on runs being visited
        // in text order.
        if (!a.entityDisplay.empty()) entities.emplace_back(run.start, a.entityDisplay);
    });
    AccessibleText out;
    build(out, et.text(), std::move(hidden), entities);
    return out;
}

void AccessibleText::OffsetMap::appendRun(std::int64_t text, std::int64_t length) {
    if (length <= 0) return;
    if (!stretches_.empty()) {
        const Stretch& b = stretches_.back();
        // A run going on where the previous one stopped is the same stretch.
        if (!b.repeated && b.text + (length_ - b.shown) == text) {
            length_ += length;
            return;
        }
    }
    stretches_.push_back({length_, text, false});
    length_ += length;
}

void AccessibleText::OffsetMap::appendRepeat(std::int64_t text, std::int64_t length) {
    if (length <= 0) return;
    // One unit for one offset is an ordinary run, so it can join its neighbours instead of
    // splitting them into three stretches.
    if (length == 1) return appendRun(text, 1);
    stretches_.push_back({length_, text, true});
    length_ += length;
}

std::int64_t AccessibleText::OffsetMap::last(std::size_t k) const {
    const Stretch& s = stretches_[k];
    std::int64_t next = k + 1 < stretches_.size() ? stretches_[k + 1].shown : length_;
    // A stretch stores no length: it ends where the next one begins, or at the shown length. A run
    // from text 3 at shown 1, followed by a stretch at shown 2, ends at 3 + (2 - 1 - 1) = 3.
    return s.repeated ? s.text : s.text + (next - 1 - s.shown);
}

std::int64_t AccessibleText::OffsetMap::operator[](std::size_t index) const {
    auto i = static_cast<std::int64_t>(index);
    // Besides giving the final element, this keeps an empty map from reaching the search. Below
    // length_ a stretch starting at 0 exists, so the step back from `after` is valid.
    if (i >= length_) return end_;
    auto after = std::upper_bound(stretches_.begin(), stretches_.end(), i,
                                  [](std::int64_t v, const Stretch& s) { return v < s.shown; });
    const Stretch& s = *(after - 1);
    return s.repeated ? s.text : s.text + (i - s.shown);
}

std::int64_t AccessibleText::OffsetMap::lowerBound(std::int64_t offset) const {
    // Offsets never decrease, so the stretches' last offsets are in order too.
    std::size_t lo = 0, hi = stretches_.size();
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (last(mid) < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == stretches_.size()) return length_;
    const Stretch& s = stretches_[lo];
    // An offset in hidden text falls before the found stretch and gives its first unit. In "ad->f"
    // from "abcdef", offset 1 is hidden and gives shown 1, the "d"; offset 4 gives 2, the start of
    // "->".
    return s.repeated || offset <= s.text ? s.shown : s.shown + (offset - s.text);
}

std::vector<std::int64_t> AccessibleText::OffsetMap::values() const {
    std::vector<std::int64_t> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.push_back((*this)[i]);
    return out;
}

void PrintTo(const AccessibleText::OffsetMap& map, std::ostream* out) {
    *out << '[';
    for (std::size_t i = 0; i < map.size(); ++i)
        *out << (i ? ", " : "") << map[i];
    *out << ']';
}

std::int64_t AccessibleText::lowerBound(std::int64_t offset) const {
    return model.lowerBound(offset);
}

AccessibleText::Span AccessibleText::visible(Span text) const {
    // A size of one is the final element alone: nothing is shown.
    if (model.size() < 2) return {0, 0};
    // Both ends are mapped separately, so hidden units shrink the stretch and displays widen it.
    // With "ad->f", text {1, 3} becomes {1, 1} and text {4, 1} becomes {2, 2}.
    std::int64_t l = lowerBound(text.location), u = lowerBound(plus(text.location, text.length));
    return {l, std::max<std::int64_t>(0, u - l)};
}

AccessibleText::Span AccessibleText::buffer(Span shown) const {
    auto m = static_cast<std::int64_t>(model.size());
    // m counts the final element too, so it is at least 1 and the clamp has a valid range even for
    // an empty text.
    std::int64_t start = model[static_cast<std::size_t>(std::clamp<std::int64_t>(shown.location, 0, m - 1))];
    std::int64_t end = plus(shown.location, shown.length), stop = 0;
    if (end < 0) {
        stop = model[0];
    } else {
        std::int64_t i = std::min(end, m - 1);
        // The end is one past the last unit included, not the offset of the next shown unit, which
        // would take in hidden text between them. For "ad->f", shown {0, 1} gives text {0, 1},
        // where model[1] would have stretched it to 3. An empty stretch takes the offset at its
        // end, giving length 0. Half of a display, {2, 1}, still gives its whole carrying unit,
        // {4, 1}.
        stop = shown.location < i && i > 0 ? model[static_cast<std::size_t>(i - 1)] + 1
                                           : model[static_cast<std::size_t>(i)];
    }
    return {start, std::max<std::int64_t>(0, stop - start)};
}

std::int64_t AccessibleText::line(std::int64_t offset) const {
    // Offsets outside the text count as its start or end. The count scans from the beginning, so
    // its cost grows with the offset.
    auto end = string.begin() + std::clamp<std::int64_t>(offset, 0, length());
    return std::count(string.begin(), end, u'\n');
}

AccessibleText::Span AccessibleText::lineRange(std::int64_t number) const {
    std::size_t at = 0;
    for (std::int64_t i = 0; i < number; ++i) {
        auto next = string.find(u'\n', at);
        if (next == std::u16string::npos) return {length(), 0};
        at = next + 1;
    }
    auto next = string.find(u'\n', at);
    std::size_t end = next == std::u16string::npos ? string.size() : next + 1;
    return {static_cast<std::int64_t>(at), static_cast<std::int64_t>(end - at)};
}

AccessibleText::Span AccessibleText::character(std::int64_t offset) const {
    if (string.empty()) return {0, 0};
    // The offset at the very end, where a caret may stand, answers with the last character.
    std::int64_t at = std::clamp<std::int64_t>(offset, 0, length() - 1);
    // Wraps the units without copying; `text` and `finder` must not outlive `string`.
    QString text = QString::fromRawData(reinterpret_cast<const QChar*>(string.data()),
                                        static_cast<qsizetype>(string.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(static_cast<qsizetype>(at));
    // An offset inside a surrogate pair or among a base's marks goes back to where the character
    // starts.
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    // Read before toNextBoundary, which moves the finder.
    auto s = static_cast<std::int64_t>(finder.position());
    auto e = static_cast<std::int64_t>(finder.toNextBoundary());
    // toNextBoundary gives -1 when there is no further boundary; the answer still covers at least
    // one unit.
    if (e <= s) e = s + 1;
    return {s, e - s};
}

std::optional<std::u16string_view> AccessibleText::part(Span shown) const {
    std::int64_t end = plus(shown.location, shown.length);
    // Unlike the mapping queries, this refuses a stretch that leaves the text instead of clamping
    // it. The saturated sum keeps a huge length from wrapping round to a small end. An empty
    // stretch at the very end is allowed.
    if (shown.location < 0 || shown.length < 0 || end > length()) return std::nullopt;
    return std::u16string_view(string).substr(static_cast<std::size_t>(shown.location),
                                              static_cast<std::size_t>(shown.length));
}

std::optional<std::u16string> AccessibleText::substring(Span shown) const {
    if (auto p = part(shown)) return std::u16string(*p);
    return std::nullopt;
}

} // namespace quivane

#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

const AccessibleText& OrgEditor::accessibleText() {
    // Both numbers are needed: styling can change what is collapsed or displayed without an edit
    // to the text.
    std::pair<std::uint64_t, std::int64_t> generation{text_->attributes().generation(), document_.revision()};
    if (!accessibleCache_ || accessibleCache_->first != generation) {
        // Replaces the cached text, so a reference or part() view from an earlier call must not be
        // kept across a change.
        accessibleCache_.emplace(generation, AccessibleText::of(*text_));
        ++accessibleBuilds_;
    }
    return accessibleCache_->second;
}

} // namespace quivane
