#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxKind.h"

namespace quivane {

// A half-open range of UTF-16 offsets.
struct TextRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    std::int64_t length() const { return end - start; }
    bool empty() const { return end <= start; }
    bool contains(std::int64_t p) const { return p >= start && p < end; }
    bool overlaps(const TextRange& o) const { return start < o.end && o.start < end && !empty() && !o.empty(); }
    bool operator==(const TextRange&) const = default;
};

// A token with its absolute position.
struct SyntaxToken {
    SyntaxKind kind = SyntaxKind::text;
    std::u16string text;
    TextRange range;

    bool operator==(const SyntaxToken&) const = default;
};

// A positioned view of one green node: its absolute offset and the view it
// was made from. Views are cheap and made on demand; two views of one place
// are different objects, so callers identify nodes by kind and range. A view
// keeps its ancestors alive.
class SyntaxNode {
public:
    using Element = std::variant<SyntaxNode, SyntaxToken>;

    // A root view (no parent).
    SyntaxNode(GreenNodePtr green, std::int64_t offset);

    SyntaxKind kind() const { return d_->green->kind(); }
    const GreenNodePtr& green() const { return d_->green; }
    std::int64_t offset() const { return d_->offset; }
    TextRange range() const { return {d_->offset, d_->offset + d_->green->length()}; }
    std::optional<SyntaxNode> parent() const;
    // The node's exact text, built anew on every call.
    std::u16string text() const { return d_->green->text(); }

    std::vector<SyntaxNode> children() const;
    // The child nodes whose kind passes `keep`, without a view of the others:
    // whole-document walks that enter a few kinds of element make far fewer.
    std::vector<SyntaxNode> children(bool (*keep)(SyntaxKind)) const;
    std::vector<Element> elements() const;
    // This node's own tokens (not those inside child nodes).
    std::vector<SyntaxToken> tokens() const;

    // The child node that contains the position; nothing when the position
    // lies in one of this node's own tokens or outside the node.
    std::optional<SyntaxNode> childContaining(std::int64_t position) const;
    std::optional<SyntaxNode> firstChild(SyntaxKind kind) const;
    // This node and every node below it, in document order.
    std::vector<SyntaxNode> descendants() const;
    // The child nodes of non-zero length that share a position with the range.
    std::vector<SyntaxNode> childrenOverlapping(TextRange range) const;
    // The text of the first link-path token, a line broken inside it read as one space.
    std::optional<std::u16string> linkPath() const;

private:
    struct Data {
        GreenNodePtr green;
        std::int64_t offset = 0;
        mutable std::shared_ptr<const Data> parent;
        ~Data();
    };
    explicit SyntaxNode(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    SyntaxNode child(const GreenNode* green, std::int64_t offset) const;

    std::shared_ptr<const Data> d_;
};

// A parsed document: the green root, the settings it was parsed with (in-buffer
// settings applied) and its text, built once on first use and shared by every
// copy of this value.
class OrgTree {
public:
    OrgTree(GreenNodePtr green, OrgSettings settings);
    // With settings shared with other trees (a reparse keeps its tree's).
    OrgTree(GreenNodePtr green, std::shared_ptr<const OrgSettings> settings);

    const GreenNodePtr& green() const { return green_; }
    const OrgSettings& settings() const { return *settings_; }
    const std::shared_ptr<const OrgSettings>& sharedSettings() const { return settings_; }
    SyntaxNode root() const { return SyntaxNode(green_, 0); }
    // The document text; built at most once per parse result, whatever the
    // number of copies and threads asking.
    const std::u16string& text() const;

private:
    struct TextCache {
        std::mutex lock;
        std::optional<std::u16string> text;
    };
    GreenNodePtr green_;
    std::shared_ptr<const OrgSettings> settings_;
    std::shared_ptr<TextCache> textCache_;
};

} // namespace quivane
