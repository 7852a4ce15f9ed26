#pragma once

// "org.link.insert": writes a bracket link at the caret (over the selection),
// or rewrites the link under the caret, asking for the link and then for its
// description. The window makes it with the stored links, the edited file's
// path and the home folder.

#include <optional>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Links/StoredLink.h"

namespace quivane {

class InsertLink final : public OrgCommand {
public:
    InsertLink(std::vector<StoredLink> stored, const std::optional<std::u16string>& file, std::u16string home)
        : stored_(std::move(stored)), file_(file), home_(std::move(home)) {}

    std::u16string id() const override { return u"org.link.insert"; }
    std::u16string title() const override { return u"Insert Link"; }
    bool applies(const EditContext&) const override { return true; }
    // Answers: "link", then "special" when only a link type was chosen, then
    // "description". Fails with "No link selected" for a blank link.
    CommandStep run(const EditContext& context) const override;

private:
    std::vector<StoredLink> stored_;
    std::optional<std::u16string> file_;
    std::u16string home_;
};

} // namespace quivane
