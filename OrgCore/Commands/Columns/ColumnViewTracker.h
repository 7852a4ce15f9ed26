#pragma once

// The column view of a whole file, kept from one version of the file to the
// next. A panel that shows the view after every edit of a large file cannot
// afford to read all its headings again each time: the rows of a top-level
// section depend only on that section and on what the whole file sets (its
// format, settings, file tags and file properties), so after an edit only
// the sections that changed are captured again and every other row is kept,
// its offset moved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SectionChange.h"

namespace quivane {

class ColumnViewTracker {
  public:
    // Which rows the last update replaced: `removed` rows from `first` on
    // of the view before it became `added` rows from `first` on.
    struct Change {
        std::size_t first = 0;
        std::size_t removed = 0;
        std::size_t added = 0;
        bool operator==(const Change&) const = default;
    };

    // The view that ColumnView::capture gives for the whole file with no
    // options, the same row for row. `model` is the model of `tree`, which
    // was parsed from `text`. Throws what the capture throws, and then keeps
    // nothing.
    const ColumnView::View& update(std::u16string_view text, const OrgTree& tree, const DocumentModel& model,
                                   Instant now, const CalendarContext& calendar);
    const ColumnView::View& view() const { return view_; }
    const Change& lastChange() const { return change_; }
    // Forgets everything: the next update captures the whole file.
    void reset();

  private:
    // What every row depends on beyond its own section.
    struct FileFacts {
        std::u16string format;
        OrgSettings settings;
        SemanticSettings semantic;
        std::vector<std::u16string> fileTags;
        std::vector<Property> fileProperties;
        bool operator==(const FileFacts&) const = default;
    };

    void captureAll(std::u16string_view text, const OrgTree& tree, const DocumentModel& model, Instant now,
                    const CalendarContext& calendar);
    // The first "#+COLUMNS:" line of the new text, found again only where
    // the text changed.
    std::optional<ColumnView::ColumnsKeyword> keywordAfter(std::u16string_view text,
                                                           const SectionChange& change) const;

    std::optional<OrgTree> tree_;
    std::optional<ColumnView::ColumnsKeyword> keyword_;
    std::optional<FileFacts> facts_;
    // An age summary reads the clock, so no row of such a view is kept.
    bool readsClock_ = false;
    ColumnView::View view_;
    Change change_;
};

} // namespace quivane
