#include "OrgCore/Semantic/CodeExports.h"

#include <algorithm>

#include "OrgCore/Semantic/CodeSyntax.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::CodeExports {

namespace {

// The value of the last ":exports" among header arguments as written.
std::optional<std::u16string> lastExports(std::u16string_view header) {
    std::optional<std::u16string> value;
    // Nearly no header names it: one search rules the parse out.
    if (!containsIgnoringASCIICase(header, u":exports")) return value;
    for (auto& pair : HeaderArguments::parse(header))
        if (pair.key == u":exports") value = std::move(pair.value);
    return value;
}

std::u16string byLanguage(const std::optional<std::u16string_view>& language, bool languages) {
    if (language && languages) {
        const auto found = languageExports().find(std::u16string(*language));
        return found != languageExports().end() ? found->second : u"code";
    }
    return u"code";
}

// A source block's choice from the model, when the model holds a block
// starting there.
std::optional<std::u16string> modelBlock(std::int64_t offset, const DocumentModel& model, bool languages) {
    // Source blocks are in document order: find the one starting here by halving.
    const auto found =
        std::lower_bound(model.srcBlocks.begin(), model.srcBlocks.end(), offset,
                         [](const SrcBlockInfo& b, std::int64_t at) { return b.range.start < at; });
    if (found == model.srcBlocks.end() || found->range.start != offset) return std::nullopt;
    if (const auto it = found->headerArguments.find(u":exports");
        it != found->headerArguments.end() && it->second.source.kind != ValueSource::Kind::defaults)
        return toLowerFull(it->second.value);
    return byLanguage(found->language ? std::optional<std::u16string_view>(*found->language) : std::nullopt,
                      languages);
}

// The first line of a node without its line end.
std::u16string firstLine(const GreenNode& node) {
    std::u16string out;
    for (const auto c : node.children()) {
        const auto before = out.size();
        if (c.isNode())
            c.node->write(out);
        else
            out += c.text;
        if (const auto end = out.find(u'\n', before); end != std::u16string::npos) {
            out.resize(end);
            break;
        }
    }
    if (!out.empty() && out.back() == u'\r') out.pop_back();
    return out;
}

bool isCallLine(std::u16string_view line) {
    static const Regex call(uR"re(^[ \t]*#\+CALL:)re", Regex::caseInsensitive);
    return call.matchAt(line, 0).has_value();
}

// A call line shows its results unless its own headers, or the header-args
// properties in force where it stands, say otherwise; the called block's own
// choice is not the call's.
std::u16string callChoice(std::u16string_view line, std::int64_t lineStart, const Document& document) {
    const auto call = CodeSyntax::callLine(line);
    if (!call) return u"results";
    std::optional<std::u16string> own;
    for (const auto& header : {call->inside, call->end})
        if (header)
            if (auto value = lastExports(*header)) own = std::move(value);
    if (!own && !document.headerArgumentsElsewhere) return u"results";
    const DocumentModel& model = document.model();
    const auto called = std::find_if(model.srcBlocks.begin(), model.srcBlocks.end(),
                                     [&](const SrcBlockInfo& b) { return b.name && *b.name == call->name; });
    // A call of a block that isn't there runs nothing, and keeps the default.
    if (called == model.srcBlocks.end()) return u"results";
    std::optional<std::u16string> value;
    if (document.headerArgumentsElsewhere)
        for (const auto& text : CodeSyntax::headerProperties(called->language.value_or(u""),
                                                             CodeSyntax::headingAt(lineStart, model), model))
            if (auto v = lastExports(text)) value = std::move(v);
    if (own) value = std::move(own);
    if (!value) return u"results";
    const auto word = toLowerFull(*value);
    return word == u"both" || word == u"results" ? u"results" : u"none";
}

// An inline source block shows its results unless told otherwise; no
// language has a choice of its own here.
std::optional<std::u16string> inlineChoice(std::u16string_view nodeText, std::int64_t at,
                                           const Document& document) {
    const auto written = CodeSyntax::inlineSource(nodeText);
    if (!written) return std::nullopt;
    std::u16string value = u"results";
    if (document.headerArgumentsElsewhere) {
        const DocumentModel& model = document.model();
        for (const auto& text :
             CodeSyntax::headerProperties(written->language, CodeSyntax::headingAt(at, model), model))
            if (auto v = lastExports(text)) value = std::move(*v);
    }
    if (written->header)
        if (auto v = lastExports(*written->header)) value = std::move(*v);
    return toLowerFull(value);
}

} // namespace

const std::map<std::u16string, std::u16string>& languageExports() {
    static const std::map<std::u16string, std::u16string> table{
        {u"dot", u"results"},     {u"plantuml", u"results"}, {u"ditaa", u"results"},
        {u"gnuplot", u"results"}, {u"latex", u"results"},    {u"lilypond", u"results"},
    };
    return table;
}

bool setsHeaderArguments(std::u16string_view text) {
    // Both names hold "header": one search rules out nearly every document.
    if (!containsIgnoringASCIICase(text, u"header")) return false;
    return containsIgnoringASCIICase(text, u"header-args") || containsIgnoringASCIICase(text, u"#+header:");
}

std::optional<std::u16string> exports(std::int64_t offset, const OrgTree& tree, const DocumentModel& model,
                                      std::u16string_view text, bool languages) {
    if (auto value = modelBlock(offset, model, languages)) return value;
    const Document document{text, languages, true, [&]() -> const DocumentModel& { return model; }};
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    std::size_t lineStart = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
    lineStart = lineStart == std::u16string_view::npos ? 0 : lineStart + 1;
    std::size_t lineEnd = text.find(u'\n', at);
    lineEnd = lineEnd == std::u16string_view::npos ? text.size() : lineEnd + 1;
    const auto line = text.substr(lineStart, lineEnd - lineStart);
    if (isCallLine(line)) return callChoice(line, static_cast<std::int64_t>(lineStart), document);
    // Objects: the nodes holding the offset, outermost first.
    std::optional<SyntaxNode> inlineSource;
    for (std::optional<SyntaxNode> node = tree.root(); node; node = node->childContaining(offset)) {
        if (node->kind() == SyntaxKind::inlineBabelCall && node->range().start == offset) return u"results";
        if (node->kind() == SyntaxKind::inlineSourceBlock) inlineSource = node;
    }
    if (inlineSource && inlineSource->range().start == offset)
        return inlineChoice(inlineSource->text(), offset, document);
    return std::nullopt;
}

std::optional<std::u16string> exports(const GreenNode& node, std::int64_t offset, const Document& document) {
    switch (node.kind()) {
    case SyntaxKind::block:
        if (!DocumentModel::isSrcBlock(node)) return std::nullopt;
        // Without header arguments anywhere but on begin lines, a block's own
        // line decides, and the document model need not be built.
        if (document.headerArgumentsElsewhere)
            return modelBlock(offset, document.model(), document.languages);
        {
            const auto line = firstLine(node);
            const auto opening = CodeSyntax::beginLine(line);
            if (auto value = lastExports(opening.header)) return toLowerFull(*value);
            return byLanguage(opening.language, document.languages);
        }
    case SyntaxKind::keyword: {
        const auto line = node.text();
        if (!isCallLine(line)) return std::nullopt;
        return callChoice(line, offset, document);
    }
    case SyntaxKind::inlineBabelCall:
        return u"results";
    case SyntaxKind::inlineSourceBlock:
        return inlineChoice(node.text(), offset, document);
    default:
        return std::nullopt;
    }
}

} // namespace quivane::CodeExports
