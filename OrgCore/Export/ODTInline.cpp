/*
 * Writes the objects inside a paragraph as ODT markup. object() dispatches a syntax node to a hook
 * in ObjectHooks, which calls back into inlineContent() for nested objects or has the text escaped
 * and wrapped in a styled span. Raw text takes appendPlainText() instead, which finds entities and
 * scripts by pattern and passes the rest on to be escaped. Flags on the renderer steer the result:
 * verse, tocEntry, inTitle and afterFootnote change what the same input writes, and a sketching
 * pass skips the kinds whose output it does not need.
 */
#include <algorithm>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/WellFormed.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

std::u16string ODTRenderer::escape(std::u16string_view text, bool quotes) {
    std::u16string out;
    out.reserve(text.size());
    escapeInto(out, text, quotes);
    return out;
}

// Appends to `out`, so `text` must not be a view into `out`: growing it could move the units being
// read. A quote needs escaping only inside an attribute value, hence the flag.
void ODTRenderer::escapeInto(std::u16string& out, std::u16string_view text, bool quotes) {
    // What XML cannot hold at all goes first, by the rule every markup writer
    // shares; nearly every text holds none of it and is not copied.
    std::u16string mended;
    if (WellFormed::firstFault(text, WellFormed::Markup::xml) != std::u16string_view::npos) {
        // `text` now views `mended`, which is declared outside the block so that it lasts through
        // the loop.
        mended = WellFormed::mended(text, WellFormed::Markup::xml);
        text = mended;
    }
    const std::size_t n = text.size();
    // Units kept as they are go over in runs.
    const auto kept = [quotes](char16_t c) {
        return c != u'&' && c != u'<' && c != u'>' && !(quotes && c == u'"');
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = i;
        while (j < n && kept(text[j]))
            ++j;
        out.append(text.data() + i, j - i);
        if (j == n) break;
        i = j;
        switch (text[i]) {
        case u'&':
            out += u"&amp;"sv;
            break;
        case u'<':
            out += u"&lt;"sv;
            break;
        case u'>':
            out += u"&gt;"sv;
            break;
        default:
            out += u"&quot;"sv;
            break;
        }
    }
}

std::u16string ODTRenderer::escapeBlanks(std::u16string_view text) {
    // The escaped text with each space written as <text:s/> and each tab as
    // <text:tab/>; most lines of a listing hold a space.
    const auto escaped = escape(text, true);
    // Escaping had to come first, or the tags put in below would be escaped too.
    if (escaped.find_first_of(u" \t") == std::u16string::npos) return escaped;
    std::u16string out;
    out.reserve(escaped.size() + escaped.size() / 2);
    for (const char16_t c : escaped) {
        if (c == u' ')
            out += u"<text:s/>"sv;
        else if (c == u'\t')
            out += u"<text:tab/>"sv;
        else
            out += c;
    }
    return out;
}

