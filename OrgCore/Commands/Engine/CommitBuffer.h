#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// Runs a command body on a fresh buffer made from the context (its text, caret,
// the tree's settings, the options, now and calendar) and turns the outcome
// into one step:
// - the body returns: a commit with at most one edit (the smallest that turns
//   the old text into the new), the selection collapsed to the buffer's final
//   point, and the buffer's message as a message effect;
// - EmacsBuffer::UserError: failed with its message; EmacsBuffer::Ask: its
//   prompt; any other error: failed with its description.
// Nothing a failing body did survives.
// Bodies add lines with bare line feeds; on a CR LF document the edit's added
// lines get their CR here (LineEnds.h), so a command that adds lines need not
// know the file's line ends.
CommandStep commitBuffer(const EditContext& context, const std::function<void(EmacsBuffer&)>& body);
// The same, handing the buffer `textTree` as the tree of its text (see
// EmacsBuffer::wholeTree): a parse of the context's text with the context
// tree's settings, which a caller that made the context may already hold.
CommandStep commitBuffer(const EditContext& context, const std::function<void(EmacsBuffer&)>& body,
                         const OrgTree& textTree);

// The single edit that turns `oldText` into `newText`, given that their first
// `unchangedPrefix` and last `unchangedSuffix` units are known to be equal:
// only the stretch between is compared. Neither end falls inside a surrogate
// pair of either text; an unpaired surrogate in the new stretch becomes
// U+FFFD. Nothing when the texts are equal.
std::optional<TextEdit> minimalEdit(std::u16string_view oldText, std::u16string_view newText,
                                    std::int64_t unchangedPrefix, std::int64_t unchangedSuffix);

// Applies a commit computed outside any command, unless the document moved on
// from its base revision.
class PrecomputedEdit final : public OrgCommand {
public:
    explicit PrecomputedEdit(EditResult result) : result_(std::move(result)) {}
    const EditResult& result() const { return result_; }

    std::u16string id() const override { return u"internal.precomputed"; }
    std::u16string title() const override { return u"Apply Edit"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    EditResult result_;
};

// Turns the document text `old` into `new`, unless the text is no longer `old`
// (compared by code units, so the edit offsets are exact).
class ReplaceText final : public OrgCommand {
public:
    ReplaceText(std::u16string oldText, std::u16string newText)
        : old_(std::move(oldText)), new_(std::move(newText)) {}
    const std::u16string& oldText() const { return old_; }
    const std::u16string& newText() const { return new_; }

    std::u16string id() const override { return u"internal.replace-text"; }
    std::u16string title() const override { return u"Replace Text"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string old_;
    std::u16string new_;
};

// The message of a command whose document changed under it.
inline constexpr std::u16string_view fileChangedMessage = u"The file changed; try again.";

} // namespace quivane
