#include "OrgApp/Session/DiffView.h"

#include <algorithm>

namespace quivane {

namespace {

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

DiffView::DiffView(std::u16string_view oldText, std::u16string_view newText)
    : lines_(lineDiff(oldText, newText)) {}

const std::vector<std::optional<DiffLine>>& DiffView::shown() const {
    if (shown_) return *shown_;
    std::vector<std::optional<DiffLine>> rows;
    const auto count = static_cast<std::int64_t>(lines_.size());
    std::vector<char> marked(lines_.size(), 0);
    bool any = false;
    for (std::int64_t i = 0; i < count; ++i) {
        if (lines_[static_cast<std::size_t>(i)].kind == DiffLine::Kind::same) continue;
        for (std::int64_t j = std::max<std::int64_t>(0, i - context_); j <= std::min(i + context_, count - 1);
             ++j)
            marked[static_cast<std::size_t>(j)] = 1;
        any = true;
    }
    if (any) {
        for (std::int64_t i = 0; i < count; ++i) {
            if (marked[static_cast<std::size_t>(i)]) {
                rows.emplace_back(lines_[static_cast<std::size_t>(i)]);
            } else if (rows.empty() || rows.back().has_value()) {
                rows.emplace_back(std::nullopt);
            }
        }
    }
    shown_ = std::move(rows);
    return *shown_;
}

std::u16string DiffView::rowText(const DiffLine& line) {
    std::u16string_view text = line.text;
    while (!text.empty() && isLineBreak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isLineBreak(text.back()))
        text.remove_suffix(1);
    const char16_t* prefix = line.kind == DiffLine::Kind::same      ? u"  "
                             : line.kind == DiffLine::Kind::removed ? u"- "
                                                                    : u"+ ";
    return prefix + std::u16string(text);
}

} // namespace quivane
