/*
 * Shared helpers that parse Org text, build its semantic model and find the first syntax node of a
 * kind.
 */
#pragma once

#include <string>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"

namespace quivane::testing {

inline OrgTree parseOrg(std::u16string_view text, const OrgSettings& settings = OrgSettings::defaults()) {
    return OrgParser::parse(text, settings);
}

inline DocumentModel modelOf(std::u16string_view text, std::optional<SemanticSettings> settings = std::nullopt) {
    // The tree is a temporary that ends with this statement; tests that also need the tree must
    // keep one from parseOrg.
    return DocumentModel(parseOrg(text), std::move(settings));
}

// The first node of a kind in document order.
inline std::optional<SyntaxNode> firstNode(const OrgTree& tree, SyntaxKind kind) {
    for (auto& n : tree.root().descendants())
        if (n.kind() == kind) return n;
    return std::nullopt;
}

} // namespace quivane::testing
