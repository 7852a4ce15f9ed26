#include "OrgCore/Export/ODTRenderer.h"

#include <algorithm>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"

namespace quivane {

using namespace ExportText;

ODTRenderer::ODTRenderer(OrgSettings settings, ExportOptions options, std::u16string directory)
    : settings(std::move(settings)), options(std::move(options)), directory(std::move(directory)) {}

void ODTRenderer::fail(std::u16string message) {
    if (!failure) failure.emplace(message);
}

const Regex& ODTRenderer::keywordPattern() {
    static const Regex pattern(uR"re(^#\+([A-Za-z_]+):[ \t]*(.*)$)re");
    return pattern;
}

std::optional<SyntaxNode> ODTRenderer::firstParagraph(const OrgTree& tree) {
    std::vector<SyntaxNode> stack{tree.root()};
    while (!stack.empty()) {
        auto node = stack.back();
        stack.pop_back();
        if (node.kind() == SyntaxKind::paragraph) return node;
        auto children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return std::nullopt;
}

std::u16string ODTRenderer::document(std::u16string_view text) {
    return parsedBody(text, nullptr);
}

void ODTRenderer::document(std::u16string_view text, std::vector<std::uint8_t>& utf8) {
    parsedBody(text, &utf8);
}

std::u16string ODTRenderer::parsedBody(std::u16string_view text, std::vector<std::uint8_t>* utf8) {
    const auto tree = OrgParser::parse(text, settings);
    documentTree = tree;
    prepare(tree, text);
    if (!footnotePass && withFootnotes && !numbersAsMet(text)) numberFootnotes(text);
    return body(tree, text, utf8);
}

bool ODTRenderer::notesOnlyInBody(std::u16string_view text) {
    for (std::size_t at = findCaseless(text, u"[fn:"); at != std::u16string_view::npos;
         at = findCaseless(text, u"[fn:", at + 1)) {
        std::size_t start = text.rfind(u'\n', at);
        start = start == std::u16string_view::npos ? 0 : start + 1;
        const auto line = text.substr(start, at - start);
        if (line.starts_with(u'*')) {
            const auto stars = line.find_first_not_of(u'*');
            if (stars == std::u16string_view::npos || line[stars] == u' ' || line[stars] == u'\t')
                return false;
        }
        const auto blank = line.find_first_not_of(u" \t");
        if (blank != std::u16string_view::npos && line.substr(blank).starts_with(u"#+")) return false;
    }
    return true;
}

bool ODTRenderer::numbersAsMet(std::u16string_view text) const {
    // The hidden render numbers the references of the body in the order this
    // render meets them, then those inside the definitions. When rendering a
    // definition can meet no reference and no inline definition changes the
    // definitions on the way, both orders are the same and the hidden render
    // would give the numbers this render gives by itself.
    if (!lightNumbering || !notesOnlyInBody(text)) return false;
    for (std::size_t at = findCaseless(text, u"[fn:"); at != std::u16string_view::npos;
         at = findCaseless(text, u"[fn:", at + 1)) {
        const auto end = text.find_first_of(u":]", at + 4);
        if (end == std::u16string_view::npos || text[end] == u':') return false;
    }
    for (const auto& [label, d] : definitions)
        for (const auto marker : {u"[fn:", u"{{{", u"src_", u"call_"})
            if (containsCaseless(d.text, marker)) return false;
    return true;
}

void ODTRenderer::prepare(const OrgTree& tree, std::u16string_view text) {

    // First line numbers of numbered listings, queued by the block's text.
    // A text without a begin line holds no listing.
    const auto all = containsCaseless(text, u"#+begin_") ? Coderef::blocks(tree)
                                                         : std::vector<std::vector<std::u16string>>{};
    std::vector<std::vector<std::u16string>> kept;
    std::vector<Coderef::Block> parsed;
    for (const auto& lines : all)
        if (auto b = Coderef::block(lines)) {
            kept.push_back(lines);
            parsed.push_back(std::move(*b));
        }
    const auto locs = Coderef::locs(parsed);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::vector<std::u16string_view> views(kept[i].begin(), kept[i].end());
        auto key = join(views, u"\n");
        if (i < locs.size()) blockLocs[key].push_back(locs[i]);
        parsedBlocks_.emplace(std::move(key), std::move(parsed[i]));
    }

    // Stand-alone footnote definitions, with the paragraphs that follow them
    // after no more than one blank line.
    static const Regex label(uR"re(^\[fn:([^\]]+)\][ \t]*)re");
    static const Regex twoBlank(u"\n[ \t]*\n[ \t]*\n[ \t]*$");
    // Definitions stand among elements: inline content and text without any
    // definition mark are not walked. The walk reads green nodes with their
    // offsets, each with the node it stands in, whose later children a
    // definition may take.
    struct Visit {
        const GreenNode* node;
        std::int64_t offset;
        const GreenNode* parent;
        std::int64_t parentOffset;
    };
    std::vector<Visit> stack;
    if (containsCaseless(text, u"[fn:")) stack.push_back({tree.root().green().get(), 0, nullptr, 0});
    std::vector<Visit> children;
    while (!stack.empty()) {
        const auto visit = stack.back();
        stack.pop_back();
        const auto& node = *visit.node;
        if (node.kind() == SyntaxKind::footnoteDefinition) {
            const auto source = node.text();
            if (const auto m = label.matchAt(source, 0)) {
                const auto start = visit.offset + m->end();
                auto end = visit.offset + node.length();
                if (visit.parent) {
                    bool after = false;
                    std::int64_t at = visit.parentOffset;
                    for (const auto s : visit.parent->children()) {
                        const auto sStart = at;
                        at += s.length;
                        if (!s.isNode()) continue;
                        if (!after) {
                            after = sStart == visit.offset && at == visit.offset + node.length();
                            continue;
                        }
                        const auto k = s.kind;
                        if (k == SyntaxKind::section || k == SyntaxKind::heading ||
                            k == SyntaxKind::footnoteDefinition)
                            break;
                        const auto between = text.substr(static_cast<std::size_t>(visit.offset),
                                                         static_cast<std::size_t>(sStart - visit.offset));
                        if (twoBlank.contains(between)) break;
                        absorbed.insert(sStart);
                        end = at;
                    }
                }
                const auto contents =
                    text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
                definitions[std::u16string(m->group(source, 1))] = {std::u16string(trimLineEnds(contents)),
                                                                    start, false};
            }
            continue; // nothing inside a definition is another definition
        }
        const auto k = node.kind();
        if (k == SyntaxKind::paragraph || k == SyntaxKind::heading || k == SyntaxKind::table ||
            static_cast<int>(k) >= static_cast<int>(SyntaxKind::itemTag))
            continue;
        children.clear();
        std::int64_t at = visit.offset;
        for (const auto c : node.children()) {
            if (c.isNode()) children.push_back({c.node, at, visit.node, visit.offset});
            at += c.length;
        }
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }

    // No heading can be selected when no select tag stands in the text as a
    // tag, and then the selection needs no document model.
    selected = HTMLRenderer::mayCarryTag(text, options.selectTags)
                   ? HTMLRenderer::selection(tree, options.selectTags)
                   : std::nullopt;
    preparedText_ = text;
    collect(tree);
    preparedText_.reset();
}

std::u16string ODTRenderer::body(const OrgTree& tree, std::u16string_view text,
                                 std::vector<std::uint8_t>* utf8) {
    std::u16string out;
    // The body is about three times the text; the numbering render keeps
    // nothing it writes, and a body written as UTF-8 is handed on in pieces.
    if (!footnotePass && !utf8) out.reserve(3 * text.size());
    SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, false));
    // Pieces of this size keep the text being written in the cache and the
    // encoding's count of the bytes cheap.
    constexpr std::size_t piece = 1 << 16;
    for (const auto& child : tree.root().children()) {
        if (allLabelsMet()) break;
        const auto range = child.range();
        if (meetsNoNewLabel(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.end)))
            continue;
        appendElement(out, child);
        if (footnotePass) {
            out.clear();
        } else if (utf8 && out.size() >= piece) {
            appendUtf8(*utf8, out);
            out.clear();
        }
    }
    if (utf8) {
        appendUtf8(*utf8, out);
        out.clear();
    }
    return out;
}

std::u16string ODTRenderer::inlineString(std::u16string_view text) {
    const auto tree = OrgParser::parse(text, settings);
    const auto paragraph = firstParagraph(tree);
    if (!paragraph) return escape(text, false);
    std::u16string out;
    {
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, false));
        out = inlineContent(*paragraph);
    }
    return std::u16string(trimSpace(out));
}

std::u16string ODTRenderer::automaticStyles() const {
    std::u16string out;
    for (const auto& s : tableStyles)
        out += u"\n<style:style style:name=\"" + s.name +
               u"\" style:family=\"table\">\n  <style:table-properties "
               u"style:rel-width=\"" +
               s.width +
               u"%\" fo:margin-top=\"0cm\" fo:margin-bottom=\"0.20cm\" "
               u"table:align=\"center\"/>\n</style:style>\n";
    return out;
}

} // namespace quivane
