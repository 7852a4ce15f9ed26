/*
 * Renders the larger Org elements (tables, blocks, lists, images and footnotes) as LaTeX strings.
 * Each renderer reads the syntax tree plus the attributes set above the element, builds its body
 * from inline or nested rendering, then adds label, caption and environment through shared
 * helpers. Text held inside a block or a footnote is parsed again from its string, and guards
 * restore the renderer's state afterwards even when something throws. Input that has no faithful
 * rendering here raises Unsupported instead of giving approximate output. Footnotes seen and
 * numbered block starts are kept on the renderer, so the result depends on elements being rendered
 * in document order.
 */
#include <algorithm>
#include <charconv>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace {

// An attribute has two layers of optional: the outer one is empty when the attribute was not
// given, the inner one when it was given without a value. Both cases yield the fallback here.
// Callers that must tell them apart, as for float and center, test the layers themselves.
std::u16string value(const LaTeXRenderer::Affiliated::Attribute& a, std::u16string_view fallback) {
    return (a && *a) ? **a : std::u16string(fallback);
}

// The same two-layer read with an empty fallback, so the result can be joined into output without
// a test.
std::u16string withText(const LaTeXRenderer::Affiliated::Attribute& a) { return (a && *a) ? **a : u""; }

} // namespace

// Returns the text unchanged or throws. A verbatim environment has no escape for its own closing
// line, so there is no way to rewrite the text and keep it exact.
std::u16string LaTeXRenderer::verbatimSafe(std::u16string text, std::u16string_view environment) {
    // A closing line inside the text would end the environment early and let
    // the rest act as LaTeX commands.
    const std::u16string closing = u"\\end{" + std::u16string(environment) + u"}";
    if (text.find(closing) != std::u16string::npos) throw Unsupported(closing + u" inside verbatim text");
    return text;
}

// Counts one level of recursion for as long as the object lives. When a constructor throws, the
// destructor of that object does not run, so the count has to be taken back here before the throw
// or it would stay one too high.
LaTeXRenderer::Nesting::Nesting(LaTeXRenderer& renderer) : r(renderer) {
    if (++r.depth_ > maxDepth) {
        --r.depth_;
        throw Unsupported(u"Nesting too deep to export");
    }
}

// Builds the caption line, the label line or nothing, in a fixed order of precedence: a non-blank
// caption attribute is written as it stands and without the label; with no caption the label
// stands alone; otherwise the label goes inside the caption. Every non-empty result ends in a
// newline. For a table captioned Sales and named t1 the result is \caption{\label{tab:...}Sales},
// the dots being what reference returns for name:t1.
std::u16string LaTeXRenderer::captionLabel(const Affiliated& affiliated, std::u16string_view type,
                                           std::u16string_view prefix, bool srcBlock) {
    const auto f = affiliated.attribute(u"float");
    // With no float attribute only source blocks count as not floating. With the attribute given
    // but without a value, anything that has a caption does too. A float attribute that has a
    // value makes this false.
    const bool nonFloat = !f ? srcBlock : (!*f && (!affiliated.caption.empty() || srcBlock));
    const std::u16string label = affiliated.name ? u"\\label{" + std::u16string(prefix) +
                                                       reference(u"name:" + *affiliated.name) + u"}\n"
                                                 : u"";
    if (const auto c = affiliated.attribute(u"caption"); c && *c && hasNonSpace(**c)) return **c + u"\n";
    if (affiliated.caption.empty()) return label;
    // Several caption lines are joined with blanks and rendered as one run of inline markup.
    const auto text = inlineString(join(affiliated.caption, u" "));
    const std::u16string l(trimLaTeXSpace(label));
    // \caption works only inside a floating environment, so text outside one needs \captionof and
    // has to name the type it counts as.
    if (nonFloat) return u"\\captionof{" + std::u16string(type) + u"}{" + l + text + u"}\n";
    return u"\\caption{" + l + text + u"}\n";
}

// A label needs something to point at. \phantomsection sets an anchor at this spot, so links to
// the name land here and not at the last section or float. A missing or blank name leaves the text
// as it is.
std::u16string LaTeXRenderer::wrapLabel(const Affiliated& affiliated, std::u16string_view text) {
    if (affiliated.name && hasNonSpace(*affiliated.name))
        return u"\\phantomsection\n\\label{" + reference(u"name:" + *affiliated.name) + u"}\n" + std::u16string(text);
    return std::u16string(text);
}

// Wraps a finished table in its float, centering and font. The caption must come as captionLabel
// returns it, with its own newline, since it is joined without a separator when placed above.
std::u16string LaTeXRenderer::decorate(std::u16string_view table, const Affiliated& affiliated,
                                       std::u16string_view caption, bool above) {
    const auto f = affiliated.attribute(u"float");
    // Stays empty in two cases: no float attribute and nothing to caption, or a float attribute
    // without a value. A bare label is non-blank caption text, so a table with just a name still
    // gets a table environment.
    std::optional<std::u16string> env;
    if (!f) {
        if (hasNonSpace(caption)) env = u"table";
    } else if (*f) {
        const auto& v = **f;
        // Known words map to their environment and anything else is used as the environment name
        // itself, so a value of figure gives \begin{figure}.
        env = (v == u"sidewaystable" || v == u"sideways") ? u"sidewaystable"
              : v == u"multicolumn"                       ? u"table*"
              : v == u"t"                                 ? u"table"
                                                          : v;
    }
    const std::u16string placement = value(affiliated.attribute(u"placement"), u"[htbp]");
    const auto c = affiliated.attribute(u"center");
    // Centering is the default and is turned off only by a center attribute that has no value.
    const bool center = !(c && !*c);
    const auto fontAttr = affiliated.attribute(u"font");
    const std::optional<std::u16string> font =
        (fontAttr && *fontAttr) ? std::optional<std::u16string>(**fontAttr + u"\n") : std::nullopt;
    const std::u16string t(table), k(caption);
    // The float environment limits \centering and the font command to itself, so no braces are
    // needed around them here, unlike in the cases below.
    if (env)
        return u"\\begin{" + *env + u"}" + placement + u"\n" + (above ? k : u"") + (center ? u"\\centering\n" : u"") +
               font.value_or(u"") + t + (above ? u"" : u"\n" + k) + u"\n\\end{" + *env + u"}";
    if (k.empty()) {
        if (center) return u"\\begin{center}\n" + font.value_or(u"") + t + u"\n\\end{center}";
        // Without an environment the braces keep the font change from running on into the text
        // after the table.
        if (font) return u"{" + *font + t + u"}";
        return t;
    }
    std::u16string out;
    if (center) out += u"\\begin{center}\n";
    if (above) out += k;
    // Inside center the font command needs no group of its own. Without center a brace is opened,
    // which the last test of this function closes under the same condition; the two must stay in
    // step.
    if (center) out += font.value_or(u"");
    else if (font) out += u"{" + *font;
    out += t;
    if (!above) out += u"\n" + k;
    if (center) out += u"\n\\end{center}";
    if (font && !center) out += u"}";
    return out;
}

