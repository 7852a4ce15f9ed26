#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "OrgCore/Syntax/GreenTree.h"

namespace quivane {

// Calls f(text) with the text of every token below `root`, in order, without
// writing the tree's text. When f returns a bool, false stops the walk; the
// result says whether it ran to the end. An explicit stack keeps a deep tree
// from reaching the call stack's limit.
template <typename F> bool forEachTokenText(const GreenNode& root, F&& f) {
    std::vector<std::pair<GreenNode::Iterator, GreenNode::Iterator>> stack{
        {root.children().begin(), root.children().end()}};
    while (!stack.empty()) {
        auto& [at, end] = stack.back();
        if (at == end) {
            stack.pop_back();
            continue;
        }
        const GreenNode::Child child = *at;
        ++at;
        if (child.isNode()) {
            stack.emplace_back(child.node->children().begin(), child.node->children().end());
            continue;
        }
        if constexpr (std::is_same_v<std::invoke_result_t<F&, std::u16string_view>, bool>) {
            if (!f(child.text)) return false;
        } else {
            f(child.text);
        }
    }
    return true;
}

// Whether the tree's tokens spell `text`, read in order.
inline bool tokensSpell(const GreenNode& root, std::u16string_view text) {
    if (root.length() != static_cast<std::int64_t>(text.size())) return false;
    std::size_t at = 0;
    const bool same = forEachTokenText(root, [&](std::u16string_view piece) {
        if (text.substr(at, piece.size()) != piece) return false;
        at += piece.size();
        return true;
    });
    return same && at == text.size();
}

} // namespace quivane
