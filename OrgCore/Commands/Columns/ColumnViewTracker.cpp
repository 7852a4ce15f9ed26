/*
 * Keeps the column view of a whole file current by comparing the new syntax tree with the stored
 * one and capturing again only the headings in the changed span. An update either splices those
 * fresh rows into the kept ones or, when the comparison can't be used or a file-wide fact changed,
 * captures everything. The stored tree, keyword, facts and rows must all describe the same version
 * of the text, because the next comparison starts from them. Lookups are binary searches, so rows
 * and headings must be in ascending order of their start.
 */
#include "OrgCore/Commands/Columns/ColumnViewTracker.h"

#include <algorithm>

namespace quivane {

namespace {

// The first heading at or after `offset`.
std::int64_t headingFrom(const DocumentModel& model, std::int64_t offset) {
    const auto found =
        std::lower_bound(model.headings.begin(), model.headings.end(), offset,
                         [](const HeadingInfo& h, std::int64_t o) { return h.headingRange.start < o; });
    // Past the last heading this is the heading count, so two offsets always give a usable
    // half-open index range.
    return static_cast<std::int64_t>(found - model.headings.begin());
}

// The first row at or after `offset`.
std::size_t rowFrom(const std::vector<ColumnView::Row>& rows, std::int64_t offset) {
    const auto found = std::lower_bound(rows.begin(), rows.end(), offset,
                                        [](const ColumnView::Row& r, std::int64_t o) { return r.start < o; });
    return static_cast<std::size_t>(found - rows.begin());
}

} // namespace

void ColumnViewTracker::reset() {
    tree_.reset();
    keyword_.reset();
    facts_.reset();
    readsClock_ = false;
    view_ = {};
    change_ = {};
}

// For example, if the span 100 to 200 grows by 30 and holds no keyword line, a keyword at 500 is
// carried to 530 without a search.
std::optional<ColumnView::ColumnsKeyword> ColumnViewTracker::keywordAfter(std::u16string_view text,
                                                                          const SectionChange& change) const {
    // The changed span begins and ends at line starts, so every line lies in
    // the part before it, in it or in the part after it; only its lines are
    // new, and the first keyword line before it stays the first.
    if (keyword_ && keyword_->lineStart < change.start) return keyword_;
    if (auto inside = ColumnView::columnsKeyword(text, change.start, change.newEnd)) return inside;
    // With no keyword in the old text, the unchanged parts can't hold one either.
    if (!keyword_) return std::nullopt;
    if (keyword_->lineStart >= change.oldEnd)
        return ColumnView::ColumnsKeyword{keyword_->lineStart + change.delta(), keyword_->value};
    // The keyword line itself changed and went: the next one may lie anywhere after.
    return ColumnView::columnsKeyword(text, change.newEnd);
}

void ColumnViewTracker::captureAll(std::u16string_view text, const OrgTree& tree, const DocumentModel& model,
                                   Instant now, const CalendarContext& calendar) {
    // Counted before the reset empties the view, since the change must report the old rows as
    // removed.
    const std::size_t before = view_.rows.size();
    reset();
    keyword_ = ColumnView::columnsKeyword(text);
    FileFacts facts{ColumnView::fileFormat(tree, keyword_), tree.settings(), model.settings, model.fileTags,
                    model.fileProperties};
    view_.specs = ColumnView::compile(facts.format);
    readsClock_ = std::any_of(view_.specs.begin(), view_.specs.end(), [](const ColumnView::Spec& s) {
        return s.summary && s.summary->starts_with(u"@");
    });
    view_.rows = ColumnView::rows(text, tree, model, 0, static_cast<std::int64_t>(model.headings.size()),
                                  view_.specs, {}, now, calendar);
    // Facts and tree are stored together, so update can dereference the facts after testing only
    // the tree.
    facts_ = std::move(facts);
    tree_ = tree;
    change_ = {0, before, view_.rows.size()};
}

const ColumnView::View& ColumnViewTracker::update(std::u16string_view text, const OrgTree& tree,
                                                  const DocumentModel& model, Instant now,
                                                  const CalendarContext& calendar) {
    try {
        if (!tree_ || !tree_->green() || !tree.green() || readsClock_) {
            captureAll(text, tree, model, now, calendar);
            return view_;
        }
        const std::optional<SectionChange> change = changedSections(*tree_->green(), *tree.green());
        if (!change) {
            change_ = {};
            return view_;
        }
        std::optional<ColumnView::ColumnsKeyword> keyword = keywordAfter(text, *change);
        FileFacts facts{ColumnView::fileFormat(tree, keyword), tree.settings(), model.settings, model.fileTags,
                        model.fileProperties};
        // A different format, setting, file tag or file property can alter rows outside the
        // changed span, so none is kept.
        if (facts != *facts_) {
            captureAll(text, tree, model, now, calendar);
            return view_;
        }
        std::vector<ColumnView::Row> fresh =
            ColumnView::rows(text, tree, model, headingFrom(model, change->start),
                             headingFrom(model, change->newEnd), view_.specs, {}, now, calendar);
        auto& rows = view_.rows;
        const std::size_t from = rowFrom(rows, change->start);
        // The stored rows still carry old offsets, hence the old end here, while the headings
        // above were looked up with the new end.
        const std::size_t to = rowFrom(rows, change->oldEnd);
        for (std::size_t r = to; r < rows.size(); ++r)
            rows[r].start += change->delta();
        // A keystroke mostly keeps the number of rows: those are replaced
        // where they stand, and only a difference moves the rows after them.
        const std::size_t added = fresh.size();
        // With from 4 and to 7, five fresh rows overwrite rows 4 to 6 and insert two at 7; one
        // fresh row overwrites row 4 and erases 5 and 6.
        const std::size_t kept = std::min(added, to - from);
        std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(kept),
                  rows.begin() + static_cast<std::ptrdiff_t>(from));
        const auto tail = rows.begin() + static_cast<std::ptrdiff_t>(from + kept);
        if (added > kept)
            rows.insert(tail, std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(kept)),
                        std::make_move_iterator(fresh.end()));
        else
            rows.erase(tail, rows.begin() + static_cast<std::ptrdiff_t>(to));
        change_ = {from, to - from, added};
        keyword_ = std::move(keyword);
        tree_ = tree;
        return view_;
    } catch (...) {
        // A failure may leave rows half updated, so the next call must start from a full capture.
        reset();
        throw;
    }
}

} // namespace quivane