// ---- Tables

bool LaTeXRenderer::mayBeNumber(std::u16string_view text) {
    // Every branch of the pattern starts with a sign, a digit, a point, a
    // caret or a bracket, or with the "n", "i" or "u" of nan and inf.
    return !text.empty() && std::u16string_view(u"<>+-^.0123456789nNiIuU").find(text.front()) !=
                                std::u16string_view::npos;
}

// Three families of numbers are accepted, each with an optional leading < or >: decimals such as
// -1.5e3, hexadecimals such as 0x1F, and numbers with a radix such as 16#FF. Forms of nan and inf
// match as well. A new branch may need a new first character in mayBeNumber, which filters cells
// before this pattern runs.
const Regex& LaTeXRenderer::numberPattern() {
    static const Regex pattern(u"^(?:[<>]?[-+^.0-9]*[0-9][-+^.0-9eEdDx()%:]*|[<>]?[-+]?0[xX][0-9a-fA-F.]+|"
                               u"[<>]?[-+]?[0-9]+#[0-9a-zA-Z.]+|nan|[-+u]?inf)$",
                               Regex::caseInsensitive);
    return pattern;
}

// Tells whether a table uses rows or columns that carry instructions and not data. It needs the
// cells as written, trimmed, because rendering may change characters such as # or $. Rules must be
// left out by the caller.
bool LaTeXRenderer::hasSpecialRows(const std::vector<std::vector<std::u16string>>& rows) {
    static const Regex cookie(u"^<[lrc]?[0-9]*>$");
    std::vector<std::u16string_view> firsts;
    for (const auto& cells : rows) {
        if (cells.empty()) continue;
        firsts.push_back(cells.front());
        bool any = false, all = true;
        for (const auto& c : cells) {
            // Empty cells neither make nor break a cookie row: a row of an empty cell and <r>
            // counts, a row of empty cells alone does not.
            if (c.empty()) continue;
            any = true;
            // A cookie is bracketed by "<" and ">".
            if (c.front() != u'<' || c.back() != u'>' || !cookie.matchesWhole(c)) {
                all = false;
                break;
            }
        }
        if (any && all) return true;
    }
    // Second test: the first column is special when each of its cells is empty or one of the
    // markers, and at least one is a marker. First cells of #, empty and * qualify, while a single
    // ordinary first cell such as Total rules it out.
    if (firsts.empty()) return false;
    static const std::vector<std::u16string_view> markers = {u"", u"#", u"!", u"$", u"*", u"^", u"_", u"/"};
    bool any = false;
    for (const auto& f : firsts) {
        if (std::find(markers.begin(), markers.end(), f) == markers.end()) return false;
        if (!f.empty()) any = true;
    }
    return any;
}

// Renders the cells first, then derives the column alignment from the rendered cells, then
// assembles the environment and passes it to decorate with the caption above.
std::u16string LaTeXRenderer::table(const SyntaxNode& node, const Affiliated& affiliated) {
    std::vector<SyntaxNode> rows;
    for (const auto& c : node.children())
        if (c.kind() == SyntaxKind::tableRow) rows.push_back(c);
    // Walks the whole subtree before any cell is rendered. Rendering a footnote marks it as seen,
    // so the table is refused before that state can change.
    LaTeXExport::forEachGreenNode(*node.green(), [](const GreenNode& n) {
        if (n.kind() == SyntaxKind::footnoteReference) throw Unsupported(u"Footnotes in tables");
    });
    const std::u16string mode = value(affiliated.attribute(u"mode"), u"table");
    if (mode != u"table") throw Unsupported(u"#+ATTR_LATEX: :mode " + mode);
    const std::u16string env = value(affiliated.attribute(u"environment"), u"tabular");
    if (env == u"longtable" || env == u"longtabu" || env == u"tabbing")
        throw Unsupported(u"#+ATTR_LATEX: :environment " + env);
    // A booktabs attribute without a value means the feature is off and passes; any value refuses
    // the table.
    if (const auto b = affiliated.attribute(u"booktabs"); b && *b) throw Unsupported(u"Booktabs tables");

    // A rule is an empty optional.
    std::vector<std::optional<std::vector<std::u16string>>> rendered;
    // The cells' own texts, blanks trimmed, for the special rows.
    std::vector<std::vector<std::u16string>> raw;
    for (const auto& row : rows) {
        std::vector<std::u16string> texts, rawTexts;
        // Views of the row's nodes, made only for a cell that holds more
        // than one text: most cells are a single text read in place.
        std::optional<std::vector<SyntaxNode>> views;
        // Counts the child nodes of the row and skips loose tokens, so that it lines up with
        // row.children(), which the slower path indexes. It has to advance for nodes that are not
        // cells too, hence the increment before the kind test.
        std::size_t index = 0;
        for (const auto c : row.green()->children()) {
            if (!c.isNode()) continue;
            const std::size_t at = index++;
            if (c.kind != SyntaxKind::tableCell) continue;
            const GreenNode& cell = *c.node;
            if (cell.childCount() == 1 && !cell.childAt(0).isNode() && cell.childAt(0).kind == SyntaxKind::text) {
                // Fast path for a cell that is one plain text: the blanks around it are cut and
                // links are handled while copying, with no syntax views made.
                const std::u16string_view t = cell.childAt(0).text;
                rawTexts.emplace_back(trimBlanks(t));
                std::size_t from = 0, to = t.size();
                while (from < to && (t[from] == u' ' || t[from] == u'\t')) ++from;
                while (to > from && (t[to - 1] == u' ' || t[to - 1] == u'\t')) --to;
                std::u16string text;
                if (to > from) appendPlainTextAndLinks(t.substr(from, to - from), text);
                texts.push_back(std::move(text));
                continue;
            }
            rawTexts.emplace_back(trimBlanks(cell.text()));
            if (!views) views = row.children();
            texts.push_back(transcode(merge(inlineItems((*views)[at], true))));
        }
        // A row without cells is a rule if its text starts with |- and is dropped otherwise. Rules
        // add nothing to raw, so raw and rendered may differ in length and must not be indexed
        // together.
        if (!texts.empty()) {
            rendered.emplace_back(std::move(texts));
            raw.push_back(std::move(rawTexts));
        } else if (trimBlanks(row.text()).rfind(u"|-", 0) == 0) {
            rendered.emplace_back(std::nullopt);
        }
    }
    if (hasSpecialRows(raw)) throw Unsupported(u"Tables with alignment cookies or special columns");

    std::u16string align;
    if (const auto a = affiliated.attribute(u"align"); a && *a) {
        align = **a;
    } else {
        // Rules are left out here so that they do not weigh in the share of numeric cells.
        std::vector<const std::vector<std::u16string>*> data;
        for (const auto& r : rendered)
            if (r) data.push_back(&*r);
        if (!data.empty()) {
            // The first data row fixes the number of columns in the alignment string. Cells
            // missing from shorter rows are read as empty.
            const std::size_t columns = data.front()->size();
            for (std::size_t c = 0; c < columns; ++c) {
                std::size_t numeric = 0;
                bool above = false;
                // An empty cell below a numeric one counts as numeric, and so carries on through a
                // run of empty cells. A column of Qty, 3, empty and 5 therefore has 3 numeric
                // cells of 4.
                for (std::size_t r = 0; r < data.size(); ++r) {
                    const std::u16string cell = c < data[r]->size() ? (*data[r])[c] : u"";
                    const bool isNumber = (mayBeNumber(cell) && (LaTeXExport::allDigits(cell) || numberPattern().matchesWhole(cell))) ||
                                          (cell.empty() && r > 0 && above);
                    if (isNumber) ++numeric;
                    above = isNumber;
                }
                // Half is enough for right alignment, so a heading over one number gives 1 of 2,
                // or 0.5, and the column becomes r.
                align += (double(numeric) / double(data.size()) >= 0.5) ? u'r' : u'l';
            }
        }
    }
    std::u16string body;
    for (const auto& r : rendered)
        body += r ? normalize(join(*r, u" & ") + u"\\\\\n") : u"\\hline\n";
    body = normalize(body);
    std::u16string widthPart;
    if (const auto w = affiliated.attribute(u"width"); w && *w) {
        if (env == u"tabu" || env == u"longtabu") throw Unsupported(u"tabu tables");
        // Plain tabular takes no width argument, so a width given for it is ignored. Other
        // environments get it in braces ahead of the alignment, as tabularx expects.
        if (env != u"tabular" && env != u"longtable") widthPart = u"{" + **w + u"}";
    }
    const auto o = affiliated.attribute(u"options");
    const std::u16string optionsPart = (o && *o) ? u"[" + **o + u"]" : u"";
    const std::u16string t = u"\\begin{" + env + u"}" + optionsPart + widthPart + u"{" + align + u"}\n" + body +
                             u"\\end{" + env + u"}";
    const auto caption = captionLabel(affiliated, u"table", u"tab:", false);
    return decorate(t, affiliated, caption, true);
}

