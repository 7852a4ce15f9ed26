#pragma once

// Sparse trees: searches that select points of an outline, the command that
// asks which search to run, and the ranges to hide around the points.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaSearch.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

class DocumentModel;

namespace SparseTree {

struct Matches {
    std::vector<std::int64_t> points;
    std::vector<TextRange> highlights;
    bool operator==(const Matches&) const = default;
};

// Case-insensitive search of an Emacs regular expression; throws
// EmacsBuffer::UserError "Regexp cannot be empty" or "Invalid regexp" (also
// for a search that runs past the matching limits).
Matches occur(std::u16string_view pattern, std::u16string_view text);
// Headings with one of the keywords ("A|B"), or with any not-done keyword.
Matches todo(const std::optional<std::u16string>& keywords, std::u16string_view text, const OrgSettings& settings);
// Headings matching a tags/property/TODO match expression.
Matches match(std::u16string_view expression, std::u16string_view text, Instant now, const CalendarContext& calendar);
// Active deadlines of entries not done, past due or due within `days`.
Matches deadlines(std::int64_t days, std::u16string_view text, const OrgSettings& settings, Instant now,
                  const CalendarContext& calendar);
// Active SCHEDULED and DEADLINE stamps of planning lines with from <= stamp < to.
Matches planning(const std::optional<std::u16string>& from, const std::optional<std::u16string>& to,
                 std::u16string_view text, const CalendarContext& calendar);
// The ranges to hide so that the points, their entries' headings and
// ancestors, the preamble and the top-level headings stay visible. Whole
// lines, ascending, disjoint.
std::vector<TextRange> hidden(const std::vector<std::int64_t>& points, std::u16string_view text, const OrgTree& tree);

// The facts a match expression reads, for every heading of a model over `text`.
std::vector<TagsMatcher::Heading> matchHeadings(const DocumentModel& model, std::u16string_view text);

} // namespace SparseTree

class SparseTreeCommand final : public OrgCommand {
public:
    static const FastSelection& menu();
    // The distinct values of a property on property-like lines of the text.
    static std::vector<std::u16string> propertyValues(std::u16string_view key, std::u16string_view text);

    std::u16string id() const override { return u"org.sparse-tree"; }
    std::u16string title() const override { return u"Sparse Tree\u2026"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