// Takes text that is already escaped, as the tags it adds are raw. ODF collapses a run of spaces
// to one, so the first space stays and a counted element carries the rest: three spaces become one
// space and an element with text:c="2".
std::u16string ODTRenderer::encodeSpaces(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == u'\t') {
            out += u"<text:tab/>"sv;
            ++i;
            continue;
        }
        if (text[i] == u' ') {
            std::size_t j = i;
            while (j < text.size() && text[j] == u' ')
                ++j;
            out += u' ';
            if (j - i >= 2)
                out += u"<text:s text:c=\"" + decimal(static_cast<std::int64_t>(j - i - 1)) + u"\"/>";
            i = j;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Both arguments go in as they are, so `text` has to be finished markup.
std::u16string ODTRenderer::span(std::u16string_view style, std::u16string_view text) const {
    std::u16string out;
    ExportText::appendAll(out, u"<text:span text:style-name=\""sv, style, u"\">"sv, text, u"</text:span>"sv);
    return out;
}

// Writes two bookmarks: a range around the text, named with the OrgXref. prefix, and a point at
// its start with the bare name.
std::u16string ODTRenderer::target(std::u16string_view text, std::u16string_view name) {
    std::u16string out;
    ExportText::appendAll(out, u"\n<text:bookmark-start text:name=\"OrgXref."sv, name,
                          u"\"/>\n<text:bookmark text:name=\""sv, name, u"\"/>"sv, text,
                          u"\n<text:bookmark-end text:name=\"OrgXref."sv, name, u"\"/>"sv);
    return out;
}

std::vector<std::u16string> ODTRenderer::words(std::u16string_view text) {
    // Targets, names and link texts are compared word by word under
    // canonical equivalence: a composed and a decomposed accent match.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    // ASCII text is its own composed form, so it skips the conversion. The words are copied into
    // strings because `composed` ends with this call.
    const std::u16string composed = ascii ? std::u16string() : toNFC(text);
    std::vector<std::u16string> out;
    for (const auto w : ExportText::words(ascii ? text : std::u16string_view(composed)))
        out.emplace_back(w);
    return out;
}

// Has to give the same output as plain(): a new replacement there needs its trigger unit added to
// the test here.
void ODTRenderer::appendPlain(std::u16string& out, std::u16string_view text) const {
    // Text with no special string and no line end to turn into a space is
    // only escaped, straight into `out`. Escaping makes no such unit.
    const bool special = options.specialStrings && text.find_first_of(u"\\-.") != std::u16string_view::npos;
    if (!special && (verse || text.find(u'\n') == std::u16string_view::npos)) {
        escapeInto(out, text, false);
        return;
    }
    out += plain(text);
}

// Escapes first and puts in character references afterwards; the other way round their ampersands
// would be escaped.
std::u16string ODTRenderer::plain(std::u16string_view text) const {
    auto out = escape(text, false);
    if (options.specialStrings && out.find_first_of(u"\\-.") != std::u16string::npos) {
        static const Regex softHyphen(uR"re(\\-)re");
        static const Regex emDash(uR"re(---([^-]))re");
        static const Regex enDash(uR"re(--([^-]))re");
        if (out.find(u"\\-") != std::u16string::npos) out = softHyphen.replaceAll(out, u"&#x00ad;");
        if (out.find(u"--") != std::u16string::npos) {
            // The longer dash goes first, as the shorter pattern would turn "a---b" into a hyphen
            // and an en dash. Both need a following unit that is not a hyphen, which $1 puts back,
            // so dashes at the very end of the text stay as typed.
            out = emDash.replaceAll(out, u"&#x2014;$1");
            out = enDash.replaceAll(out, u"&#x2013;$1");
        }
        replaceAll(out, u"...", u"&#x2026;");
    }
    if (verse) return out;
    if (out.find(u'\n') == std::u16string::npos) return out;
    if (preserveBreaks) {
        static const Regex lineEnd(u"[ \t]*\r?\n");
        return lineEnd.replaceAll(out, u"<text:line-break/>");
    }
    // A CR of a CR LF line end goes with its line feed; each line end
    // becomes one space, in place.
    std::size_t to = 0;
    // `to` never passes `i`, so the text can be rewritten over itself: a, CR, LF, b shrinks to "a
    // b". A CR without a line feed stays.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == u'\r' && i + 1 < out.size() && out[i + 1] == u'\n') {
            out[to++] = u' ';
            ++i;
        } else {
            out[to++] = out[i] == u'\n' ? u' ' : out[i];
        }
    }
    out.resize(to);
    return out;
}

// `whole` is the source text, written back when the script is not to be applied; `argument` is the
// part after the marker. For "_{ab}" the argument is "{ab}" and the span holds "ab". "_ab" becomes
// a span only when scripts are neither off nor limited to braces. A braced argument must end with
// its brace, since the last unit is dropped unread.
std::u16string ODTRenderer::script(std::u16string_view whole, char16_t marker,
                                   std::u16string_view argument) const {
    const auto style = marker == u'_' ? u"OrgSubscript"sv : u"OrgSuperscript"sv;
    const bool braced = argument.starts_with(u'{');
    if (options.scripts == ExportOptions::Scripts::off) return plain(whole);
    if (braced) {
        const auto inside =
            argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : std::u16string_view();
        return span(style, plain(inside));
    }
    if (options.scripts == ExportOptions::Scripts::braces) return plain(whole);
    return span(style, plain(argument));
}

