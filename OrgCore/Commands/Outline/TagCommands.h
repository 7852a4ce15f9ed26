#pragma once

// Setting, toggling and reading the tags of the heading that holds the caret.

#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// Replaces the whole tag list, asking through fast selection when the
// document's tags have keys, else through typed tags with completion.
class SetTags final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.tags.set"; }
    std::u16string title() const override { return u"Set Tags"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // The tags of the heading of the entry at point, in written order; point
    // is kept. Throws before the first heading.
    static std::vector<std::u16string> tags(EmacsBuffer& buffer);
    // Writes the list as the heading's tag group and aligns it; point is
    // kept. Throws before the first heading.
    static void set(const std::vector<std::u16string>& tags, EmacsBuffer& buffer);
    // The same as one commit; a caret left between the stars and the title
    // moves onto the title.
    static CommandStep set(const std::vector<std::u16string>& tags, const EditContext& context);
    // A typed tag list: split at every character that is not a letter, a
    // number or one of "_@#%".
    static std::vector<std::u16string> tagsFrom(std::u16string_view text);
    // Every tag used on a heading of the document, then FILETAGS entries.
    static std::vector<std::u16string> bufferTags(const EditContext& context);
    // The tags the entry at the caret inherits.
    static std::vector<std::u16string> inheritedTags(const EditContext& context);
    // The same two with the context's keyword lines given: the FILETAGS
    // line is read from them, the ancestors from the caret's top-level
    // section.
    static std::vector<std::u16string> bufferTags(const EditContext& context, std::u16string_view keywordLines);
    static std::vector<std::u16string> inheritedTags(const EditContext& context, std::u16string_view keywordLines);
};

// Adds (`on`) or removes one tag without asking.
class ToggleTag final : public OrgCommand {
public:
    ToggleTag(std::u16string tag, bool on) : tag_(std::move(tag)), on_(on) {}
    const std::u16string& tag() const { return tag_; }
    bool on() const { return on_; }

    std::u16string id() const override { return u"org.tags.toggle"; }
    std::u16string title() const override { return on_ ? u"Add Tag" : u"Remove Tag"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::u16string tag_;
    bool on_;
};

} // namespace quivane
