#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Semantic/CompactList.h"
#include "OrgCore/Semantic/CompactRange.h"
#include "OrgCore/Support/CompactText.h"
#include "OrgCore/Semantic/SemanticSettings.h"
#include "OrgCore/Semantic/SharedWord.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// A block's header arguments, keyed by the lower-cased name with its leading
// ":". A value: blocks whose arguments come out the same may share one map,
// since a file of thousands of blocks mostly resolves all of them to the
// same few values, and a map of them per block was a sixth of its model.
class HeaderArgumentMap {
  public:
    using Map = std::map<std::u16string, Resolved<std::u16string>>;
    using const_iterator = Map::const_iterator;
    using value_type = Map::value_type;

    HeaderArgumentMap();
    explicit HeaderArgumentMap(Map map);

    const_iterator begin() const { return map_->begin(); }
    const_iterator end() const { return map_->end(); }
    const_iterator find(const std::u16string& key) const { return map_->find(key); }
    std::size_t size() const { return map_->size(); }

    // Takes the map of `other` when it holds the same arguments; whether it did.
    bool share(const HeaderArgumentMap& other);
    bool sharesWith(const HeaderArgumentMap& other) const { return map_ == other.map_; }
    // Whether a value came from a heading's properties.
    bool fromHeadings() const;
    // The same arguments with the indices of their headings moved by `by`.
    HeaderArgumentMap headingsMovedBy(std::int64_t by) const;

    bool operator==(const HeaderArgumentMap& other) const {
        return map_ == other.map_ || *map_ == *other.map_;
    }
    bool operator==(const Map& other) const { return *map_ == other; }

  private:
    std::shared_ptr<const Map> map_;
};

// One source block with its header arguments resolved through every layer.
//
// A block read from a tree keeps its green node and reads its body from it
// when asked, instead of holding a copy of what the tree holds already: the
// bodies are most of a block's size, and few readers (running, tangling,
// exporting one block) want them. The node is immutable and shared with the
// tree, so the model still sees only the version it was made from. The
// facts a block seldom has, or shares with the other blocks of its language,
// are a pointer each (CompactList.h, SharedWord.h): a file of many blocks
// keeps its model as long as it is open.
struct SrcBlockInfo {
    CompactRange range; // begin line to the end of the end line
    std::optional<std::int32_t> heading;
    SharedWord name; // the last affiliated name line
    SharedWord language; // case kept; the blocks of one language share it
    CompactList<std::u16string> switches;
    HeaderArgumentMap headerArguments;

    // The lines between begin and end, endings included.
    std::u16string body() const;
    // The body of a block not read from a block node (an inline one, or one
    // made by hand).
    void setBody(std::u16string body);
    // The body is the lines between the first and the last of this block
    // node's text.
    void setBodyNode(const GreenNode& block);

    bool operator==(const SrcBlockInfo& other) const;

  private:
    GreenNodePtr node_;
    CompactText ownBody_;
};

namespace HeaderArguments {

struct Pair {
    std::u16string key; // lower case, with the leading ":"
    std::u16string value;
    bool operator==(const Pair&) const = default;
};

// The arguments in force when nothing else says otherwise.
const std::map<std::u16string, std::u16string>& defaults();

// Splits header-argument text into (key, value) pairs in written order,
// duplicates kept. Quotes and brackets mean nothing here: words are split at
// white space and the words of a value joined again with single spaces.
std::vector<Pair> parse(std::u16string_view text);

} // namespace HeaderArguments

} // namespace quivane