std::u16string ODTRenderer::plainText(std::u16string_view text) {
    std::u16string out;
    appendPlainText(out, text);
    return out;
}

void ODTRenderer::appendPlainText(std::u16string& out, std::u16string_view text) {
    if (text.empty()) return;
    if (text.find_first_of(u"\\$_^") == std::u16string_view::npos) {
        appendPlain(out, text);
        return;
    }
    std::size_t copied = 0;
    // `copied` marks how far the input has been written; the gap before each match and the tail
    // after the last one are plain text.
    for (const auto& m : HTMLRenderer::textObjects().findAll(text)) {
        appendPlain(out, text.substr(copied, static_cast<std::size_t>(m.start(0)) - copied));
        copied = static_cast<std::size_t>(m.end(0));
        const auto whole = m.group(text, 0);
        // These four groups go out as source in code style, or disappear when options.tex is off.
        if (m.matched(1) || m.matched(2) || m.matched(3) || m.matched(4)) {
            if (options.tex)
                out += u"<text:span text:style-name=\"OrgCode\">" + escape(whole, false) + u"</text:span>";
        } else if (m.matched(5)) {
            const auto display = withEntities ? OrgEntities::displayFor(m.group(text, 5)) : std::nullopt;
            out += display ? escape(*display, false) : plain(whole);
        } else if (m.matched(7) && m.matched(8)) {
            out += script(whole, m.group(text, 7)[0], m.group(text, 8));
        } else {
            out += plain(whole);
        }
    }
    appendPlain(out, text.substr(copied));
}

// Parses `text` on its own and renders the first paragraph; text that yields no paragraph is only
// escaped. Captions and macro results come through here in the middle of other rendering, so
// `verse` is saved and put back.
std::u16string ODTRenderer::inlineString(std::u16string_view text, bool isVerse) {
    const bool saved = verse;
    verse = isVerse;
    const auto tree = OrgParser::parse(text, settings);
    std::u16string out;
    if (const auto paragraph = firstParagraph(tree)) {
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, std::u16string(text), false));
        out = inlineContent(*paragraph);
    } else {
        out = escape(text, false);
    }
    verse = saved;
    return out;
}

namespace {
// Callers pass the node's offset plus `base` as the key, so entries in `targets` must be keyed the
// same way. Without an entry the name is "nil".
std::u16string targetName(const std::vector<ODTRenderer::Target>& targets, std::int64_t key) {
    for (const auto& t : targets)
        if (t.key == key) return t.reference;
    return u"nil";
}

// The objects the numbering render passes over: it keeps nothing it writes,
// and these hold no reference or frame it counts.
bool passedWhileSketching(SyntaxKind kind) {
    // A kind belongs here only if its writer changes no state. Inline source blocks and babel
    // calls are absent because they set inlineResults, and bold and its like because other objects
    // can sit inside them.
    switch (kind) {
    case SyntaxKind::verbatim:
    case SyntaxKind::code:
    case SyntaxKind::timestamp:
    case SyntaxKind::statisticsCookie:
    case SyntaxKind::target:
    case SyntaxKind::latexFragment:
    case SyntaxKind::lineBreak:
    case SyntaxKind::superscript:
    case SyntaxKind::subscript:
    case SyntaxKind::entity:
    case SyntaxKind::radioTarget:
    case SyntaxKind::exportSnippet:
        return true;
    default:
        return false;
    }
}

} // namespace

