// libFuzzer target: any bytes, decoded as a file would be, parse into a tree
// whose tokens spell the text exactly, with no empty token, node lengths equal
// to the sum of their children, token kinds only on tokens and node kinds only
// on nodes, and a document root.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "parser invariant broken: %s\n", why);
    std::abort();
}

void check(const OrgTree& tree, const std::u16string& text) {
    const GreenNode& root = *tree.green();
    if (root.kind() != SyntaxKind::document) fail("root is not a document");
    if (root.text() != text) fail("tokens do not spell the text");
    std::vector<const GreenNode*> pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        if (isTokenKind(n->kind())) fail("node with a token kind");
        std::int64_t sum = 0;
        for (const auto c : n->children()) {
            if (c.isNode()) {
                pending.push_back(c.node);
            } else {
                if (c.text.empty()) fail("empty token");
                if (!isTokenKind(c.kind)) fail("token with a node kind");
            }
            sum += c.length;
        }
        if (sum != n->length()) fail("node length differs from its children");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    check(OrgParser::parse(source.text, OrgSettings::defaults()), source.text);
    return 0;
}
