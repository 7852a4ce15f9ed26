#pragma once

// Editing the body of a source, example or export block in a side editor:
// the block at the caret becomes a BlockEdit handed to the application, which
// shows its content and, when the user saves, runs ReplaceBlockLines with the
// edited text. Lines that Org would read as headings or keyword lines are
// kept escaped with a comma inside the block and shown without it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {

struct BlockEdit {
    // The body's span: from after the begin line's terminator to the start of
    // the end line, whole lines with their last line end.
    TextRange range;
    // The text of `range` when the edit began; writing back needs it unchanged.
    std::u16string original;
    // What the side editor shows: for a block, `original` unescaped.
    std::u16string content;
    // The first word after "#+begin_src"; absent for other blocks.
    std::optional<std::u16string> language;
    // "src", "example" or "export" (lower case); the table editors add
    // "formulas" and "field".
    std::u16string kind;
    std::optional<std::int64_t> point;
    std::optional<std::u16string> coordinate;

    bool operator==(const BlockEdit&) const = default;

    // The side editor's title: "Editing emacs-lisp src block", "Editing
    // example block", "Editing table formulas", "Editing field @2$3".
    std::u16string title() const;

    // One comma more (escape) or less (unescape) after the indentation of
    // every line that starts with commas followed by "*" or "#+".
    static std::u16string escape(std::u16string_view text);
    static std::u16string unescape(std::u16string_view text);

    // The text that replaces the body for edited content: empty for empty
    // content, else the content escaped and ending in a line feed.
    std::u16string lines(std::u16string_view content) const;

    // The edit of the source, example or export block holding `offset`
    // (its begin line, body or end line); nothing elsewhere.
    static std::optional<BlockEdit> at(std::int64_t offset, std::u16string_view text, const OrgTree& tree);

    // The table editors (OrgCore/Commands/Tables/TableEditors.cpp): all
    // formulas of the table at `offset` (or of its #+TBLFM line), grouped and
    // sorted one per line, and the one field at `offset`.
    static std::optional<BlockEdit> formulas(std::int64_t offset, std::u16string_view text);
    static std::optional<BlockEdit> field(std::int64_t offset, std::u16string_view text);
    // The formulas of the formula editor's text, last first; throws
    // EmacsBuffer::UserError "Double formulas for " and the target.
    static std::vector<Tables::Formula> parseFormulas(std::u16string_view text);
    // Write the edited text back: the formulas into the #+TBLFM line (no
    // recalculation), the field into its field.
    CommandStep installFormulas(std::u16string_view text, const EditContext& context) const;
    CommandStep installField(std::u16string_view text, const EditContext& context) const;
};

// "Edit Block": hands the block at the caret to the application's side editor.
class EditSpecial final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.edit-special"; }
    std::u16string title() const override { return u"Edit Block"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

// Writes the side editor's text back over the body, provided the document
// still holds the body the edit began with. When it does not, nothing is
// written and the edited text goes to the clipboard, so the user's work is
// never lost; a message says so.
class ReplaceBlockLines final : public OrgCommand {
  public:
    ReplaceBlockLines(BlockEdit edit, std::u16string content)
        : edit_(std::move(edit)), content_(std::move(content)) {}
    const BlockEdit& edit() const { return edit_; }
    const std::u16string& content() const { return content_; }

    std::u16string id() const override { return u"internal.replace-block"; }
    std::u16string title() const override { return u"Replace Block"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

  private:
    BlockEdit edit_;
    std::u16string content_;
};

} // namespace quivane
