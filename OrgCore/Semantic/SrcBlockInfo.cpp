/*
 * Describes a source block: its language, switches, name, body and header arguments. `srcBlock`
 * fills one map from the weakest source to the strongest, so each later value replaces an earlier
 * one under the same key and brings its own source along. `headerArgumentLayers` supplies the part
 * that comes from file and heading properties. The body stays in the block's syntax node and is
 * cut out only when `body` is called, while the finished arguments sit in an immutable map that
 * several infos can share.
 */
#include "OrgCore/Semantic/SrcBlockInfo.h"

#include <algorithm>
#include <span>

#include "OrgCore/Parser/Lines.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/CodeSyntax.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ModelText;

namespace HeaderArguments {

const std::map<std::u16string, std::u16string>& defaults() {
    static const std::map<std::u16string, std::u16string> values{
        {u":session", u"none"}, {u":results", u"replace"}, {u":exports", u"code"}, {u":cache", u"no"},
        {u":noweb", u"no"},     {u":hlines", u"no"},       {u":tangle", u"no"},
    };
    return values;
}

// Splits header text into keys and values. Keys are lower-cased, the words after a key are joined
// by one space, and words before the first key are dropped: "x :Results output   raw :cache" gives
// ":results" with "output raw" and ":cache" with an empty value. Repeated keys stay as separate
// pairs in text order, so a caller that assigns them in turn keeps the last.
std::vector<Pair> parse(std::u16string_view text) {
    std::vector<Pair> pairs;
    for (const auto word : splitAtWhiteSpace(text)) {
        // A lone ":" is an ordinary word.
        if (word[0] == u':' && afterCharacters(word, 1) < word.size()) {
            pairs.push_back(Pair{toLowerFull(word), {}});
        } else if (!pairs.empty()) {
            auto& value = pairs.back().value;
            if (!value.empty()) value += u' ';
            value += word;
        }
    }
    return pairs;
}

} // namespace HeaderArguments

// Leaves out the first and last lines of the node, which frame the block: of four lines, those at
// 1 and 2 remain. Writing the bound as `l + 1 < size` keeps it from wrapping around when there are
// no lines.
std::u16string SrcBlockInfo::body() const {
    if (!node_) return ownBody_.str();
    const auto text = node_->text();
    const auto lines = splitRawLines(text);
    std::u16string out;
    for (std::size_t l = 1; l + 1 < lines.size(); ++l) out += lines[l].whole();
    return out;
}

void SrcBlockInfo::setBody(std::u16string body) {
    // `body` asks the node first, so a node left in place would hide the new text.
    node_ = nullptr;
    ownBody_ = CompactText(body);
}

void SrcBlockInfo::setBodyNode(const GreenNode& block) {
    node_ = GreenNodePtr(&block);
    ownBody_ = CompactText();
}

bool SrcBlockInfo::operator==(const SrcBlockInfo& other) const {
    if (range != other.range || heading != other.heading || name != other.name || language != other.language ||
        switches != other.switches || !(headerArguments == other.headerArguments))
        return false;
    // The same node with the same own text proves equal bodies without building them. Otherwise
    // the texts decide, so a body held in a node can equal one set as text.
    if (node_.sameNode(other.node_) && ownBody_ == other.ownBody_) return true;
    return body() == other.body();
}

// Default maps share one empty map, so `map_` is not null and the other methods can read through
// it without a test.
HeaderArgumentMap::HeaderArgumentMap() {
    static const auto empty = std::make_shared<const Map>();
    map_ = empty;
}

HeaderArgumentMap::HeaderArgumentMap(Map map) : map_(std::make_shared<const Map>(std::move(map))) {}

// On equal contents this map is given up for the other's, so both hold one copy; on different
// contents nothing changes and the result is false.
bool HeaderArgumentMap::share(const HeaderArgumentMap& other) {
    if (sharesWith(other)) return true;
    if (*map_ != *other.map_) return false;
    map_ = other.map_;
    return true;
}

bool HeaderArgumentMap::fromHeadings() const {
    return std::any_of(map_->begin(), map_->end(), [](const value_type& argument) {
        return argument.second.source.kind == ValueSource::Kind::heading;
    });
}

// Shifts the heading indexes after headings were added or removed before them: with `by` 2, an
// argument found at heading 5 now names heading 7. The map may be shared and is const, so the
// change is made in a copy, and a map with nothing to shift is returned as it is.
HeaderArgumentMap HeaderArgumentMap::headingsMovedBy(std::int64_t by) const {
    if (by == 0 || !fromHeadings()) return *this;
    Map moved = *map_;
    for (auto& [key, value] : moved)
        if (value.source.kind == ValueSource::Kind::heading) value.source.headingIndex += by;
    return HeaderArgumentMap(std::move(moved));
}