// ---- Blocks

std::u16string LaTeXRenderer::blocks(std::u16string_view text) {
    // Block bodies can hold further blocks, so this call can reach itself through elements. The
    // guard turns input nested too deeply into an Unsupported error before the stack runs out.
    Nesting nesting(*this);
    const auto nested = OrgParser::parse(text, settings);
    const auto elementsOf = ElementWalk::topLevel(nested);
    for (const auto& e : elementsOf)
        if (e.kind() == SyntaxKind::section) throw Unsupported(u"Headings inside blocks");
    // The nodes of the nested tree carry offsets into this text, not into the enclosing document.
    // Rendering therefore runs with the nested source in place, and withSource confines the switch
    // to the callback.
    return withSource(nested, text, [&] { return elements(elementsOf, std::int64_t(text.size())); });
}

// Separates a body that holds nothing to export, which gives an empty optional, from one that
// renders to some string. The text is parsed once for this test and again by blocks when there is
// something to render.
std::optional<std::u16string> LaTeXRenderer::blockContents(std::u16string_view text) {
    const auto nested = OrgParser::parse(text, settings);
    bool contents = false;
    {
        // Holds the previous source and puts it back when the scope ends, also if hasContents
        // throws. It must be built before the member is replaced, because its initializer copies
        // the old pointer.
        struct Restore {
            LaTeXRenderer& r;
            std::shared_ptr<ExportSource> saved;
            ~Restore() { r.exportSource = std::move(saved); }
        } restore{*this, exportSource};
        exportSource = std::make_shared<ExportSource>(nested, std::u16string(text), true);
        contents = hasContents(ElementWalk::topLevel(nested));
    }
    // The inner scope has closed by now, so blocks starts from the caller's source and not from
    // the one made for the test.
    if (!contents) return std::nullopt;
    return blocks(text);
}

std::optional<std::u16string> LaTeXRenderer::exportsOf(const SyntaxNode& node, ExportSource& in) {
    return exportsOf(*node.green(), node.offset(), in);
}

std::optional<std::u16string> LaTeXRenderer::exportsOf(const GreenNode& node, std::int64_t offset, ExportSource& in) {
    return in.exports(node, offset);
}

