#pragma once

// Copying, cutting and pasting whole subtrees through the clipboard.

#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

// Whether a text is a set of subtrees: it begins (after blank lines) with a
// heading line, and no later heading is shallower than that first one.
bool isSubtree(std::u16string_view text);

class CopySubtree final : public OrgCommand {
public:
    explicit CopySubtree(bool cut) : cut_(cut) {}
    std::u16string id() const override { return cut_ ? u"org.subtree.cut" : u"org.subtree.copy"; }
    std::u16string title() const override { return cut_ ? u"Cut Subtree" : u"Copy Subtree"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool cut_;
};

class PasteSubtree final : public OrgCommand {
public:
    explicit PasteSubtree(std::u16string text) : text_(std::move(text)) {}
    std::u16string id() const override { return u"org.subtree.paste"; }
    std::u16string title() const override { return u"Paste Subtree"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string text_;
};

} // namespace quivane
