#include "OrgCore/Semantic/SrcBlockInfo.h"

#include <algorithm>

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

HeaderArgumentMap::HeaderArgumentMap() {
    static const auto empty = std::make_shared<const Map>();
    map_ = empty;
}

HeaderArgumentMap::HeaderArgumentMap(Map map) : map_(std::make_shared<const Map>(std::move(map))) {}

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

HeaderArgumentMap HeaderArgumentMap::headingsMovedBy(std::int64_t by) const {
    if (by == 0 || !fromHeadings()) return *this;
    Map moved = *map_;
    for (auto& [key, value] : moved)
        if (value.source.kind == ValueSource::Kind::heading) value.source.headingIndex += by;
    return HeaderArgumentMap(std::move(moved));
}

std::vector<DocumentModel::Layered> DocumentModel::headerArgumentLayers(std::u16string_view key,
                                                                        std::optional<std::int64_t> heading) const {
    std::vector<std::pair<const std::vector<Property>*, ValueSource>> layers;
    layers.emplace_back(&fileProperties, ValueSource::file());
    if (heading && validHeading(*heading)) {
        for (const auto a : ancestors(*heading))
            layers.emplace_back(&headings[static_cast<std::size_t>(a)].properties, ValueSource::heading(a));
        layers.emplace_back(&headings[static_cast<std::size_t>(*heading)].properties, ValueSource::heading(*heading));
    }
    std::vector<Layered> running;
    for (const auto& [properties, source] : layers) {
        for (const auto& p : *properties) {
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

namespace {

// Appends the units of a node at [from, to) (offsets from its start).
void appendUnits(const GreenNode& node, std::int64_t from, std::int64_t to, std::u16string& out) {
    const auto first = node.childEndingAfter(from);
    if (!first || from >= to) return;
    std::int64_t at = first->offset;
    for (auto it = first->at; it != node.children().end() && at < to; ++it) {
        const auto child = *it;
        const std::int64_t start = at, a = std::max(from, start), b = std::min(to, start + child.length);
        at += child.length;
        if (child.isNode())
            appendUnits(*child.node, a - start, b - start, out);
        else
            out.append(child.text.substr(static_cast<std::size_t>(a - start), static_cast<std::size_t>(b - a)));
    }
}

std::u16string unitsOf(const GreenNode& node, std::int64_t from, std::int64_t to) {
    std::u16string out;
    appendUnits(node, from, to, out);
    return out;
}

// The first line of a node: its length with its ending, and without. Nothing
// when the line has no ending, or a carriage return not followed by a line feed.
struct FirstLine {
    std::int64_t whole = 0, content = 0;
};
std::optional<FirstLine> firstLineOf(const GreenNode& node) {
    for (std::int64_t read = 256;; read *= 2) {
        const std::u16string head = unitsOf(node, 0, std::min(read, node.length()));
        const std::size_t end = head.find_first_of(u"\r\n");
        if (end == std::u16string::npos || (head[end] == u'\r' && end + 1 == head.size())) {
            if (read >= node.length()) return std::nullopt;
            continue;
        }
        const auto at = static_cast<std::int64_t>(end);
        if (head[end] == u'\n') return FirstLine{at + 1, at};
        if (head[end + 1] == u'\n') return FirstLine{at + 2, at};
        return std::nullopt;
    }
}

} // namespace

std::optional<std::u16string> DocumentModel::editedBody(const GreenNode& before, std::u16string& body,
                                                        const GreenNode& now) {
    // The body lies between the first line and the last; an edit between
    // them leaves both as they were when the units before the last line
    // still end a line.
    const auto first = firstLineOf(before);
    if (!first) return std::nullopt;
    const std::int64_t oldLength = before.length(), newLength = now.length();
    const std::int64_t last = oldLength - first->whole - static_cast<std::int64_t>(body.size());
    if (last <= 0) return std::nullopt;
    const auto shared = GreenNode::sharedEnds(before, now);
    if (shared.front < first->whole || shared.back < last || shared.front + shared.back > oldLength ||
        shared.front + shared.back > newLength)
        return std::nullopt;
    if (unitsOf(now, newLength - last - 1, newLength - last) != u"\n") return std::nullopt;
    std::u16string edited = std::move(body);
    edited.replace(static_cast<std::size_t>(shared.front - first->whole),
                   static_cast<std::size_t>(oldLength - shared.back - shared.front),
                   unitsOf(now, shared.front, newLength - shared.back));
    return edited;
}

SrcBlockInfo DocumentModel::srcBlock(const Pending& block, std::optional<std::u16string> body) const {
    SrcBlockInfo info;
    info.range = {block.offset, block.offset + block.block->length()};
    info.heading = block.heading;

    std::u16string text, openingText;
    std::vector<RawLine> lines;
    std::optional<std::u16string_view> openingLine;
    if (body) {
        // The body is known: only the opening line is read.
        if (const auto first = firstLineOf(*block.block)) openingText = unitsOf(*block.block, 0, first->content);
        openingLine = openingText;
        info.body = std::move(*body);
    } else {
        text = block.block->text();
        lines = splitRawLines(text);
        if (!lines.empty()) openingLine = lines.front().content();
        for (std::size_t l = 1; l + 1 < lines.size(); ++l) info.body += lines[l].whole();
    }

    std::u16string_view blockLine;
    if (openingLine) {
        auto opening = CodeSyntax::beginLine(*openingLine);
        if (opening.language) info.language = std::u16string(*opening.language);
        for (const auto word : opening.switches)
            info.switches.emplace_back(word);
        blockLine = opening.header;
    }

    std::vector<std::u16string> headerLines;
    for (const auto& [node, offset] : block.affiliated) {
        (void)offset;
        const auto whole = node->text();
        const auto line = trimWhiteSpace(whole);
        const auto value = trimBlanks(SettingsScanner::keywordValue(line));
        const auto upper = toUpperFull(line);
        if (startsWith(upper, u"#+NAME:"))
            info.name = std::u16string(value);
        else if (startsWith(upper, u"#+HEADER:"))
            headerLines.emplace_back(value);
    }

    HeaderArgumentMap::Map args;
    for (const auto& [key, value] : HeaderArguments::defaults())
        args.insert_or_assign(key, Resolved<std::u16string>(value, ValueSource::defaults()));
    for (auto& layer : headerArgumentLayers(u"header-args", block.heading))
        args.insert_or_assign(std::move(layer.key), Resolved<std::u16string>(std::move(layer.value), layer.source));
    if (info.language) {
        std::u16string key = u"header-args:";
        key += toLowerFull(*info.language);
        for (auto& layer : headerArgumentLayers(key, block.heading))
            args.insert_or_assign(std::move(layer.key),
                                  Resolved<std::u16string>(std::move(layer.value), layer.source));
    }
    for (auto& pair : HeaderArguments::parse(blockLine))
        args.insert_or_assign(std::move(pair.key), Resolved<std::u16string>(std::move(pair.value), ValueSource::element()));
    for (const auto& line : headerLines)
        for (auto& pair : HeaderArguments::parse(line))
            args.insert_or_assign(std::move(pair.key),
                                  Resolved<std::u16string>(std::move(pair.value), ValueSource::element()));
    info.headerArguments = HeaderArgumentMap(std::move(args));
    return info;
}

} // namespace quivane
