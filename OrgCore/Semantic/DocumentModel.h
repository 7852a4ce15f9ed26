#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/HeadingInfo.h"
#include "OrgCore/Semantic/SemanticSettings.h"
#include "OrgCore/Semantic/SrcBlockInfo.h"
#include "OrgCore/Semantic/TableModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The semantic view of one parsed document, built by one walk of its tree:
// every heading with its facts, the file's tags and properties, its tables,
// its source blocks with resolved header arguments, and the links outside
// every heading. A model is a value: it is never changed after construction,
// and of its tree it holds only the immutable nodes of its source blocks
// (whose bodies it reads from them when asked); after an edit callers build a
// new one, or bring the old one up to date with `updated`.
//
// Heading indices handed to the queries come from the same model. An index
// outside `headings` gives an empty answer.
class DocumentModel {
public:
    SemanticSettings settings;
    OrgSettings orgSettings;
    std::vector<HeadingInfo> headings;
    std::vector<std::u16string> fileTags;
    std::vector<Property> fileProperties;
    std::vector<TableModel> tables;
    std::vector<SrcBlockInfo> srcBlocks;
    std::vector<std::u16string> links; // outside every heading

    // Without settings, the inheritance settings of the tree's OrgSettings.
    explicit DocumentModel(const OrgTree& tree, std::optional<SemanticSettings> settings = std::nullopt);

    // The model of `tree`, equal to a new model of it with the settings
    // `previous` was made with, made from the model of an earlier version of
    // the same document (`previous`, of `previousTree`). Top-level sections
    // whose green nodes the two trees share keep their values, with offsets
    // and heading indices moved; only the others are read again. Falls back
    // to reading the whole tree when the settings differ or the changed
    // sections add or take away file tags or file properties. Pass the
    // previous model as an rvalue to update it in place.
    static DocumentModel updated(DocumentModel previous, const OrgTree& previousTree, const OrgTree& tree);

    // A block node's text, after leading spaces and tabs, begins with
    // "#+begin_src" in any letter case.
    static bool isSrcBlock(const SyntaxNode& block);
    static bool isSrcBlock(const GreenNode& block);
    // The same test of a block's first line (or of as much of it as holds
    // the opener), for a reader of the text without its tree.
    static bool opensSrcBlock(std::u16string_view firstLine);

    // What a keyword line ("#+KEY: value", as written) gives the file's
    // facts: FILETAGS its tags, PROPERTY a property; any other key nothing.
    // The model reads its keywords with it, and so does a reader that takes
    // the file's tags and properties from its text alone.
    static void readFileKeyword(std::u16string_view line, std::vector<std::u16string>& fileTags,
                                std::vector<Property>& fileProperties);

    // Property keys inherited whatever the settings say, and never inherited.
    static const TextSet& alwaysInherited();
    static const TextSet& neverInherited();

    // Whether a property key is inherited under this model's settings.
    bool inherits(std::u16string_view key) const;
    // The value of a property at a heading (none: at file level), looked up
    // through the file and the ancestors when the key is inherited; additive
    // definitions extend the nearest plain one. The source names the layer of
    // the last definition that contributed.
    std::optional<Resolved<std::u16string>> property(std::u16string_view key,
                                                      std::optional<std::int64_t> heading) const;
    // Inherited tags first (file tags, then ancestors outermost first), then
    // the heading's own; each tag once.
    std::vector<Resolved<std::u16string>> tags(std::int64_t heading) const;
    // Outermost ancestor first, the direct parent last.
    std::vector<std::int64_t> ancestors(std::int64_t heading) const;
    // The ancestors' titles, outermost first, then the heading's own.
    std::vector<std::u16string> outlinePath(std::int64_t heading) const;

private:
    struct Pending {
        const GreenNode* block;
        std::int64_t offset;
        std::optional<std::int64_t> heading;
        std::vector<std::pair<const GreenNode*, std::int64_t>> affiliated;
    };
    struct Layered {
        std::u16string key;
        std::u16string value;
        ValueSource source;
    };

    // A model with the settings and file properties of `like` and nothing
    // read yet, for reading some top-level sections only.
    struct Part {};
    DocumentModel(Part, const DocumentModel& like);
    // Root children [aFrom, aTo) of an earlier tree, at offsets [oldStart,
    // oldEnd), that became children [bFrom, bTo) of a later one, at
    // [newStart, newEnd).
    struct Stretch {
        std::size_t aFrom, aTo, bFrom, bTo;
        std::int64_t oldStart, oldEnd, newStart, newEnd;
    };
    // The stretches of root children that differ between two trees, in
    // order; the children between them are the same nodes in both.
    static std::vector<Stretch> changedStretches(const GreenNode& before, const GreenNode& after);
    // Reads the root's children from index `from` to `to` (exclusive), the
    // first of which starts at `offset`.
    void walkChildren(const GreenNode& root, std::size_t from, std::size_t to, std::int64_t offset,
                      std::vector<Pending>& pending);

    bool givenSettings_ = false;

    bool validHeading(std::int64_t index) const {
        return index >= 0 && index < static_cast<std::int64_t>(headings.size());
    }
    void walk(const GreenNode& root, std::vector<Pending>& pending) {
        walkChildren(root, 0, root.childCount(), 0, pending);
    }
    // Headings with the same tags are given one list of them by `tagLists`;
    // titles are read by `titles`, so that those of a file just opened point
    // into its text.
    void section(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> parent, WordShare& words,
                 TextShare& tags, ListShare<CompactText>& tagLists, TextWithin& titles);
    void planning(const GreenNode& node, std::int64_t offset, std::int64_t heading);
    static std::optional<Clock> clock(const GreenNode& node);
    void keyword(const GreenNode& node);
    void link(const GreenNode& node, std::int64_t offset, std::optional<std::int64_t> heading);
    // Blocks of one language are given one shared word for it by `languages`.
    SrcBlockInfo srcBlock(const Pending& block, WordShare& languages) const;
    std::vector<Layered> headerArgumentLayers(std::u16string_view key, std::optional<std::int64_t> heading) const;
};

} // namespace quivane
