#pragma once

// What the tests of the incremental reparse share: an edit described for a
// failure message, and the check of a reparse against a full parse.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/ChunkedText.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgCore/Parser/TreeDump.h"

namespace quivane::testing {

// The text (its first 200 units of a long one) and the edit.
inline std::string describe(std::u16string_view text, const TextEdit& e) {
    const std::u16string_view shown = text.size() > 200 ? text.substr(0, 200) : text;
    return "text (" + std::to_string(text.size()) + " units):\n" + utf16ToUtf8(shown) + "\nedit: " +
           std::to_string(e.range.start) + ".." + std::to_string(e.range.end) + " with \"" +
           utf16ToUtf8(e.replacement) + "\"";
}

// The reparse of the text held as one string and as chunks, each equal to a
// full parse of the new text, settings and all; the first is kept in `out`.
inline ::testing::AssertionResult reparsesLikeFullParse(const OrgTree& old, const std::u16string& text,
                                                        const TextEdit& e, OrgTree& out,
                                                        const OrgSettings& settings = OrgSettings::defaults()) {
    const OrgTree full = OrgParser::parse(e.apply(text), settings);
    const OrgTree flat = OrgParser::reparse(old, text, e, settings);
    const OrgTree chunked = OrgParser::reparse(old, ChunkedText(text), e, settings);
    for (const OrgTree* re : {&flat, &chunked}) {
        if (!(*re->green() == *full.green()))
            return ::testing::AssertionFailure() << describe(text, e) << "\nreparsed: " << dumpTree(*re->green())
                                                 << "\nfull:     " << dumpTree(*full.green());
        // The settings too: a radio target's name is one, and a key may make one.
        if (!(re->settings() == full.settings()))
            return ::testing::AssertionFailure() << describe(text, e) << "\nthe settings differ from a full parse's";
    }
    out = flat;
    return ::testing::AssertionSuccess();
}

// The object nodes of a tree (all nodes below its paragraphs) whose range
// [start, end) the predicate takes.
template <typename Takes>
std::unordered_set<const GreenNode*> paragraphObjects(const GreenNode& root, Takes takes) {
    std::unordered_set<const GreenNode*> out;
    struct Pending {
        const GreenNode* node;
        std::int64_t offset;
        bool inParagraph;
    };
    std::vector<Pending> pending{{&root, 0, false}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.inParagraph && takes(p.offset, p.offset + p.node->length())) out.insert(p.node);
        std::int64_t offset = p.offset;
        for (const auto c : p.node->children()) {
            if (c.isNode())
                pending.push_back({c.node, offset, p.inParagraph || p.node->kind() == SyntaxKind::paragraph});
            offset += c.length;
        }
    }
    return out;
}

// The object nodes of a tree (all nodes below its paragraphs) that do not
// hold position `at`.
inline std::unordered_set<const GreenNode*> objectsAwayFrom(const GreenNode& root, std::int64_t at) {
    return quivane::testing::paragraphObjects(
        root, [at](std::int64_t start, std::int64_t end) { return !(start <= at && at < end); });
}

// Whether every object of `now` away from the edit at `at` is one of
// `before`: the paragraph was not scanned again.
inline bool keepsEveryObject(const OrgTree& before, const OrgTree& now, std::int64_t at) {
    std::unordered_set<const GreenNode*> old;
    for (const GreenNode* n : objectsAwayFrom(*before.green(), -1)) old.insert(n);
    for (const GreenNode* n : objectsAwayFrom(*now.green(), at))
        if (!old.count(n)) return false;
    return true;
}

} // namespace quivane::testing