// Writers that ObjectHooks calls. A const renderer marks those that leave its members alone;
// inline source blocks and citations take it non-const because they call fail() or render().
struct ODTRenderer::ObjectWriters {
    static std::u16string code(const ODTRenderer& r, const SyntaxNode& node) {
        std::u16string text;
        ElementWalk::eachUnmarked(*node.green(), [&](std::u16string_view t) { text += t; });
        // The order matters: escape() must not see the tags that encodeSpaces() adds.
        return r.span(u"OrgCode", encodeSpaces(escape(text, false)));
    }
    static std::u16string timestamp(const ODTRenderer& r, const SyntaxNode& node) {
        const auto whole = node.text();
        const auto text = trimBlanks(whole);
        // A diary expression also begins with an angle bracket, so it is tested before the active
        // form; it gets no span.
        if (text.starts_with(u"<%%")) return r.plain(text);
        return r.span(text.starts_with(u'<') ? u"OrgActiveTimestamp" : u"OrgInactiveTimestamp", r.plain(text));
    }
    // Writes no text itself; it notes in inlineResults whether the block's results are wanted. The
    // value is "results" when there is no source or exports() gives none.
    static void inlineSourceBlock(ODTRenderer& r, const SyntaxNode& node) {
        const auto& source = r.source;
        const auto value =
            source ? source->exports(*node.green(), source->element).value_or(u"results") : u"results";
        if (source) source->inlineResults = value == u"results" || value == u"both";
        if (value == u"code" || value == u"both") r.fail(u"ODT export doesn't support inline source blocks");
    }
    static std::u16string script(const ODTRenderer& r, const SyntaxNode& node) {
        const auto text = node.text();
        if (text.empty()) return u"";
        const auto argument = std::u16string_view(text).substr(1);
        const char16_t marker = text[0] == u'_' ? u'_' : u'^';
        // The script rule reads a brace as the start of a braced argument
        // only when the argument also ends with one.
        if (argument.starts_with(u'{') && !argument.ends_with(u'}'))
            return r.options.scripts == ExportOptions::Scripts::on
                       ? r.span(marker == u'_' ? u"OrgSubscript" : u"OrgSuperscript", r.plain(argument))
                       : r.plain(text);
        return r.script(text, marker, argument);
    }
    static std::u16string entity(const ODTRenderer& r, const SyntaxNode& node) {
        const auto text = node.text();
        // Drops the backslash, then the {} that may close an entity name: "\alpha{}" is looked up
        // as "alpha".
        std::u16string name = text.substr(1);
        replaceAll(name, u"{}", u"");
        const auto display = r.withEntities ? OrgEntities::displayFor(name) : std::nullopt;
        return display ? escape(*display, false) : r.plain(text);
    }
    // Cuts three angle brackets off each side, which is why at least six units are required. A
    // contents entry gets the text without the bookmark, so that the name is not defined a second
    // time there.
    static std::u16string radioTarget(const ODTRenderer& r, const SyntaxNode& node) {
        const auto text = node.text();
        const auto inner =
            text.size() >= 6 ? std::u16string_view(text).substr(3, text.size() - 6) : std::u16string_view();
        const auto shown = r.plain(inner);
        return r.tocEntry ? shown : target(shown, targetName(r.targets, node.offset() + r.base));
    }
    // A citation in a title returns before next() is reached, so it leaves `citations` untouched.
    // When next() gives nothing, the source text is written.
    static std::u16string citation(ODTRenderer& r, const SyntaxNode& node) {
        if (r.inTitle) return u"";
        const auto text = node.text();
        if (r.citations)
            if (const auto pieces = r.citations->next(text)) return r.render(*pieces);
        return r.plain(text);
    }
};

