#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgDocument/Merge.h"

namespace quivane {

// How a new version of a text differs from an old one, line by line: every
// changed line with `context` unchanged lines on each side, and one gap for
// each run of unchanged lines left out. The diff is taken once, here.
class DiffView {
  public:
    DiffView(std::u16string_view oldText, std::u16string_view newText);

    const std::vector<DiffLine>& lines() const { return lines_; }
    std::int64_t context() const { return context_; }

    // The rows to draw: a line, or nothing for a gap. Computed on first use
    // and kept, since the view asks on every repaint.
    const std::vector<std::optional<DiffLine>>& shown() const;

    // A line as a row shows it: "  ", "- " or "+ " and the text without the
    // line breaks at either end.
    static std::u16string rowText(const DiffLine& line);

  private:
    std::vector<DiffLine> lines_;
    std::int64_t context_ = 3;
    mutable std::optional<std::vector<std::optional<DiffLine>>> shown_;
};

} // namespace quivane