// Dispatches on the block type. An empty optional means that the block leaves no output, which
// differs from an empty string. Types not named below are treated as special blocks and become
// environments of the same name.
std::optional<std::u16string> LaTeXRenderer::block(const SyntaxNode& node, const Affiliated& affiliated) {
    const auto parts = ElementWalk::blockParts(node);
    if (!parts) return std::nullopt;
    const auto& [lines, word, type, parameters, body] = *parts;
    const std::u16string bodyText = join(body, u"\n");

    if (type == u"src") {
        if (!hasNonSpace(bodyText)) return std::nullopt;
        // This refusal also settles the caption below: with no float attribute, captionLabel
        // treats a source block as not floating and uses \captionof, which is valid outside a
        // figure.
        if (affiliated.attribute(u"float")) throw Unsupported(u"Floating source blocks");
        auto out = u"\\begin{verbatim}\n" + verbatimSafe(formatCode(lines), u"verbatim") + u"\\end{verbatim}";
        // The label is written only along with a caption, so a source block that has a name but no
        // caption gets neither.
        if (!affiliated.caption.empty()) out += u"\n" + captionLabel(affiliated, u"figure", u"lst:", true);
        return out;
    }
    if (type == u"example") {
        if (!hasNonSpace(bodyText)) return std::nullopt;
        // The environment can be chosen by attribute, so the check for an early closing line has
        // to use the chosen name and not verbatim.
        const std::u16string env = value(affiliated.attribute(u"environment"), u"verbatim");
        const auto code = verbatimSafe(formatCode(lines), env);
        return wrapLabel(affiliated, u"\\begin{" + env + u"}\n" + code + u"\\end{" + env + u"}");
    }
    if (type == u"quote" || type == u"center") {
        std::u16string contents;
        if (!body.empty()) {
            if (hasNonSpace(body.front())) {
                contents = normalize(blockContents(bodyText).value_or(u""));
            } else {
                // Counts the blank lines that open the body. They are kept apart from the parsed
                // text, which starts at the first line with content.
                std::size_t k = 0;
                while (k < body.size() && !hasNonSpace(body[k])) ++k;
                if (!body.front().empty() && body.size() >= 2 && k == 1)
                    throw Unsupported(u"A line of spaces opening a " + type + u" block");
                // An empty first line gives two newlines and each further blank line gives one
                // more. For a body of two empty lines followed by Text, k is 2, the prefix is
                // three newlines, and only Text is parsed. normalize then settles the final
                // spacing.
                std::u16string prefix = body.front().empty() ? u"\n\n" : body.front() + u"\n";
                if (k > 1) prefix.append(k - 1, u'\n');
                std::vector<std::u16string> rest(body.begin() + static_cast<std::ptrdiff_t>(k), body.end());
                const auto r = join(rest, u"\n");
                // With blank lines only, nothing is left to parse and the contents are just the
                // normalized prefix.
                if (!r.empty()) prefix += blockContents(r).value_or(u"");
                contents = normalize(prefix);
            }
        }
        if (type == u"center") return wrapLabel(affiliated, u"\\begin{center}\n" + contents + u"\\end{center}");
        const std::u16string env = value(affiliated.attribute(u"environment"), u"quote");
        // Options follow the opening command directly, so their text has to bring its own
        // brackets.
        return wrapLabel(affiliated, u"\\begin{" + env + u"}" + withText(affiliated.attribute(u"options")) + u"\n" +
                                         contents + u"\\end{" + env + u"}");
    }
    if (type == u"verse") {
        if (!affiliated.attr.empty()) throw Unsupported(u"#+ATTR_LATEX on verse blocks");
        return wrapLabel(affiliated, verse(body));
    }
    if (type == u"export") {
        const auto pieces = ExportText::words(parameters);
        if (!pieces.empty()) {
            // The backend name is compared without regard to case. Matching contents go out as raw
            // LaTeX, with no escaping and only the shared indentation removed; blocks for other
            // backends, or with no backend named, give nothing.
            const auto backend = toUpperFull(pieces.front());
            if (backend == u"LATEX" || backend == u"TEX") return removeIndentation(bodyText) + u"\n";
        }
        return std::nullopt;
    }
    if (type == u"comment") return std::nullopt;
    // Used purely as a test. The result is non-empty for a caption, for a caption attribute with
    // text and also for a bare name, so a named special block is refused as well.
    if (!captionLabel(affiliated, u"figure", u"", false).empty()) throw Unsupported(u"Captioned special blocks");
    return u"\\begin{" + word + u"}" + withText(affiliated.attribute(u"options")) + u"\n" + normalize(blocks(bodyText)) +
           u"\\end{" + word + u"}";
}

// Renders a verse block, where line breaks and indentation matter. The body is parsed as Org text
// and has to consist of paragraphs alone, at least one of them.
std::u16string LaTeXRenderer::verse(const std::vector<std::u16string>& lines) {
    const std::u16string v = join(lines, u"\n") + u"\n";
    const auto nested = OrgParser::parse(v, settings);
    const auto top = ElementWalk::topLevel(nested);
    if (top.empty() || std::any_of(top.begin(), top.end(), [](const auto& n) { return n.kind() != SyntaxKind::paragraph; }))
        throw Unsupported(u"Verse blocks with more than text");
    auto items = ElementWalk::verseItems(v, top, [&](const SyntaxNode& n) { return inlineItems(n, false); });
    std::u16string text;
    {
        // Clears the flag on every way out of the scope, so that an exception during transcoding
        // does not leave later text treated as verse.
        struct Restore {
            LaTeXRenderer& r;
            ~Restore() { r.inVerse = false; }
        } restore{*this};
        // Set after the inline items were collected, so it affects only merging, indentation and
        // transcoding and not the rendering of the items themselves.
        inVerse = true;
        text = transcode(normalizeIndentation(merge(std::move(items)), false));
    }
    while (!text.empty() && isSpace(text.back())) text.pop_back();
    return cleanLineBreaks(u"\\begin{verse}\n" + text + u"\n\\end{verse}");
}

// The document is walked on the first call and the list is kept, so the returned reference stays
// usable for later lookups.
const std::vector<std::vector<std::u16string>>& LaTeXRenderer::exportedBlocks() {
    if (!exportedBlocks_) exportedBlocks_ = exportedBlockLines(false);
    return *exportedBlocks_;
}

