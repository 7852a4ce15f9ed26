#include "OrgApp/Export/AttributedText.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Support/LargeBuffers.h"
#include "OrgCore/Support/Parallel.h"

namespace quivane {

namespace {

bool endsParagraph(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u2029';
}

// The first paragraph end at or after `i` (`n` when there is none), eight
// units a step: the writers ask for every paragraph of a long text.
std::size_t nextParagraphEnd(const char16_t* text, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n'), cr = _mm_set1_epi16(u'\r'),
                  separator = _mm_set1_epi16(static_cast<short>(0x2029));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, lf), _mm_cmpeq_epi16(chunk, cr)),
                                         _mm_cmpeq_epi16(chunk, separator));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    while (i < n && !endsParagraph(text[i]))
        ++i;
    return i;
}

} // namespace

AttributedText::AttributedText(std::u16string text, RichAttributes attributes) {
    append(text, attributes);
}

void AttributedText::reserve(std::size_t units, std::size_t runs) {
    LargeBuffers::reserve(text_, units);
    LargeBuffers::reserve(runs_, runs);
}

void AttributedText::append(std::u16string_view text, const RichAttributes& attributes) {
    if (text.empty()) return;
    const auto start = std::int64_t(text_.size());
    text_ += text;
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().length += std::int64_t(text.size());
        return;
    }
    runs_.push_back({start, std::int64_t(text.size()), attributes});
}

AttributedText AttributedText::joined(std::vector<AttributedText>&& parts) {
    // Where each part's text and runs go, and whether its first run extends
    // the last one before it, found first: then the parts don't depend on
    // each other and are moved by several threads at once.
    struct Place {
        std::size_t unit = 0, run = 0;
        bool extends = false;
        std::int64_t extension = 0; // the length of the first run, when it extends
    };
    std::vector<Place> places(parts.size());
    std::size_t units = 0, runs = 0;
    const RichAttributes* last = nullptr;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const AttributedText& part = parts[k];
        places[k] = {units, runs, false, 0};
        units += part.text_.size();
        if (part.runs_.empty()) continue;
        places[k].extends = last && *last == part.runs_.front().attributes;
        if (places[k].extends) places[k].extension = part.runs_.front().length;
        runs += part.runs_.size() - (places[k].extends ? 1 : 0);
        last = &part.runs_.back().attributes;
    }
    AttributedText out;
    LargeBuffers::reserve(out.text_, units);
    LargeBuffers::reserve(out.runs_, runs);
    // Made whole before the parts are moved in, so their pages are touched
    // on several threads first rather than by this one alone.
    LargeBuffers::populate(out.text_.data(), units * sizeof(char16_t));
    LargeBuffers::populate(out.runs_.data(), runs * sizeof(Run));
    out.text_.resize(units);
    out.runs_.resize(runs);
    forEachOnThreads(parts.size(), std::min<std::size_t>(coreCount(), 8), [&](std::size_t k) {
        AttributedText& part = parts[k];
        std::copy(part.text_.begin(), part.text_.end(), out.text_.begin() + std::ptrdiff_t(places[k].unit));
        const auto shift = std::int64_t(places[k].unit);
        std::size_t slot = places[k].run;
        for (std::size_t r = places[k].extends ? 1 : 0; r < part.runs_.size(); ++r) {
            Run& run = out.runs_[slot++];
            run = std::move(part.runs_[r]);
            run.start += shift;
        }
        part = AttributedText(); // its room goes back while the others still work
    });
    // The runs that extend one before them, in order: a part of one such
    // run may extend a run of a part before it.
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (places[k].extends) out.runs_[places[k].run - 1].length += places[k].extension;
    parts.clear();
    return out;
}

AttributedText::Range AttributedText::paragraphRange(std::int64_t position) const {
    const auto size = std::int64_t(text_.size());
    position = std::clamp<std::int64_t>(position, 0, size);
    std::int64_t start = position;
    // A CR LF pair is one terminator: a position on its LF belongs to the CR's paragraph.
    if (start > 0 && start < size && text_[std::size_t(start)] == u'\n' &&
        text_[std::size_t(start - 1)] == u'\r')
        --start;
    while (start > 0 && !endsParagraph(text_[std::size_t(start - 1)]))
        --start;
    std::int64_t end = std::int64_t(
        nextParagraphEnd(text_.data(), std::size_t(std::max(start, position)), std::size_t(size)));
    if (end < size) {
        const char16_t c = text_[std::size_t(end)];
        ++end;
        if (c == u'\r' && end < size && text_[std::size_t(end)] == u'\n') ++end;
    }
    return {start, end - start};
}

std::vector<std::int64_t> AttributedText::cutsOutsideTables(std::size_t parts) const {
    const auto size = std::int64_t(text_.size());
    std::vector<std::int64_t> at{0};
    for (std::size_t k = 1; k < parts; ++k) {
        const std::int64_t target = std::int64_t(__int128(size) * std::int64_t(k) / std::int64_t(parts));
        const Range around = paragraphRange(target);
        std::int64_t start = around.start == target ? target : around.end();
        while (start < size) {
            const Run* first = runAt(start);
            const auto& style = first ? first->attributes.paragraph : RichShared<RichParagraphStyle>();
            if (!style || style->cells.empty() || !style->cells.back().table) break;
            start = paragraphRange(start).end();
        }
        if (start >= size) break;
        if (start > at.back()) at.push_back(start);
    }
    at.push_back(size);
    return at;
}

RichAttributes AttributedText::attributesAt(std::int64_t position) const {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                                     [](std::int64_t p, const Run& run) { return p < run.start; });
    if (it == runs_.begin()) return {};
    const Run& run = *std::prev(it);
    return position < run.start + run.length ? run.attributes : RichAttributes{};
}

const AttributedText::Run* AttributedText::runAt(std::int64_t position) const {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                                     [](std::int64_t p, const Run& run) { return p < run.start; });
    if (it == runs_.begin()) return nullptr;
    const Run& run = *std::prev(it);
    return position < run.start + run.length ? &run : nullptr;
}

std::span<const AttributedText::Run> AttributedText::runsOverlapping(Range range) const {
    const auto first =
        std::upper_bound(runs_.begin(), runs_.end(), range.start,
                         [](std::int64_t p, const Run& run) { return p < run.start + run.length; });
    auto last = first;
    while (last != runs_.end() && last->start < range.end())
        ++last;
    return {first, last};
}

std::vector<AttributedText::Run> AttributedText::runsIn(Range range) const {
    std::vector<Run> out;
    // The first run ending after the range's start; runs are in order.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), range.start,
                               [](std::int64_t p, const Run& run) { return p < run.start + run.length; });
    for (; it != runs_.end() && it->start < range.end(); ++it) {
        const Run& run = *it;
        const std::int64_t start = std::max(run.start, range.start);
        const std::int64_t end = std::min(run.start + run.length, range.end());
        if (start >= end) continue;
        if (!out.empty() && out.back().attributes == run.attributes &&
            out.back().start + out.back().length == start)
            out.back().length = end - out.back().start;
        else
            out.push_back({start, end - start, run.attributes});
    }
    return out;
}

} // namespace quivane
