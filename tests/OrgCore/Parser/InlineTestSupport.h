#pragma once

#include <gtest/gtest.h>

#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/GreenTree.h"

#include <string>
#include <utility>
#include <vector>

namespace quivane::inline_test {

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
