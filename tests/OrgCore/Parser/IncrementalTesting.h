#pragma once

// What the two files of tests of the incremental reparse over whole documents
// share: the check of a reparse against a full parse (with its settings), the
// nodes a reparse made anew away from the edit, and texts in either line end.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/TreeDump.h"

namespace quivane::incremental_testing {

using quivane::testing::dumpTree;


inline const OrgSettings& defaults() { return OrgSettings::defaults(); }

inline std::string utf8(std::u16string_view s) { return utf16ToUtf8(s); }

inline std::string describe(std::u16string_view text, const TextEdit& e) {
    return "text:\n" + utf8(text) + "\nedit: " + std::to_string(e.range.start) + ".." + std::to_string(e.range.end) +
           " with \"" + utf8(e.replacement) + "\"";
}

// Reparses and checks the result against a full parse of the new text.
inline ::testing::AssertionResult reparsesLikeFullParse(const OrgTree& old, const std::u16string& oldText, const TextEdit& e,
                                                 OrgTree* result = nullptr) {
    const OrgTree re = OrgParser::reparse(old, oldText, e, defaults());
    const std::u16string newText = e.apply(oldText);
    const OrgTree full = OrgParser::parse(newText, defaults());
    if (!(*re.green() == *full.green()))
        return ::testing::AssertionFailure() << describe(oldText, e) << "\nreparsed: " << dumpTree(*re.green())
                                             << "\nfull:     " << dumpTree(*full.green());
    if (!(re.settings() == full.settings())) return ::testing::AssertionFailure() << "settings differ\n" << describe(oldText, e);
    if (result) *result = re;
    return ::testing::AssertionSuccess();
}

inline std::unordered_set<const GreenNode*> allNodes(const GreenNode& root) {
    std::unordered_set<const GreenNode*> out;
    std::vector<const GreenNode*> pending{&root};
    while (!pending.empty()) {
        const GreenNode* n = pending.back();
        pending.pop_back();
        out.insert(n);
        for (const auto c : n->children())
            if (c.isNode()) pending.push_back(c.node);
    }
    return out;
}

// The nodes of `now` that do not hold position `at` and are not objects of `before`.
inline std::vector<std::string> unsharedOffPath(const GreenNode& before, const GreenNode& now, std::int64_t at) {
    const auto old = allNodes(before);
    std::vector<std::string> out;
    std::vector<std::pair<const GreenNode*, std::int64_t>> pending{{&now, 0}};
    while (!pending.empty()) {
        auto [n, offset] = pending.back();
        pending.pop_back();
        for (const auto c : n->children()) {
            if (c.isNode()) {
                const bool onPath = offset <= at && at < offset + c.length;
                if (onPath)
                    pending.emplace_back(c.node, offset);
                else if (!old.count(c.node))
                    out.push_back(std::string(rawValue(c.kind)) + "@" + std::to_string(offset));
            }
            offset += c.length;
        }
    }
    return out;
}

struct Step {
    std::u16string text;
    OrgTree tree;
};

inline Step parsed(std::u16string text) {
    OrgTree tree = OrgParser::parse(text, defaults());
    return {std::move(text), std::move(tree)};
}

// The text with CR LF line endings when asked.
inline std::u16string form(std::u16string_view x, bool crlf) {
    std::u16string out;
    for (char16_t u : x) {
        if (u == u'\n' && crlf) out += u'\r';
        out += u;
    }
    return out;
}

} // namespace quivane::incremental_testing
