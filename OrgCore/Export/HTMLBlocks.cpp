#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

namespace {
std::int64_t digits(std::int64_t n) {
    std::int64_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}
// A begin line's type and parameters. Lines of printable ASCII, nearly all
// of them, are read by hand; others go to the pattern, whose white space and
// line ends reach beyond ASCII.
std::optional<std::pair<std::u16string_view, std::u16string_view>> beginLine(std::u16string_view line) {
    const bool plain = std::all_of(line.begin(), line.end(), [](char16_t c) { return c == u'\t' || (c >= 0x20 && c < 0x7F); });
    if (!plain) {
        static const Regex begin(uR"re(^[ \t]*#\+(?i:begin)_(\S+)[ \t]*(.*)$)re");
        const auto m = begin.matchAt(line, 0);
        if (!m) return std::nullopt;
        return std::pair{m->group(line, 1), m->group(line, 2)};
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (line.substr(i, 2) != u"#+" || asciiLower(line.substr(i + 2, 5)) != u"begin" || line.substr(i + 7, 1) != u"_")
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

std::u16string HTMLRenderer::block(const SyntaxNode& node) {
    const auto text = node.text();
    std::vector<std::u16string> lines;
    for (auto l : ExportText::splitLines(text)) lines.emplace_back(l);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return u"";
    const auto opening = beginLine(lines[0]);
    if (!opening) return u"";
    const auto [typeName, paramsText] = *opening;
    const auto type = std::all_of(typeName.begin(), typeName.end(), [](char16_t c) { return c < 0x80; })
                          ? asciiLower(typeName)
                          : toLowerFull(typeName);
    const std::u16string params(paramsText);
    static const Regex comma(uR"re(^([ \t]*),([,*]|#\+))re");
    std::vector<std::u16string> body;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        body.push_back(lines[i].find(u',') == std::u16string::npos ? lines[i] : comma.replaceAll(lines[i], u"$1$2"));

    if (type == u"src" || type == u"example") {
        const auto listing = code(lines, dedent(body));
        const auto codeText = join(listing.lines, u"\n");
        if (type == u"example") return u"<pre>" + listingContent(escape(codeText), listing) + u"</pre>\n";
        const auto w = words(params);
        const std::optional<std::u16string> lang = w.empty() ? std::nullopt : std::optional<std::u16string>(w[0]);
        std::optional<std::u16string> highlighted;
        if (lang && codeStyle) highlighted = codeStyle->html(*lang, codeText);
        const auto content = listingContent(highlighted ? std::move(*highlighted) : escape(codeText), listing);
        std::u16string out;
        out.reserve(content.size() + 64);
        out += u"<pre><code";
        if (lang) {
            out += u" class=\"language-";
            appendEscaped(out, *lang);
            out += u"\"";
        }
        out += u">";
        out += content;
        out += u"</code></pre>\n";
        return out;
    }
    const auto bodyText = join(body, u"\n");
    if (type == u"quote") return u"<blockquote>\n" + blocks(bodyText) + u"</blockquote>\n";
    if (type == u"center") return u"<div class=\"center\">\n" + blocks(bodyText) + u"</div>\n";
    if (type == u"verse") {
        std::vector<std::u16string> out;
        for (const auto& line : body) {
            std::size_t n = 0;
            while (n < line.size() && line[n] == u' ') ++n;
            std::u16string l;
            for (std::size_t k = 0; k < n; ++k) l += u"&nbsp;";
            out.push_back(l + inlineString(std::u16string_view(line).substr(n)));
        }
        return u"<p class=\"verse\">\n" + join(out, u"<br>\n") + u"\n</p>\n";
    }
    if (type == u"export") return !confined && toLowerFull(params).rfind(u"html", 0) == 0 ? bodyText + u"\n" : u"";
    if (type == u"comment") return u"";
    return u"<div class=\"" + escape(type) + u"\">\n" + blocks(bodyText) + u"</div>\n";
}

std::u16string HTMLRenderer::blocks(std::u16string_view text) {
    const auto tree = OrgParser::parse(text, settings);
    SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, true));
    std::u16string out;
    for (const auto& child : tree.root().children()) element(child, out);
    return out;
}

HTMLRenderer::Listing HTMLRenderer::code(const std::vector<std::u16string>& allLines,
                                         const std::vector<std::u16string>& bodyLines) {
    Listing listing;
    const auto key = join(allLines, u"\n");
    if (const auto known = blockSwitches_.find(key); known != blockSwitches_.end()) listing.switches = known->second;
    else if (const auto b = Coderef::block(allLines)) listing.switches = b->switches;
    // A label needs the format's text before its "%s" on the line; most
    // listings hold none, and their lines stay as they are.
    const std::u16string_view format = listing.switches.labelFormat;
    const auto literal = format.substr(0, format.find(u"%s"));
    if (!literal.empty() && std::none_of(bodyLines.begin(), bodyLines.end(), [&](const std::u16string& line) {
            return line.find(literal) != std::u16string::npos;
        })) {
        listing.lines = bodyLines;
    } else {
        auto unravelled = Coderef::unravel(bodyLines, listing.switches.labelFormat);
        listing.lines = std::move(unravelled.code);
        listing.refs = std::move(unravelled.refs);
    }
    std::optional<std::int64_t> entry;
    if (const auto it = blockLocs.find(key); it != blockLocs.end() && !it->second.empty()) {
        entry = it->second.front();
        it->second.erase(it->second.begin());
        if (it->second.empty()) blockLocs.erase(it);
    }
    // Offsets past any real listing length would only overflow the sums below.
    if (listing.switches.numberLines && entry && *entry >= 0 && *entry <= 1000000000000) listing.loc = entry;
    else if (listing.switches.numberLines && entry) listing.loc = 0;
    return listing;
}

std::u16string HTMLRenderer::listingContent(std::u16string highlighted, const Listing& listing) {
    if (!listing.loc && listing.refs.empty()) return highlighted;
    const auto split = splitLines(highlighted);
    const std::int64_t width = listing.loc ? digits(static_cast<std::int64_t>(split.size()) + *listing.loc) : 0;
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < split.size(); ++i) {
        std::u16string line;
        if (listing.loc) {
            const auto n = *listing.loc + static_cast<std::int64_t>(i) + 1;
            line += u"<span class=\"linenr\">" +
                    std::u16string(static_cast<std::size_t>(std::max<std::int64_t>(0, width - digits(n))), u' ') +
                    decimal(n) + u": </span>";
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
        for (std::size_t k = 0; k < stack.size(); ++k) result += u"</span>";
        out.push_back(std::move(result));
    }
    return out;
}

std::vector<std::u16string> HTMLRenderer::dedent(const std::vector<std::u16string>& lines) {
    std::optional<std::size_t> m;
    for (const auto& l : lines) {
        if (trimSpace(l).empty()) continue;
        std::size_t n = 0;
        while (n < l.size() && l[n] == u' ') ++n;
        m = m ? std::min(*m, n) : n;
    }
    std::vector<std::u16string> out;
    for (const auto& l : lines) {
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