// Collects the pairs that properties named `key` give, from the file, then the ancestors, then the
// heading itself. `key` must be lower case, as only the property's name is lowered for the
// comparison. With ":results output" in the file, a plain ":cache yes" on the heading leaves just
// ":cache", while an additive one leaves both. The discarding relies on `ancestors` listing outer
// headings first.
std::vector<DocumentModel::Layered> DocumentModel::headerArgumentLayers(std::u16string_view key,
                                                                        std::optional<std::int64_t> heading) const {
    std::vector<std::pair<std::span<const Property>, ValueSource>> layers;
    layers.emplace_back(fileProperties, ValueSource::file());
    if (heading && validHeading(*heading)) {
        for (const auto a : ancestors(*heading))
            layers.emplace_back(headings[static_cast<std::size_t>(a)].properties(), ValueSource::heading(a));
        layers.emplace_back(headings[static_cast<std::size_t>(*heading)].properties(), ValueSource::heading(*heading));
    }
    std::vector<Layered> running;
    for (const auto& [properties, source] : layers) {
        for (const auto& p : properties) {
            if (toLowerFull(p.key) != key) continue;
            // A plain property discards what the outer layers said; an
            // additive one adds to it.
            if (!p.additive) running.clear();
            for (auto& pair : HeaderArguments::parse(p.value))
                running.push_back(Layered{std::move(pair.key), std::move(pair.value), source});
        }
    }
    return running;
}

SrcBlockInfo DocumentModel::srcBlock(const Pending& block, WordShare& languages) const {
    SrcBlockInfo info;
    info.range = {block.offset, block.offset + block.block->length()};
    info.heading = block.heading;

    const auto text = block.block->text();
    const auto lines = splitRawLines(text);

    std::u16string_view blockLine;
    if (!lines.empty()) {
        auto opening = CodeSyntax::beginLine(lines.front().content());
        if (opening.language) info.language = languages(*opening.language);
        for (const auto word : opening.switches)
            info.switches.emplace_back(word);
        blockLine = opening.header;
    }
    info.setBodyNode(*block.block);

    // Set aside until the begin line has been applied, because these lines override it.
    std::vector<std::u16string> headerLines;
    for (const auto& [node, offset] : block.affiliated) {
        (void)offset;
        const auto whole = node->text();
        const auto line = trimWhiteSpace(whole);
        const auto value = trimBlanks(SettingsScanner::keywordValue(line));
        // Only the test uses the upper-case copy, so the keyword matches in any case while the
        // value keeps its own. Of several names the last one stays.
        const auto upper = toUpperFull(line);
        if (startsWith(upper, u"#+NAME:"))
            info.name = SharedWord(value);
        else if (startsWith(upper, u"#+HEADER:"))
            headerLines.emplace_back(value);
    }

    HeaderArgumentMap::Map args;
    for (const auto& [key, value] : HeaderArguments::defaults())
        args.insert_or_assign(key, Resolved<std::u16string>(value, ValueSource::defaults()));
    // A plain property clears only pairs gathered within this call, so the defaults already in
    // `args` survive unless the same key is given again.
    for (auto& layer : headerArgumentLayers(u"header-args", block.heading))
        args.insert_or_assign(std::move(layer.key), Resolved<std::u16string>(std::move(layer.value), layer.source));
    if (info.language) {
        // For the language "Python" the key is "header-args:python". This is a separate pass over
        // all layers, so a file-level property for the language outranks a general one on the
        // heading itself.
        std::u16string key = u"header-args:";
        key += toLowerFull(*info.language);
        for (auto& layer : headerArgumentLayers(key, block.heading))
            args.insert_or_assign(std::move(layer.key),
                                  Resolved<std::u16string>(std::move(layer.value), layer.source));
    }
    for (auto& pair : HeaderArguments::parse(blockLine))
        args.insert_or_assign(std::move(pair.key), Resolved<std::u16string>(std::move(pair.value), ValueSource::element()));
    // Applied last, so for ":results" a value here beats the begin line's, and a later header line
    // beats an earlier one.
    for (const auto& line : headerLines)
        for (auto& pair : HeaderArguments::parse(line))
            args.insert_or_assign(std::move(pair.key),
                                  Resolved<std::u16string>(std::move(pair.value), ValueSource::element()));
    info.headerArguments = HeaderArgumentMap(std::move(args));
    return info;
}

} // namespace quivane