// Depth-first walk with an explicit stack, so deeply nested documents do not use up the call
// stack. With numberedOnly the result holds just the blocks whose switches ask for line numbers.
std::vector<std::vector<std::u16string>> LaTeXRenderer::exportedBlockLines(bool numberedOnly) {
    // The lines of every block the export shows, in document order: what
    // code references and continued line numbers count. `documentSource_`
    // is the whole document, whose model decides which code blocks are
    // exported. Walked over the green nodes: a section left out marks what
    // is below it, and a block's siblings tell whether it holds results, so
    // no view is made of the nodes passed.
    ExportSource& whole = *documentSource_;
    std::vector<std::vector<std::u16string>> out;
    struct Entry {
        const GreenNode* node;
        std::int64_t offset;
        bool excluded;
        bool results;
    };
    std::vector<Entry> stack{{whole.tree().green().get(), 0, false, false}};
    std::vector<std::pair<const GreenNode*, std::int64_t>> children;
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        bool excludedBelow = entry.excluded;
        children.clear();
        // Green nodes do not know their position. It is worked out by adding up the lengths of all
        // children, loose tokens included; leaving those out would shift every later offset.
        std::int64_t at = entry.offset;
        for (const auto c : entry.node->children()) {
            if (c.isNode()) children.emplace_back(c.node, at);
            at += c.length;
        }
        // Has to be settled before the children are pushed, because they inherit the flag. The
        // first heading child decides for the section and everything below it.
        if (!excludedBelow && entry.node->kind() == SyntaxKind::section)
            for (const auto& [child, childAt] : children)
                if (child->kind() == SyntaxKind::heading) {
                    excludedBelow = leftOutBelow(SyntaxNode(GreenNodePtr(child), childAt));
                    break;
                }
        const auto sibling = [&](std::size_t i) -> const GreenNode& { return *children[i].first; };
        // Children are pushed last to first, so the first one is popped next and blocks come out
        // in document order. The decrement inside the condition keeps the unsigned index from
        // wrapping below zero.
        for (std::size_t i = children.size(); i-- > 0;) {
            const auto [child, childAt] = children[i];
            if (!mayHoldBlocks(child->kind())) continue;
            stack.push_back(
                {child, childAt, excludedBelow, child->kind() == SyntaxKind::block && holdsResults(i, sibling)});
        }
        // The children were pushed already, so passing over a block here does not pass over blocks
        // nested in it.
        if (entry.node->kind() != SyntaxKind::block || entry.excluded || entry.results) continue;
        // Numbering is written "-n" or "+n" on the begin line.
        if (numberedOnly) {
            const std::u16string first = HTMLRenderer::firstLine(*entry.node);
            if (first.find(u"-n") == std::u16string::npos && first.find(u"+n") == std::u16string::npos) continue;
        }
        auto lines = linesOf(entry.node->text());
        const auto parsedBlock = Coderef::block(lines);
        if (!parsedBlock || (numberedOnly && !parsedBlock->switches.numberLines)) continue;
        // An empty optional does not compare equal to none, so a source block without an exports
        // setting stays in the list.
        if (blockType(*entry.node) == u"src" && exportsOf(*entry.node, entry.offset, whole) == u"none") continue;
        out.push_back(std::move(lines));
    }
    return out;
}

std::optional<std::int64_t> LaTeXRenderer::blockLoc(const std::vector<std::u16string>& lines, bool isNumbered) {
    // Only numbered blocks have a start or move the count of the next
    // continued one, and a block's lines, its begin line included, key its
    // start: the exported blocks that are numbered give the same starts as
    // all of them, and most blocks are passed over by their begin line.
    if (!blockStarts_) blockStarts_.emplace(exportedBlockLines(true));
    if (const auto start = blockStarts_->take(lines)) return *start;
    // The list comes from walking the whole document tree. A numbered block found only by parsing
    // another block's body is not in it, so its first number cannot be known.
    if (isNumbered) throw Unsupported(u"Numbered blocks inside other blocks");
    return std::nullopt;
}

// Takes all lines of a block, begin line included, because the switches are read from that line.
// Lines that do not form a block give an empty string.
std::u16string LaTeXRenderer::formatCode(const std::vector<std::u16string>& lines) {
    const auto parsedBlock = Coderef::block(lines);
    if (!parsedBlock) return u"";
    // Only numbered blocks use their place among the exported blocks; a
    // block's lines, switches included, key that place, so passing over the
    // others changes no numbered block's.
    const auto start = parsedBlock->switches.numberLines ? blockLoc(lines, true) : std::nullopt;
    return listing(lines, *parsedBlock, start, false);
}

// Lays out the code of a block: indentation is removed unless the -i switch keeps it, leading tabs
// are expanded on request, and line numbers and references are added last. Numbering must come
// after the indentation work, or the numbers would hide the shared indentation.
std::u16string LaTeXRenderer::listing(const std::vector<std::u16string>& lines, const Coderef::Block& block,
                                      std::optional<std::int64_t> start, bool expandTabs) {
    // The word boundary makes -i count only as a switch of its own and not as the start of a
    // longer word. Only the begin keyword ignores case; the switch does not.
    static const Regex keepIndent(u"^[ \\t]*#\\+(?i:begin_(?:src|example))\\b.*\\s-i\\b");
    static const Regex sourceBlock(u"^[ \\t]*#\\+(?i:begin_src)\\b");
    std::u16string code = join(block.body, u"\n");
    if (!code.empty()) code += u"\n";
    // The switch is written "-i": a begin line without it keeps no indentation.
    if (!lines.empty() && !(lines.front().find(u"-i") != std::u16string::npos && keepIndent.contains(lines.front()))) {
        code = removeIndentation(code);
        if (expandTabs && sourceBlock.matchAt(lines.front(), 0)) {
            std::vector<std::u16string> expanded;
            for (const auto line : splitLines(code)) {
                std::size_t i = 0;
                std::int64_t column = 0;
                // Tabs move to the next multiple of 8 and blanks move by one. A blank followed by
                // a tab goes from column 1 to 8, and a further blank to 9. Tabs after the first
                // other character are left alone.
                for (; i < line.size() && (line[i] == u' ' || line[i] == u'\t'); ++i)
                    column = line[i] == u'\t' ? (column / 8 + 1) * 8 : column + 1;
                expanded.push_back(std::u16string(static_cast<std::size_t>(column), u' ') + std::u16string(line.substr(i)));
            }
            code = join(expanded, u"\n");
        }
    }
    // Takes off at most one newline, so blank lines that belong to the end of the code remain.
    if (!code.empty() && code.back() == u'\n') code.pop_back();
    auto laidOut = ElementWalk::listingText(code, block.switches, start);
    if (!laidOut) throw Unsupported(u"Line numbers out of range");
    return std::move(*laidOut);
}

// ---- Lists

