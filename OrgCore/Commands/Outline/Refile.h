#pragma once

// Moving whole subtrees: the subtree at point, pasting at an outline level,
// inserting as the last child of a heading, and refiling within a buffer or
// into another document's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The text and the range of the subtree at point, trailing blank lines
// included; point is unchanged. Fails before the first heading.
std::u16string copySubtree(EmacsBuffer& buffer);
TextRange subtreeRange(EmacsBuffer& buffer);
// Inserts a subtree with its headings shifted so that the first one has
// `level`: before the heading line at point, else before the next heading
// line (or at `limit` when that is earlier). Point ends at the first
// non-blank pasted character.
void pasteSubtree(EmacsBuffer& buffer, std::int64_t level, std::u16string_view tree,
                  std::optional<std::int64_t> limit = std::nullopt);
// Inserts a subtree as the last child of the heading starting at `under`, or
// at the end at level 1 without one. Point stays where it was in the text.
// `under` must start a heading line.
void refileInsert(EmacsBuffer& buffer, std::u16string_view tree, std::optional<std::int64_t> under);
// Copies the subtree at point under `to` and, unless `keep`, removes it.
void refileWithinBuffer(EmacsBuffer& buffer, std::optional<std::int64_t> to, bool keep);

// Asks for the start offset of the target heading ("refile"; empty: the top level).
class RefileWithinFile final : public OrgCommand {
public:
    explicit RefileWithinFile(bool keep) : keep_(keep) {}
    std::u16string id() const override { return keep_ ? u"org.refile.local-copy" : u"org.refile.local"; }
    std::u16string title() const override { return keep_ ? u"Copy Within File" : u"Refile Within File"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool keep_;
};

namespace Refile {

struct Result {
    EditResult source;
    TextEdit target; // empty at 0 when the target did not change
    bool operator==(const Result&) const = default;
};

// Refiles the subtree at the source's caret into another document's text;
// nothing when either side does not commit.
std::optional<Result> toOtherFile(const EditContext& source, const std::u16string& target,
                                  std::optional<std::int64_t> under, bool keep);

} // namespace Refile

} // namespace quivane