// The ODT writers of the object kinds, each giving back the object's text.
struct ODTRenderer::ObjectHooks
    : ElementWalk::ObjectKinds<ODTRenderer::ObjectHooks, SyntaxNode, std::u16string> {
    ODTRenderer& r;
    explicit ObjectHooks(ODTRenderer& renderer) : r(renderer) {}

    std::u16string bold(const SyntaxNode& node) { return r.span(u"Bold", r.inlineContent(node)); }
    std::u16string italic(const SyntaxNode& node) { return r.span(u"Emphasis", r.inlineContent(node)); }
    std::u16string underline(const SyntaxNode& node) { return r.span(u"Underline", r.inlineContent(node)); }
    std::u16string strikeThrough(const SyntaxNode& node) { return r.span(u"Strikethrough", r.inlineContent(node)); }
    std::u16string verbatim(const SyntaxNode& node) { return ObjectWriters::code(r, node); }
    std::u16string code(const SyntaxNode& node) { return ObjectWriters::code(r, node); }
    std::u16string link(const SyntaxNode& node) { return r.link(node); }
    std::u16string timestamp(const SyntaxNode& node) { return ObjectWriters::timestamp(r, node); }
    std::u16string footnoteReference(const SyntaxNode& node) {
        if (r.tocEntry || !r.withFootnotes) return {};
        std::u16string out;
        // Two references in a row, as in [fn:1][fn:2], get a raised comma between them. The flag
        // is read before footnote() runs, since rendering in between may change it.
        if (r.afterFootnote) out = r.span(u"OrgSuperscript", u",");
        out += r.footnote(node);
        return out;
    }
    std::u16string statisticsCookie(const SyntaxNode& node) { return r.span(u"OrgCode", escape(node.text(), false)); }
    std::u16string target(const SyntaxNode& node) {
        return r.tocEntry ? std::u16string() : ODTRenderer::target(u"", targetName(r.targets, node.offset() + r.base));
    }
    std::u16string macro(const SyntaxNode& node) {
        if (!r.source) return {};
        const auto m = r.source->resultsMacro(node);
        return m.kind == ExportSource::ResultsMacro::Kind::text ? r.inlineString(m.text) : std::u16string();
    }
    std::u16string inlineSourceBlock(const SyntaxNode& node) {
        ObjectWriters::inlineSourceBlock(r, node);
        return {};
    }
    std::u16string latexFragment(const SyntaxNode& node) {
        return r.options.tex ? r.span(u"OrgCode", escape(node.text(), false)) : std::u16string();
    }
    std::u16string lineBreak(const SyntaxNode&) { return u"<text:line-break/>"; }
    std::u16string superscript(const SyntaxNode& node) { return ObjectWriters::script(r, node); }
    std::u16string subscript(const SyntaxNode& node) { return ObjectWriters::script(r, node); }
    std::u16string entity(const SyntaxNode& node) { return ObjectWriters::entity(r, node); }
    std::u16string radioTarget(const SyntaxNode& node) { return ObjectWriters::radioTarget(r, node); }
    std::u16string citation(const SyntaxNode& node) { return ObjectWriters::citation(r, node); }
    std::u16string exportSnippet(const SyntaxNode& node) {
        // The snippet is returned without escaping, as it is meant to be ODT markup already; one
        // for another back end writes nothing.
        return ElementWalk::snippetFor(*node.green(), u"odt", true).value_or(std::u16string());
    }
    std::u16string inlineBabelCall(const SyntaxNode& node) {
        // There is no default here: when exports() gives no value the flag becomes false, where an
        // inline source block would take "results".
        if (r.source) r.source->inlineResults = r.source->exports(*node.green(), r.source->element) == u"results";
        return {};
    }
    // Any other object writes its contents.
    std::u16string other(const SyntaxNode& node) { return r.inlineContent(node); }
};

std::u16string ODTRenderer::object(const SyntaxNode& node) {
    const auto kind = node.kind();
    if (sketching() && passedWhileSketching(kind)) {
        // A skipped object still parts two footnote references, so the flag is cleared here as
        // well.
        afterFootnote = false;
        return {};
    }
    ObjectHooks hooks(*this);
    std::u16string out = ElementWalk::dispatchObject(node, hooks);
    // Set after the dispatch, because objects nested in this one may have overwritten it
    // meanwhile.
    afterFootnote = kind == SyntaxKind::footnoteReference && !tocEntry;
    return out;
}

} // namespace quivane
