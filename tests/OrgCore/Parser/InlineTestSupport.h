#pragma once

#include <gtest/gtest.h>

#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/GreenTree.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::inline_test {

// The candidates as their definition has them, a unit at a time.
template <typename Unit> std::size_t definedCandidate(const Unit* s, std::size_t from, std::size_t to) {
    auto isWord = [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    };
    for (std::size_t k = from; k < to; ++k) {
        const char32_t c = s[k], prev = s[k - 1];
        if (std::u32string_view(U"$<@[\\^_{").find(c) != std::u32string_view::npos) return k;
        if (std::u32string_view(U"*+/=~").find(c) != std::u32string_view::npos &&
            (prev > 0x7F || std::u32string_view(U"\t\n\v\f\r -({'\"").find(prev) != std::u32string_view::npos))
            return k;
        const std::size_t letter = std::u32string_view(U"cfhms").find(c);
        if (letter != std::u32string_view::npos && !isWord(prev) && k + 1 < to && s[k + 1] == U"aitar"[letter])
            return k;
    }
    return to;
}

// The same less the start letters without their third and fourth units
// below `to`, and "call" without the "_" and a unit after it.
template <typename Unit> std::size_t definedPastWords(const Unit* s, std::size_t from, std::size_t to) {
    for (std::size_t k = definedCandidate(s, from, to); k < to; k = definedCandidate(s, k + 1, to)) {
        const std::size_t letter = std::u32string_view(U"cfhms").find(s[k]);
        if (letter == std::u32string_view::npos ||
            (k + 3 < to && s[k + 2] == U"lltic"[letter] && s[k + 3] == U"lepl_"[letter] &&
             (s[k] != U'c' || (k + 5 < to && s[k + 4] == U'_'))))
            return k;
    }
    return to;
}


// Scans a whole text inside a paragraph node, as the block parser does.
inline GreenNodePtr scanParagraph(std::u16string_view text,
                                  const std::vector<std::u16string>& radioTargets = {}) {
    InlineScanner scanner(text, radioTargets);
    GreenBuilder builder;
    builder.start(SyntaxKind::paragraph);
    scanner.scan({0, scanner.count()}, builder, false);
    builder.finish();
    return builder.takeRoot();
}

// A compact picture of a tree: nodes as kind(children), text tokens as
// "text", line endings as NL, and other tokens as kind"text".
inline std::string dump(const GreenNode& root) {
    std::string out;
    // An explicit stack keeps deep trees from deepening the call stack.
    struct Frame {
        const GreenNode* node;
        GreenNode::Iterator next;
        bool first;
    };
    std::vector<Frame> stack{{&root, root.children().begin(), true}};
    out += std::string(rawValue(root.kind())) + "(";
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.node->children().end()) {
            out += ")";
            stack.pop_back();
            continue;
        }
        const GreenNode::Child child = *f.next;
        ++f.next;
        if (!f.first) out += " ";
        f.first = false;
        if (child.isNode()) {
            out += std::string(rawValue(child.kind)) + "(";
            stack.push_back({child.node, child.node->children().begin(), true});
            continue;
        }
        const std::string text = utf16ToUtf8(child.text);
        if (child.kind == SyntaxKind::newline)
            out += "NL";
        else if (child.kind == SyntaxKind::text)
            out += "\"" + text + "\"";
        else
            out += std::string(rawValue(child.kind)) + "\"" + text + "\"";
    }
    return out;
}

// The lossless invariant: the tokens spell the text, no token is empty, and
// every node's length is the sum of its children's. Walks with its own stack,
// so that deeply nested trees can be checked too.
inline ::testing::AssertionResult isLossless(const GreenNode& root, std::u16string_view text) {
    std::u16string spelled;
    struct Frame {
        const GreenNode* node;
        GreenNode::Iterator next;
        std::int64_t sum;
    };
    std::vector<Frame> stack{{&root, root.children().begin(), 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.node->children().end()) {
            if (f.sum != f.node->length())
                return ::testing::AssertionFailure() << "a node's length is not the sum of its children's";
            stack.pop_back();
            continue;
        }
        const GreenNode::Child child = *f.next;
        ++f.next;
        f.sum += child.length;
        if (child.isNode()) {
            stack.push_back({child.node, child.node->children().begin(), 0});
            continue;
        }
        if (child.text.empty() || std::int64_t(child.text.size()) != child.length)
            return ::testing::AssertionFailure() << "an empty or mismeasured token";
        spelled += child.text;
    }
    if (spelled != text)
        return ::testing::AssertionFailure() << "the tokens spell \"" << utf16ToUtf8(spelled) << "\"";
    return ::testing::AssertionSuccess();
}

struct Case {
    std::u16string text;
    std::string tree;
};

inline void expectTrees(const std::vector<Case>& cases,
                        const std::vector<std::u16string>& radioTargets = {}) {
    for (const auto& c : cases) {
        const auto root = scanParagraph(c.text, radioTargets);
        EXPECT_EQ(dump(*root), c.tree) << utf16ToUtf8(c.text);
        EXPECT_TRUE(isLossless(*root, c.text)) << utf16ToUtf8(c.text);
    }
}

} // namespace quivane::inline_test
