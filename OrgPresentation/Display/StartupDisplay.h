#pragma once

// How a freshly opened document is shown: its "#+STARTUP" words decide over
// the user's editing options, and its fold words over "VISIBILITY"
// properties.

#include <optional>
#include <vector>

#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Syntax/Wrappers.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

struct StartupDisplay {
    FoldState folds;               // wrapperFolds: the starts of `wrappers`
    std::vector<Wrapper> wrappers; // drawers and blocks hidden at start-up
    bool indented = false;
    bool hideStars = false;
    bool inlineImages = false;
    bool latexPreview = false;
    bool alignTables = false;
    bool truncated = false;

    bool operator==(const StartupDisplay&) const = default;
};

namespace Presentation {

StartupDisplay startupDisplay(const OrgTree& tree, const EditingOptions& options);
// True for "latexpreview", false for "nolatexpreview"; the last one wins.
std::optional<bool> startupLatexPreview(const OrgTree& tree);

} // namespace Presentation

} // namespace quivane
