#pragma once

#include <string>

#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxKind.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::testing {

// A compact picture of a tree: kind(children...) for nodes, kind"text" for
// tokens, with line endings and tabs escaped.
inline std::string dumpTree(const GreenNode& node) {
    std::string out(rawValue(node.kind()));
    out += '(';
    bool first = true;
    for (const auto c : node.children()) {
        if (!first) out += ' ';
        first = false;
        if (c.isNode()) {
            out += dumpTree(*c.node);
        } else {
            out += rawValue(c.kind);
            out += '"';
            for (char ch : utf16ToUtf8(c.text)) {
                if (ch == '\n') out += "\\n";
                else if (ch == '\r') out += "\\r";
                else if (ch == '\t') out += "\\t";
                else out += ch;
            }
            out += '"';
        }
    }
    out += ')';
    return out;
}

// Checks the lossless invariant: tokens spell the text, no token is empty,
// and every node's length is the sum of its children's. Returns a reason or "".
inline std::string losslessProblem(const GreenNode& root, std::u16string_view text) {
    if (root.text() != text) return "tokens do not spell the text";
    std::vector<const GreenNode*> pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        std::int64_t sum = 0;
        for (const auto c : n->children()) {
            if (!c.isNode() && c.text.empty()) return "empty token";
            if (!c.isNode() && !isTokenKind(c.kind)) return "token with a node kind";
            if (c.isNode() && isTokenKind(c.kind)) return "node with a token kind";
            if (c.isNode()) pending.push_back(c.node);
            sum += c.length;
        }
        if (sum != n->length()) return "node length is not the sum of its children";
    }
    return "";
}

} // namespace quivane::testing
