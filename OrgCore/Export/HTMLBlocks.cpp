#include <deque>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

namespace {
// A begin line's type and parameters. Lines of printable ASCII, nearly all
// of them, are read by hand; others go to the pattern, whose white space and
// line ends reach beyond ASCII.
std::optional<std::pair<std::u16string_view, std::u16string_view>> beginLine(std::u16string_view line) {
    if (!isPrintableASCII(line)) {
        static const Regex begin(uR"re(^[ \t]*#\+(?i:begin)_(\S+)[ \t]*(.*)$)re");
        const auto m = begin.matchAt(line, 0);
        if (!m) return std::nullopt;
        return std::pair{m->group(line, 1), m->group(line, 2)};
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (line.substr(i, 2) != u"#+" || !equalsIgnoringASCIICase(line.substr(i + 2, 5), u"begin") || line.substr(i + 7, 1) != u"_")
        return std::nullopt;
    i += 8;
    const std::size_t typeStart = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i == typeStart) return std::nullopt;
    const auto type = line.substr(typeStart, i - typeStart);
    while (i < line.size() && blank(line[i])) ++i;
    return std::pair{type, line.substr(i)};
}
} // namespace

void HTMLRenderer::block(const SyntaxNode& node, std::u16string& out) {
    const auto whole = node.text();
    auto lines = ExportText::splitLines(whole);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return;
    const auto opening = beginLine(lines[0]);
    if (!opening) return;
    const auto [typeName, params] = *opening;
    const auto type = toLowerFull(typeName);
    // The body's lines are read in place; only a line holding a comma may
    // lose an escaping comma, and that line gets a text of its own (kept
    // where adding more never moves it).
    static const Regex comma(uR"re(^([ \t]*),([,*]|#\+))re");
    std::vector<std::u16string_view> body;
    std::deque<std::u16string> unescaped;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].find(u',') == std::u16string_view::npos) {
            body.push_back(lines[i]);
            continue;
        }
        unescaped.push_back(comma.replaceAll(lines[i], u"$1$2"));
        body.push_back(unescaped.back());
    }

    if (type == u"src" || type == u"example") {
        // The block's text without its final line end: its lines joined again.
        const auto text = std::u16string_view(whole).substr(0, whole.size() - (whole.back() == u'\n' ? 1 : 0));
        const auto listing = code(text, lines[0], dedent(body));
        const bool plain = !listing.loc && listing.refs.empty();
        if (type == u"example") {
            out += u"<pre>"sv;
            if (plain) appendEscaped(out, listing.code);
            else out += listingContent(escape(listing.code), listing);
            out += u"</pre>\n"sv;
            return;
        }
        const auto w = words(params);
        const std::optional<std::u16string_view> lang = w.empty() ? std::nullopt : std::optional(w[0]);
        std::optional<std::u16string> highlighted;
        if (lang && codeStyle) highlighted = codeStyle->html(*lang, listing.code);
        out += u"<pre><code"sv;
        if (lang) {
            out += u" class=\"language-"sv;
            appendEscaped(out, *lang);
            out += u"\""sv;
        }
        out += u">"sv;
        if (highlighted) out += listingContent(std::move(*highlighted), listing);
        else if (plain) appendEscaped(out, listing.code);
        else out += listingContent(escape(listing.code), listing);
        out += u"</code></pre>\n"sv;
        return;
    }
    const auto bodyText = join(body, u"\n");
    if (type == u"quote") {
        out += u"<blockquote>\n"sv;
        out += blocks(bodyText);
        out += u"</blockquote>\n"sv;
    } else if (type == u"center") {
        out += u"<div class=\"center\">\n"sv;
        out += blocks(bodyText);
        out += u"</div>\n"sv;
    } else if (type == u"verse") {
        std::vector<std::u16string> verse;
        for (const auto line : body) {
            std::size_t n = 0;
            while (n < line.size() && line[n] == u' ') ++n;
            std::u16string l;
            for (std::size_t k = 0; k < n; ++k) l += u"&nbsp;"sv;
            verse.push_back(l + inlineString(line.substr(n)));
        }
        out += u"<p class=\"verse\">\n"sv;
        out += join(verse, u"<br>\n");
        out += u"\n</p>\n"sv;
    } else if (type == u"export") {
        if (!confined && toLowerFull(params).rfind(u"html", 0) == 0) {
            out += bodyText;
            out += u"\n"sv;
        }
    } else if (type != u"comment") {
        out += u"<div class=\""sv;
        appendEscaped(out, type);
        out += u"\">\n"sv;
        out += blocks(bodyText);
        out += u"</div>\n"sv;
    }
}

std::u16string HTMLRenderer::blocks(std::u16string_view text) {
    if (nesting_ >= HTMLExport::maxNesting) throw HTMLExport::NestingTooDeep();
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(++d) {}
        ~Level() { --depth; }
    } level(nesting_);
    const auto tree = OrgParser::parse(text, settings);
    SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, true));
    std::u16string out;
    for (const auto& child : tree.root().children()) element(child, out);
    return out;
}

