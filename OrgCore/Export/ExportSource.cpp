/*
 * Answers export questions about one parsed text and reads the document-wide metadata from its
 * keywords. The document model and the header-argument answer are cached in the source, and the
 * rule for what code shows receives both along with the text. Metadata takes a separate path:
 * setup lines and the text before the first heading are gathered in order, then scanned once for
 * known keys.
 */
#include "OrgCore/Export/ExportSource.h"

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/CodeExports.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

const DocumentModel& ExportSource::model() {
    if (!model_) model_ = std::make_shared<const DocumentModel>(tree_);
    return *model_;
}

bool ExportSource::setsHeaderArguments() {
    // The optional keeps "not asked yet" apart from a false answer, so a negative scan is not
    // repeated.
    if (!setsHeaderArguments_) setsHeaderArguments_ = setsHeaderArguments(text_);
    return *setsHeaderArguments_;
}

bool ExportSource::setsHeaderArguments(std::u16string_view text) {
    // Both names hold "header", and the vector scan rules out nearly every
    // document at a fraction of the cost of the general search.
    return containsCaseless(text, u"header") && CodeExports::setsHeaderArguments(text);
}

std::optional<std::u16string> ExportSource::exports(const GreenNode& node, std::int64_t offset) {
    // The model goes in as a callback, so passing it does not build it; the header-argument check
    // runs right here.
    const CodeExports::Document document{text_, languages_, setsHeaderArguments(),
                                         [this]() -> const DocumentModel& { return model(); }};
    return CodeExports::exports(node, offset, document);
}

ExportSource::ResultsMacro ExportSource::resultsMacro(const SyntaxNode& node) {
    static const Regex results(uR"re(^\{\{\{results\((.*)\)\}\}\}$)re", Regex::caseInsensitive);
    const auto text = node.text();
    const auto m = results.search(text);
    if (!m) return {};
    // Taken only after the match, so other nodes leave the decision for the next results macro. An
    // unset decision does not equal false and shows the text.
    const auto decision = inlineResults;
    inlineResults.reset();
    if (decision == false) return {ResultsMacro::Kind::empty, {}};
    const auto args = ExportPreprocess::arguments(m->group(text, 1));
    return {ResultsMacro::Kind::text, args.empty() ? u"" : args[0]};
}

std::vector<std::u16string> ExportMetadata::setupLines(std::u16string_view text, const OrgSettings& settings) {
    std::vector<std::u16string> lines;
    for (auto line : splitLines(settings.setupKeywords))
        if (!line.empty()) lines.emplace_back(line);
    // Only the keywords before the first heading count: parse that part alone.
    std::size_t end = 0;
    for (;;) {
        // Here `end` is at a line start. Stars count as a heading only before a space or tab, so
        // "*bold*" is passed over. For "#+TITLE: A\n* H" the loop stops at 11 and the heading
        // stays out of the parse.
        if (end < text.size() && text[end] == u'*') {
            std::size_t i = end;
            while (i < text.size() && text[i] == u'*') ++i;
            if (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) break;
        }
        const auto nl = text.find(u'\n', end);
        if (nl == std::u16string_view::npos) {
            end = text.size();
            break;
        }
        end = nl + 1;
    }
    const auto tree = OrgParser::parse(text.substr(0, end), settings);
    // Only direct children are read, so keywords nested in other elements are left out.
    if (const auto zeroth = tree.root().firstChild(SyntaxKind::zerothSection))
        for (const auto& child : zeroth->children())
            if (child.kind() == SyntaxKind::keyword) lines.push_back(child.text());
    return lines;
}

ExportMetadata ExportMetadata::read(std::u16string_view text, const OrgSettings& settings) {
    const auto lines = setupLines(text, settings);

    ExportMetadata m;
    for (const auto& raw : lines) {
        const auto line = trimSpace(raw);
        if (line.find(u':') == std::u16string_view::npos) continue;
        // Searching from 2 skips "#+" and keeps the key length from going negative: "#+TITLE: A:
        // B" has its colon at 7, giving key "TITLE" and value "A: B".
        const auto colon = line.find(u':', std::min<std::size_t>(2, line.size()));
        if (colon == std::u16string_view::npos) continue;
        const auto key = toUpperFull(line.substr(2, colon - 2));
        const std::u16string value(trimSpace(line.substr(line.find(u':') + 1)));
        // An empty title stays set as an empty string, while an empty language clears an earlier
        // one.
        if (key == u"TITLE") m.title = value;
        else if (key == u"AUTHOR") m.author = value;
        else if (key == u"DATE") m.date = value;
        else if (key == u"LANGUAGE") m.language = value.empty() ? std::nullopt : std::optional(value);
    }
    return m;
}

} // namespace quivane