bool LaTeXRenderer::isOrderedBullet(const SyntaxNode& item) {
    // A missing bullet token counts as a dash, that is, as unordered. Blanks ahead of the bullet
    // are skipped, then a letter or digit means ordered: 1. and a) do, while -, + and * do not.
    std::u16string_view bullet = u"-";
    for (const auto t : item.green()->children())
        if (!t.isNode() && t.kind == SyntaxKind::bullet) {
            bullet = t.text;
            break;
        }
    std::size_t i = 0;
    while (i < bullet.size() && (bullet[i] == u' ' || bullet[i] == u'\t')) ++i;
    if (i >= bullet.size()) return false;
    const char16_t c = bullet[i];
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// orderedDepth is the number of ordered lists around this one. It is handed down through item so
// that a start value can name the right LaTeX counter.
std::u16string LaTeXRenderer::list(const SyntaxNode& node, const Affiliated& affiliated, std::int64_t orderedDepth) {
    Nesting nesting(*this);
    std::vector<SyntaxNode> items;
    for (const auto& c : node.children())
        if (c.kind() == SyntaxKind::item) items.push_back(c);
    if (items.empty()) return u"";
    // The first item alone decides the kind of the whole list, and an ordered list is never a
    // description list even if its items have tags.
    const bool ordered = isOrderedBullet(items.front());
    const bool description = !ordered && items.front().firstChild(SyntaxKind::itemTag).has_value();
    const std::u16string env =
        value(affiliated.attribute(u"environment"), ordered ? u"enumerate" : description ? u"description" : u"itemize");
    // LaTeX counts levels of enumerate apart from other lists. An ordered list inside a bullet
    // list inside an ordered list has depth 2 and uses enumii.
    const std::int64_t depth = ordered ? orderedDepth + 1 : orderedDepth;
    // The items go straight after the opening line, each normalised in
    // place, and the whole body once more from its start.
    std::u16string out = u"\\begin{" + env + u"}" + withText(affiliated.attribute(u"options")) + u"\n";
    const std::size_t bodyStart = out.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An item is measured up to the start of the next one, or to the end of the list for the
        // last, so the blank lines that follow it are counted with it.
        const std::int64_t end = i + 1 < items.size() ? items[i + 1].range().start : node.range().end;
        const std::size_t itemStart = out.size();
        out += item(items[i], ordered, depth);
        normalizeTail(out, itemStart);
        out.append(static_cast<std::size_t>(blankLines(items[i].range().start, end)), u'\n');
    }
    normalizeTail(out, bodyStart);
    out += u"\\end{";
    out += env;
    out += u'}';
    // wrapLabel takes a view and copies its text. Testing the name first lets the usual unnamed
    // list be returned without that copy.
    if (affiliated.name && hasNonSpace(*affiliated.name)) return wrapLabel(affiliated, out);
    return out;
}

// Builds one \item from, in order, an optional \setcounter line, the checkbox or tag, and the
// contents. Tokens such as the counter and the checkbox are read from the green node, child
// elements from the views.
std::u16string LaTeXRenderer::item(const SyntaxNode& node, bool ordered, std::int64_t depth) {
    static const Regex digits(u"([0-9]+)");
    std::u16string counterLine;
    std::optional<std::u16string> box, tag;
    for (const auto t : node.green()->children()) {
        if (t.isNode()) continue;
        if (t.kind == SyntaxKind::counter && counterLine.empty()) {
            const auto m = digits.search(t.text);
            if (!m) throw Unsupported(u"Alphabetical counters");
            const auto d = utf16ToUtf8(m->group(t.text, 1));
            std::int64_t n = 0;
            const auto [ptr, ec] = std::from_chars(d.data(), d.data() + d.size(), n);
            static const char16_t* const names[] = {u"i", u"ii", u"iii", u"iv"};
            // LaTeX has four enumerate counters, enumi to enumiv, so deeper lists cannot be given
            // a start. The from_chars result catches numbers too large for 64 bits.
            if (!ordered || depth >= 5 || depth < 1 || ec != std::errc() || ptr != d.data() + d.size())
                throw Unsupported(u"Counters outside ordered lists");
            // \item raises the counter before printing it, so the value set is one less than
            // wanted: a counter of 5 in an outermost ordered list gives \setcounter{enumi}{4}.
            counterLine = u"\\setcounter{enum" + std::u16string(names[depth - 1]) + u"}{" + decimal(n - 1) + u"}\n";
        } else if (t.kind == SyntaxKind::checkbox && !box) {
            // Upper case makes [x] and [X] equal. Any checkbox that is neither checked nor partial
            // becomes an empty square.
            const auto upper = toUpperFull(t.text);
            box = upper == u"[X]" ? u"$\\boxtimes$" : upper == u"[-]" ? u"$\\boxminus$" : u"$\\square$";
        }
    }
    std::vector<SyntaxNode> contents;
    for (const auto& c : node.children()) {
        if (c.kind() == SyntaxKind::itemTag) {
            for (const auto& n : c.descendants())
                if (n.kind() == SyntaxKind::footnoteReference) throw Unsupported(u"Footnotes in item tags");
            tag = transcode(merge(inlineItems(c, false)));
        } else {
            contents.push_back(c);
        }
    }
    const auto& t = text();
    std::int64_t lineEnd = std::int64_t(t.find(u'\n', static_cast<std::size_t>(std::min<std::int64_t>(node.range().start, std::int64_t(t.size())))));
    // A search that finds nothing returns npos, which becomes -1 in the signed type. The last line
    // of the text then ends where the text ends.
    if (lineEnd < 0) lineEnd = std::int64_t(t.size());
    std::u16string body;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto& c = contents[i];
        const std::int64_t end = i + 1 < contents.size() ? contents[i + 1].range().start : node.range().end;
        const auto blank = static_cast<std::size_t>(blankLines(c.range().start, end));
        if (i == 0 && c.kind() == SyntaxKind::paragraph) {
            // The last argument tells the paragraph whether it starts on the bullet's own line,
            // that is, before the first line break after the item's start.
            std::u16string p = paragraph(c, Affiliated{}, c.range().start < lineEnd);
            normalizeInPlace(p);
            p.append(blank, u'\n');
            if (p.find(u"\\\\") != std::u16string::npos) p = cleanLineBreaks(p);
            body += p;
        } else if (c.kind() == SyntaxKind::plainList) {
            const std::size_t start = body.size();
            // Nested lists are rendered directly, because the depth of ordered lists has to be
            // passed on to them.
            body += list(c, Affiliated{}, depth);
            normalizeTail(body, start);
            body.append(blank, u'\n');
        } else {
            appendElements({c}, end, body);
        }
    }
    normalizeInPlace(body);
    for (const auto& c : contents)
        if (c.kind() == SyntaxKind::affiliatedKeyword) throw Unsupported(u"Affiliated keywords in list items");
    std::u16string mark;
    // With a tag or checkbox, an unordered item puts it in brackets as the item's label, while an
    // ordered item writes it as text and keeps its number. The inner braces stop a ] in the tag
    // from ending the label early.
    if (box && tag) mark = ordered ? u"{" + *box + u" " + *tag + u"} " : u"[{" + *box + u" " + *tag + u"}] ";
    else if (box || tag) mark = ordered ? u"{" + (box ? *box : *tag) + u"} " : u"[{" + (box ? *box : *tag) + u"}] ";
    else {
        std::size_t k = 0;
        while (k < body.size() && (body[k] == u' ' || body[k] == u'\t')) ++k;
        // \item reads a following [ as the start of its optional label, even after blanks. For
        // contents of [a] the output is \item\relax [a], where \relax ends that lookup. If the
        // item opens with a LaTeX snippet a plain blank is written, so the bracket does reach
        // \item.
        if (k < body.size() && body[k] == u'[')
            mark = startsWithLaTeXSnippet(contents.empty() ? std::nullopt : std::optional<SyntaxNode>(contents.front()))
                       ? u" "
                       : u"\\relax ";
        else
            mark = u" ";
    }
    const auto trimmed = trimLaTeXSpace(body);
    std::u16string out;
    out.reserve(counterLine.size() + mark.size() + trimmed.size() + 5);
    out += counterLine;
    out += u"\\item";
    out += mark;
    out += trimmed;
    return out;
}