HTMLRenderer::Listing HTMLRenderer::code(std::u16string_view text, std::u16string_view beginLine,
                                         const std::vector<std::u16string_view>& bodyLines) {
    Listing listing;
    if (auto switches = Coderef::switchesOf(beginLine)) listing.switches = std::move(*switches);
    const std::u16string_view format = listing.switches.labelFormat;
    if (!Coderef::mayHoldLabel(bodyLines, format)) {
        listing.code = join(bodyLines, u"\n");
    } else {
        auto unravelled = Coderef::unravel(std::vector<std::u16string>(bodyLines.begin(), bodyLines.end()), format);
        listing.code = join(unravelled.code, u"\n");
        listing.refs = std::move(unravelled.refs);
    }
    // Only numbered listings were given a first line number.
    if (!listing.switches.numberLines) return listing;
    std::optional<std::int64_t> entry;
    if (const auto it = blockLocs.find(std::u16string(text)); it != blockLocs.end() && !it->second.empty()) {
        entry = it->second.front();
        it->second.erase(it->second.begin());
        if (it->second.empty()) blockLocs.erase(it);
    }
    listing.loc = entry;
    return listing;
}

std::u16string HTMLRenderer::listingContent(std::u16string highlighted, const Listing& listing) {
    if (!listing.loc && listing.refs.empty()) return highlighted;
    const auto split = splitLines(highlighted);
    const std::size_t width =
        listing.loc && !split.empty() ? Coderef::lineNumber(*listing.loc, split.size() - 1).size() : 0;
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::u16string line;
        if (listing.loc) {
            const auto n = Coderef::lineNumber(*listing.loc, i);
            line += u"<span class=\"linenr\">" +
                    std::u16string(width > n.size() ? width - n.size() : 0, u' ') + n + u": </span>";
        }
        line += split[i];
        if (const auto ref = listing.refs.find(static_cast<std::int64_t>(i) + 1); ref != listing.refs.end()) {
            if (listing.switches.retainLabels) line += u" (" + escape(ref->second) + u")";
            line = u"<span id=\"coderef-" + escape(ref->second) + u"\" class=\"coderef-off\">" + line + u"</span>";
        }
        out.push_back(std::move(line));
    }
    return join(out, u"\n");
}

std::vector<std::u16string> HTMLRenderer::splitLines(std::u16string_view html) {
    std::vector<std::u16string> out;
    std::vector<std::u16string> stack;
    for (auto line : ExportText::splitLines(html)) {
        std::u16string result;
        for (const auto& open : stack) result += open;
        result += line;
        // Span tags are the only markup in highlighted code.
        std::size_t at = 0;
        while ((at = line.find(u"<", at)) != std::u16string_view::npos) {
            if (line.substr(at, 7) == u"</span>") {
                if (!stack.empty()) stack.pop_back();
                at += 7;
            } else if (line.substr(at, 5) == u"<span" && at + 5 < line.size() &&
                       (line[at + 5] == u'>' || line[at + 5] == u' ')) {
                const auto close = line.find(u'>', at);
                if (close == std::u16string_view::npos) break;
                stack.emplace_back(line.substr(at, close - at + 1));
                at = close + 1;
            } else {
                ++at;
            }
        }
        for (std::size_t k = 0; k < stack.size(); ++k) result += u"</span>"sv;
        out.push_back(std::move(result));
    }
    return out;
}

std::vector<std::u16string_view> HTMLRenderer::dedent(const std::vector<std::u16string_view>& lines) {
    std::optional<std::size_t> m;
    for (const auto l : lines) {
        if (trimSpace(l).empty()) continue;
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ') ++n;
        m = m ? std::min(*m, n) : n;
    }
    std::vector<std::u16string_view> out;
    out.reserve(lines.size());
    for (const auto l : lines) {
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ' && n < m.value_or(0)) ++n;
        out.push_back(l.substr(n));
    }
    return out;
}

std::vector<std::pair<std::u16string, std::u16string>> HTMLRenderer::parseAttributes(std::u16string_view text) {
    static const Regex pair(uR"re(:([A-Za-z_-]+)[ \t]+("[^"]*"|[^:\s][^\s]*))re");
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (const auto& m : pair.findAll(text)) {
        std::u16string value(m.group(text, 2));
        if (value.size() > 1 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
        out.emplace_back(m.group(text, 1), std::move(value));
    }
    return out;
}

std::u16string HTMLRenderer::fixedWidth(const SyntaxNode& node) {
    std::vector<std::u16string> lines;
    const auto text = node.text();
    for (auto line : ExportText::splitLines(text)) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        line.remove_prefix(i);
        if (line.substr(0, 2) == u": ") line.remove_prefix(2);
        else if (line.substr(0, 1) == u":") line.remove_prefix(1);
        lines.emplace_back(line);
    }
    return u"<pre class=\"example\">" + escape(trimLineEnds(join(lines, u"\n"))) + u"</pre>\n";
}

std::u16string HTMLRenderer::inlineTask(const SyntaxNode& node) {
    std::u16string out = u"<div class=\"inlinetask\">\n";
    for (const auto& child : node.children()) {
        if (child.kind() == SyntaxKind::heading) {
            if (child.offset() != node.offset()) continue;
            std::u16string mark;
            if (options.todo)
                for (const auto& t : ownTokens(child))
                    if (t.kind == SyntaxKind::todoKeyword) {
                        mark = u"<span class=\"todo " + escape(t.text) + u"\">" + escape(t.text) + u"</span> ";
                        break;
                    }
            const auto title = child.firstChild(SyntaxKind::title);
            const std::u16string titleHTML = title ? std::u16string(trimSpace(inlineHTML(*title))) : u"";
            out += u"<b>" + mark + titleHTML + u"</b><br>\n";
        } else {
            element(child, out);
        }
    }
    return out + u"</div>\n";
}

} // namespace quivane
