#pragma once

// The Denote dynamic blocks: "#+BEGIN: denote-links :regexp ..." and its five
// siblings list, link or transclude the notes of the Denote folders; and the
// six commands that insert a filled block at the caret.

#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Links/DenoteBlocks.h"

namespace quivane {

// The new content of the Denote block `name` with parameters `paramText`
// (Lisp keyword pairs), without a trailing line feed, for the buffer's file
// (`EditingOptions::filePath`) and Denote folders. Reads note files; never
// edits the buffer. Throws EmacsBuffer::UserError, or the reader's error.
std::u16string denoteBlock(EmacsBuffer& buffer, std::u16string_view name, std::u16string_view paramText,
                           const DenoteBlocks::Random& random = {});

class InsertDenoteBlock final : public OrgCommand {
public:
    enum class Kind { links, missingLinks, backlinks, files, filesAsHeadings, sequence };
    static const std::vector<Kind>& allKinds();
    static std::u16string rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::u16string_view raw);
    // "title", "keywords", "signature", "identifier", "random", "last-modified".
    static const std::vector<std::u16string>& sortComponents();
    static const Prompt& regexpPrompt();

    explicit InsertDenoteBlock(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    std::u16string id() const override { return u"org.denote.dblock-insert-" + rawValue(kind_); }
    std::u16string title() const override;
    bool applies(const EditContext&) const override { return true; }
    // Asks what the block needs ("regexp", "sort", "sequence", "depth"),
    // then inserts the block with every parameter of its kind and fills it.
    CommandStep run(const EditContext& context) const override;

private:
    Kind kind_;
};

} // namespace quivane
