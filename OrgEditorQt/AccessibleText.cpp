#include "OrgEditorQt/AccessibleText.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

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

AccessibleText::AccessibleText(std::u16string_view text, std::vector<TextRange> hidden,
                               const std::vector<std::pair<std::int64_t, std::u16string>>& entities) {
    auto n = static_cast<std::int64_t>(text.size());
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    string.clear();
    model.clear();
    string.reserve(text.size());
    model.reserve(text.size() + 1);
    std::size_t k = 0;
    auto copy = [&](std::int64_t p, std::int64_t q) {
        while (p < q) {
            while (k < entities.size() && entities[k].first < p)
                ++k;
            std::int64_t c = k < entities.size() ? std::min(entities[k].first, q) : q;
            for (std::int64_t i = p; i < c; ++i) {
                string.push_back(text[static_cast<std::size_t>(i)]);
                model.push_back(i);
            }
            if (c >= q) break;
            for (char16_t u : entities[k].second) {
                string.push_back(u);
                model.push_back(c);
            }
            ++k;
            p = c + 1;
        }
    };
    std::int64_t p = 0;
    for (const auto& h : hidden) {
        if (p >= h.end) continue;
        if (p < h.start) copy(p, h.start);
        p = h.end;
    }
    copy(p, n);
    model.push_back(n);
}

AccessibleText AccessibleText::of(const EditorText& et) {
    const auto& store = et.attributes();
    std::vector<TextRange> hidden;
    std::vector<std::pair<std::int64_t, std::u16string>> entities;
    for (std::int64_t l = 1; l <= et.lines().count(); ++l) {
        for (const auto& run : store.lineRuns(et.lines(), et.length(), l)) {
            const TextAttributes& a = store.attributes(run.attributes);
            if (a.collapsed) {
                if (!hidden.empty() && hidden.back().end == run.start)
                    hidden.back().end = run.end;
                else
                    hidden.push_back({run.start, run.end});
            }
            if (!a.entityDisplay.empty()) entities.emplace_back(run.start, a.entityDisplay);
        }
    }
    return AccessibleText(et.text(), std::move(hidden), entities);
}

std::int64_t AccessibleText::lowerBound(std::int64_t offset) const {
    auto last = model.end() - 1; // the final element is never compared
    return std::lower_bound(model.begin(), last, offset) - model.begin();
}

AccessibleText::Span AccessibleText::visible(Span text) const {
    if (model.size() < 2) return {0, 0};
    std::int64_t l = lowerBound(text.location), u = lowerBound(plus(text.location, text.length));
    return {l, std::max<std::int64_t>(0, u - l)};
}

AccessibleText::Span AccessibleText::buffer(Span shown) const {
    auto m = static_cast<std::int64_t>(model.size());
    std::int64_t start = model[static_cast<std::size_t>(std::clamp<std::int64_t>(shown.location, 0, m - 1))];
    std::int64_t end = plus(shown.location, shown.length), stop = 0;
    if (end < 0) {
        stop = model[0];
    } else {
        std::int64_t i = std::min(end, m - 1);
        stop = shown.location < i && i > 0 ? model[static_cast<std::size_t>(i - 1)] + 1
                                           : model[static_cast<std::size_t>(i)];
    }
    return {start, std::max<std::int64_t>(0, stop - start)};
}

std::int64_t AccessibleText::line(std::int64_t offset) const {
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
    std::int64_t at = std::clamp<std::int64_t>(offset, 0, length() - 1);
    QString text = QString::fromRawData(reinterpret_cast<const QChar*>(string.data()),
                                        static_cast<qsizetype>(string.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(static_cast<qsizetype>(at));
    if (!finder.isAtBoundary()) finder.toPreviousBoundary();
    auto s = static_cast<std::int64_t>(finder.position());
    auto e = static_cast<std::int64_t>(finder.toNextBoundary());
    if (e <= s) e = s + 1;
    return {s, e - s};
}

std::optional<std::u16string> AccessibleText::substring(Span shown) const {
    std::int64_t end = plus(shown.location, shown.length);
    if (shown.location < 0 || shown.length < 0 || end > length()) return std::nullopt;
    return string.substr(static_cast<std::size_t>(shown.location), static_cast<std::size_t>(shown.length));
}

} // namespace quivane

#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

const AccessibleText& OrgEditor::accessibleText() {
    std::pair<std::uint64_t, std::int64_t> generation{text_->attributes().generation(), document_.revision()};
    if (!accessibleCache_ || accessibleCache_->first != generation) {
        accessibleCache_.emplace(generation, AccessibleText::of(*text_));
        ++accessibleBuilds_;
    }
    return accessibleCache_->second;
}

} // namespace quivane