// ---- Images

namespace {

// Looks only at the part after the last slash, so a dot in a folder name does not count: a.b/file
// gives an empty string and dir/Plan.PNG gives png.
std::u16string lowerExtension(std::u16string_view path) {
    const auto slash = path.find_last_of(u'/');
    const auto last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return u"";
    return toLowerFull(last.substr(dot + 1));
}

// A link with a description shows that description, so only bare links can stand for the picture
// they point to.
bool imageTarget(const SyntaxNode& node) {
    if (node.kind() != SyntaxKind::link) return false;
    for (const auto c : node.green()->children())
        if (c.isNode() && c.kind == SyntaxKind::linkDescription) return false;
    const auto [type, path] = LaTeXRenderer::linkTarget(node);
    return LaTeXRenderer::isImageTarget(type, path);
}

} // namespace

bool LaTeXRenderer::isImageTarget(std::u16string_view type, std::u16string_view path) {
    static const std::vector<std::u16string_view> file = {u"pdf", u"jpeg", u"jpg", u"png", u"ps",
                                                          u"eps", u"tikz", u"pgf", u"svg"};
    const auto ext = lowerExtension(path);
    if (ext.empty()) return false;
    bool listed = false;
    if (type == u"file") listed = std::find(file.begin(), file.end(), ext) != file.end();
    else if (type == u"https") listed = ext != u"pdf" && std::find(file.begin(), file.end(), ext) != file.end();
    if (!listed) return false;
    const auto lower = toLowerFull(path);
    const auto suffix = u"." + ext;
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool LaTeXRenderer::isImage(const SyntaxNode& node) { return imageTarget(node); }

// Finds the image of a paragraph that consists of one image and otherwise only white space. Other
// text, another kind of node or a second image gives an empty result, as does an empty paragraph.
std::optional<SyntaxNode> LaTeXRenderer::soleImage(const std::vector<Inline>& items) {
    std::optional<SyntaxNode> found;
    for (const auto& i : items) {
        if (i.isText()) {
            if (hasNonSpace(i.text)) return std::nullopt;
            continue;
        }
        if (found || !imageTarget(*i.node)) return std::nullopt;
        found = i.node;
    }
    return found;
}

// Writes \includegraphics or \includesvg with its options and, where needed, a surrounding float.
// Only local relative files are accepted. alone permits a float; without it the float attribute
// picks no environment, because the image sits within a line of text.
std::u16string LaTeXRenderer::inlineImage(const SyntaxNode& link, const Affiliated& affiliated, bool alone) {
    const auto [type, path] = linkTarget(link);
    if (type != u"file") throw Unsupported(u"Remote images");
    if (!path.empty() && (path[0] == u'~' || path[0] == u'/')) throw Unsupported(u"Images with absolute paths");
    const auto ext = lowerExtension(path);
    const bool captioned = !affiliated.caption.empty();
    const auto f = affiliated.attribute(u"float");
    const bool nonFloat = f && !*f && captioned;
    // The label gets the fig: prefix only when there is a caption.
    const std::u16string label = affiliated.name ? u"\\label{" + std::u16string(captioned ? u"fig:" : u"") +
                                                       reference(u"name:" + *affiliated.name) + u"}\n"
                                                 : u"";
    std::u16string caption;
    const auto captionAttr = affiliated.attribute(u"caption");
    // A caption attribute with text replaces both the caption and the label, as in captionLabel.
    if (captionAttr && *captionAttr && hasNonSpace(**captionAttr)) {
        caption = **captionAttr + u"\n";
    } else if (captioned) {
        const auto t = inlineString(join(affiliated.caption, u" "));
        const std::u16string l(trimLaTeXSpace(label));
        caption = nonFloat ? u"\\captionof{figure}{" + l + t + u"}\n" : u"\\caption{" + l + t + u"}\n";
    } else {
        caption = label;
    }
    enum class Float { none, figure, wrap, sideways, multicolumn, named };
    Float fl = Float::none;
    std::u16string named;
    if (alone) {
        if (!f) {
            // Without a float attribute, a caption from either place is enough to make the image a
            // figure, since \caption needs one.
            if (captioned || (captionAttr && *captionAttr)) fl = Float::figure;
        } else if (*f) {
            const auto& v = **f;
            if (v == u"wrap") fl = Float::wrap;
            else if (v == u"sideways") fl = Float::sideways;
            else if (v == u"multicolumn") fl = Float::multicolumn;
            else if (v == u"t") fl = Float::figure;
            else {
                fl = Float::named;
                named = v;
            }
        }
    }
    const auto p = affiliated.attribute(u"placement");
    // An explicit placement wins. Otherwise figures get [htbp] and wrapfigure gets the two
    // arguments it requires, side and width; the other kinds start with nothing.
    const std::u16string placement = (p && *p)                 ? **p
                                     : fl == Float::figure     ? u"[htbp]"
                                     : fl == Float::wrap       ? u"{l}{0.5\\textwidth}"
                                                               : u"";
    const auto c = affiliated.attribute(u"center");
    const bool center = !(c && !*c);
    std::u16string scale;
    // A scale switches off width and height below. Wrapped images ignore it, because their size
    // has to fit the width of the wrap.
    if (fl != Float::wrap) scale = withText(affiliated.attribute(u"scale"));
    std::u16string w, h;
    if (scale.empty()) {
        const auto wa = affiliated.attribute(u"width");
        const auto ha = affiliated.attribute(u"height");
        // The default width applies only if no height is given either. With a height alone LaTeX
        // keeps the proportions, which a forced width would spoil.
        if (wa && *wa) w = **wa;
        else if (!ha || !*ha) w = fl == Float::wrap ? u"0.48\\textwidth" : u".9\\linewidth";
        if (ha && *ha) h = **ha;
    }
    std::u16string opts = withText(affiliated.attribute(u"options"));
    // Options may be given with or without their brackets. One outer pair is removed here because
    // brackets are added again once all options are joined.
    if (opts.size() >= 2 && opts.front() == u'[' && opts.back() == u']') opts = opts.substr(1, opts.size() - 2);
    if (ext == u"tikz" || ext == u"pgf") throw Unsupported(u"TikZ images");
    if (const auto ci = affiliated.attribute(u"comment-include"); ci && *ci) throw Unsupported(u":comment-include");
    // Each size option brings its own comma, so options of angle=90 with the default width give
    // angle=90,width=.9\linewidth. With no options the text would begin with a comma, which is
    // removed below.
    std::u16string o = opts;
    if (!scale.empty()) o += u",scale=" + scale;
    else {
        if (!w.empty()) o += u",width=" + w;
        if (!h.empty()) o += u",height=" + h;
    }
    if (!o.empty() && o.front() == u',') o.erase(0, 1);
    const std::u16string bracketed = o.empty() ? u"" : u"[" + o + u"]";
    std::u16string written = path;
    if (ext == u"svg" && std::any_of(path.begin(), path.end(), [](char16_t ch) { return ch > 0x7F; }))
        written = u"\\detokenize{" + path + u"}";
    std::u16string g = u"\\includegraphics" + bracketed + u"{" + written + u"}";
    if (ext == u"svg") {
        includesSVG = true;
        g.replace(0, std::u16string_view(u"\\includegraphics").size(), u"\\includesvg");
        // \includesvg expects the name without its extension. The closing brace is part of the
        // search text so that .svg is cut at the end of the name and not in the middle of a path;
        // this works inside \detokenize too.
        replaceAll(g, u".svg}", u"}");
    }
    const std::u16string k = center ? u"\\centering" : u"";
    switch (fl) {
    case Float::none: return center ? u"\\begin{center}\n" + g + u"\n" + caption + u"\\end{center}" : g;
    case Float::figure:
        return u"\\begin{figure}" + placement + u"\n" + k + u"\n" + g + u"\n" + caption + u"\\end{figure}";
    case Float::multicolumn:
        return u"\\begin{figure*}" + placement + u"\n" + k + u"\n" + g + u"\n" + caption + u"\\end{figure*}";
    case Float::wrap:
        return u"\\begin{wrapfigure}" + placement + u"\n" + k + u"\n" + g + u"\n" + caption + u"\\end{wrapfigure}";
    case Float::sideways:
        return u"\\begin{sidewaysfigure}\n" + k + u"\n" + g + u"\n" + caption + u"\\end{sidewaysfigure}";
    case Float::named:
        return u"\\begin{" + named + u"}" + placement + u"\n" + k + u"\n" + g + u"\n" + caption + u"\\end{" + named + u"}";
    }
    return g;
}

// ---- Footnotes

std::u16string LaTeXRenderer::footnote(const SyntaxNode& node) {
    // Covers three forms: [fn:1] refers to a definition elsewhere, [fn:a:text] defines a note on
    // the spot and names it, and [fn::text] defines one without a name. Dots match line breaks, so
    // an inline definition may span lines.
    static const Regex form(u"^\\[fn:([^:\\]]*)(?::(.*))?\\]$", Regex::dotAll);
    const auto raw = node.text();
    const auto m = form.matchAt(raw, 0);
    // The match must reach the last character, so text left over after the bracket is refused and
    // not dropped.
    if (!m || m->end() != std::int64_t(raw.size())) throw Unsupported(u"Footnote " + raw);
    const std::u16string label(m->group(raw, 1));
    if (inFootnote) throw Unsupported(u"Footnotes inside footnotes");
    const auto previous = previousSiblingKind(node);
    // Two notes side by side would print their numbers as one, so that 1 and 2 read as 12. The
    // raised comma keeps them apart.
    const std::u16string separator =
        previous == SyntaxKind::footnoteReference ? u"\\textsuperscript{,}\\," : u"";
    // A repeated reference prints the number of the first \footnote through \ref and does not
    // write the note a second time.
    const auto again = [&] { return separator + u"\\textsuperscript{\\ref{" + reference(u"fn:" + label) + u"}}"; };
    struct Restore {
        LaTeXRenderer& r;
        // Plain false is the right value to restore, since a call made while the flag was already
        // set has been refused above.
        ~Restore() { r.inFootnote = false; }
    };
    std::u16string body;
    if (m->matched(2)) {
        if (!label.empty()) {
            if (footnotesSeen.count(label)) return again();
            // Marked as seen before the body is rendered. Notes without a name are not recorded,
            // so each of them becomes a footnote of its own.
            footnotesSeen.insert(label);
        }
        Restore restore{*this};
        inFootnote = true;
        body = inlineString(m->group(raw, 2));
    } else {
        const auto it = definitions.find(label);
        // A reference form without an inline text needs both a name and a known definition.
        if (label.empty() || it == definitions.end()) throw Unsupported(u"Definition not found for footnote " + label);
        if (footnotesSeen.count(label)) return again();
        footnotesSeen.insert(label);
        const std::u16string definition = it->second;
        Restore restore{*this};
        inFootnote = true;
        body = std::u16string(trimLaTeXSpace(footnoteBody(definition)));
    }
    std::u16string labelPart;
    // The label serves only repeated references, so it is written just when the name is referred
    // to more than once. Its key has to stay the same as the one used by the \ref above.
    if (!label.empty())
        if (const auto it = footnoteReferences.find(label); it != footnoteReferences.end() && it->second > 1)
            labelPart = u"\\label{" + reference(u"fn:" + label) + u"}";
    return separator + u"\\footnote{" + body + labelPart + u"}";
}

// A definition of a single paragraph is rendered as if it continued a line already begun, so that
// it sits directly after the opening brace. Anything else is parsed again and rendered as a
// sequence of blocks, with the limits that blocks sets.
std::u16string LaTeXRenderer::footnoteBody(std::u16string_view text) {
    const auto nested = OrgParser::parse(text, settings);
    const auto top = ElementWalk::topLevel(nested);
    if (top.size() == 1 && top.front().kind() == SyntaxKind::paragraph) {
        return withSource(nested, text, [&] { return paragraph(top.front(), Affiliated{}, true); });
    }
    return blocks(text);
}

} // namespace quivane
