#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

namespace {
const char16_t* entityFor(char16_t c) {
    switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    default: return nullptr;
    }
}

bool startsObjectScan(char16_t c) { return c == u'\\' || c == u'$' || c == u'_' || c == u'^'; }

// The first unit at or after `from` that HTML escapes or, when `triggers`,
// that may begin an entity, a script or math; the text's size when none.
// Eight units at a time: inline text is mostly plain words.
template <bool triggers> std::size_t nextSpecial(std::u16string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi16(u'&'), lt = _mm_set1_epi16(u'<'), gt = _mm_set1_epi16(u'>'),
                  quot = _mm_set1_epi16(u'"'), backslash = _mm_set1_epi16(u'\\'), dollar = _mm_set1_epi16(u'$'),
                  underscore = _mm_set1_epi16(u'_'), caret = _mm_set1_epi16(u'^');
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, amp), _mm_cmpeq_epi16(chunk, lt)),
                                   _mm_or_si128(_mm_cmpeq_epi16(chunk, gt), _mm_cmpeq_epi16(chunk, quot)));
        if constexpr (triggers)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, backslash), _mm_cmpeq_epi16(chunk, dollar)),
                                                 _mm_or_si128(_mm_cmpeq_epi16(chunk, underscore), _mm_cmpeq_epi16(chunk, caret))));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    for (; i < text.size(); ++i)
        if (entityFor(text[i]) || (triggers && startsObjectScan(text[i]))) return i;
    return text.size();
}

// Appends the text escaped, unless it holds a unit that may begin an object
// the entity scan renders: then appends nothing and answers false.
bool appendPlain(std::u16string& out, std::u16string_view text) {
    const auto mark = out.size();
    std::size_t copied = 0;
    for (std::size_t i = 0; (i = nextSpecial<true>(text, i)) < text.size(); ++i) {
        if (startsObjectScan(text[i])) {
            out.resize(mark);
            return false;
        }
        out.append(text.substr(copied, i - copied));
        out += entityFor(text[i]);
        copied = i + 1;
    }
    out.append(text.substr(copied));
    return true;
}
} // namespace

void HTMLRenderer::appendEscaped(std::u16string& out, std::u16string_view text) {
    std::size_t copied = 0;
    for (std::size_t i = 0; (i = nextSpecial<false>(text, i)) < text.size(); ++i) {
        out.append(text.substr(copied, i - copied));
        out += entityFor(text[i]);
        copied = i + 1;
    }
    out.append(text.substr(copied));
}

std::u16string HTMLRenderer::escape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::u16string HTMLRenderer::inlineHTML(const SyntaxNode& node) {
    std::u16string out;
    inlineHTML(node, out);
    return out;
}

void HTMLRenderer::inlineHTML(const SyntaxNode& node, std::u16string& out) { inlineHTML(*node.green(), out); }

void HTMLRenderer::inlineHTML(const GreenNode& node, std::u16string& out) {
    // Tokens are read as views into the green node, and objects rendered
    // from their green nodes: no positioned view is made for them.
    for (const auto c : node.children()) {
        if (c.isNode()) {
            object(*c.node, out);
            continue;
        }
        // A list counter's token stays in the text.
        if (ElementWalk::isMarkupToken(c.kind) && c.kind != SyntaxKind::counter) continue;
        if (!appendPlain(out, c.text)) out += entities(c.text);
    }
}

std::u16string HTMLRenderer::scripts(std::u16string_view source, char16_t marker, std::u16string_view body) {
    const bool braced = !body.empty() && body.front() == u'{';
    if (options.scripts == ExportOptions::Scripts::off || (options.scripts == ExportOptions::Scripts::braces && !braced))
        return escape(source);
    auto content = body;
    if (braced && content.size() >= 2 && content.back() == u'}') content = content.substr(1, content.size() - 2);
    return marker == u'_' ? u"<sub>" + escape(content) + u"</sub>" : u"<sup>" + escape(content) + u"</sup>";
}

const Regex& HTMLRenderer::textObjects() {
    static const Regex objects(
        uR"re(\\\((.+?)\\\)|\\\[(.+?)\\\]|\$\$(.+?)\$\$|(?<![$\w])\$([^\s$.,;](?:[^$]*?[^\s$.,\\])?)\$(?=[\s.,;:!?'")\]-]|$)|\\([a-zA-Z]+)(\{\})?|(?<=\S)([_^])(\{[^{}]*\}|[+-]?[\p{L}\p{N}.,\\]*[\p{L}\p{N}]))re");
    return objects;
}

std::u16string HTMLRenderer::entities(std::u16string_view text) {
    if (text.find_first_of(u"\\$_^") == std::u16string_view::npos) return escape(text);
    const Regex& objects = textObjects();
    std::vector<Regex::Match> matches;
    try {
        matches = objects.findAll(text);
    } catch (const RegexError&) {
        return escape(text); // a pattern that gives up leaves the text as it is
    }
    std::u16string out;
    std::size_t copied = 0;
    for (const auto& m : matches) {
        appendEscaped(out, text.substr(copied, static_cast<std::size_t>(m.start(0)) - copied));
        copied = static_cast<std::size_t>(m.end(0));
        const auto whole = m.group(text, 0);
        if (m.matched(1) || m.matched(2) || m.matched(3) || m.matched(4)) {
            if (!options.tex) continue;
            hasMath = true;
            // Single dollars become the inline delimiters the page's math
            // script reads; a dollar sign elsewhere stays a dollar sign.
            if (m.matched(4)) out += u"\\(" + escape(m.group(text, 4)) + u"\\)";
            else appendEscaped(out, whole);
        } else if (m.matched(5)) {
            if (const auto d = OrgEntities::displayFor(m.group(text, 5))) appendEscaped(out, *d);
            else appendEscaped(out, whole);
        } else {
            out += scripts(whole, m.group(text, 7)[0], m.group(text, 8));
        }
    }
    appendEscaped(out, text.substr(copied));
    return out;
}

void HTMLRenderer::object(const GreenNode& node, std::u16string& out) {
    const auto wrapped = [&](std::u16string_view open, std::u16string_view close) {
        out += open;
        inlineHTML(node, out);
        out += close;
    };
    switch (node.kind()) {
    case SyntaxKind::bold: wrapped(u"<strong>", u"</strong>"); return;
    case SyntaxKind::italic: wrapped(u"<em>", u"</em>"); return;
    case SyntaxKind::underline: wrapped(u"<u>", u"</u>"); return;
    case SyntaxKind::strikeThrough: wrapped(u"<del>", u"</del>"); return;
    case SyntaxKind::verbatim:
    case SyntaxKind::code:
        // Verbatim and code are literal: no entities, scripts or math inside.
        out += node.kind() == SyntaxKind::verbatim ? u"<code class=\"verbatim\">" : u"<code>";
        for (const auto t : node.children())
            if (!t.isNode() && t.kind != SyntaxKind::marker) appendEscaped(out, t.text);
        out += u"</code>"sv;
        return;
    default: out += objectHTML(node); return;
    }
}

std::u16string HTMLRenderer::objectHTML(const GreenNode& node) {
    switch (node.kind()) {
    // A link is read through a view of its own: it needs no position.
    case SyntaxKind::link: return link(SyntaxNode(GreenNodePtr(&node), 0));
    case SyntaxKind::timestamp: return timestamp(node.text());
    case SyntaxKind::footnoteReference: return footnote(node.text());
    case SyntaxKind::statisticsCookie: return escape(node.text());
    case SyntaxKind::target: return u"";
    case SyntaxKind::macro: {
        if (!source) return u"";
        const auto r = source->resultsMacro(SyntaxNode(GreenNodePtr(&node), 0));
        return r.kind == ExportSource::ResultsMacro::Kind::text ? inlineString(r.text) : u"";
    }
    case SyntaxKind::inlineSourceBlock: {
        const auto text = node.text();
        const auto value = source ? source->exports(node, source->element).value_or(u"results") : u"results";
        if (source) source->inlineResults = value == u"results" || value == u"both";
        if (value != u"code" && value != u"both") return u"";
        static const Regex body(uR"re(\{(.*)\}$)re");
        const auto m = body.search(text);
        return u"<code>" + escape(m ? m->group(text, 1) : std::u16string_view(text)) + u"</code>";
    }
    case SyntaxKind::inlineBabelCall:
        if (source) source->inlineResults = source->exports(node, source->element) == u"results";
        return u"";
    case SyntaxKind::latexFragment: {
        if (!options.tex) return u"";
        hasMath = true;
        const auto text = node.text();
        if (text.size() >= 2 && text.front() == u'$' && text[1] != u'$' && text.back() == u'$')
            return u"\\(" + escape(std::u16string_view(text).substr(1, text.size() - 2)) + u"\\)";
        return escape(text);
    }
    case SyntaxKind::lineBreak: return u"<br>\n";
    case SyntaxKind::superscript:
    case SyntaxKind::subscript: {
        const auto text = node.text();
        if (text.empty()) return u"";
        return scripts(text, text[0], std::u16string_view(text).substr(1));
    }
    case SyntaxKind::entity: {
        const auto text = node.text();
        std::u16string name = text.substr(1);
        replaceAll(name, u"{}", u"");
        if (const auto d = OrgEntities::displayFor(name)) return escape(*d);
        return escape(text);
    }
    case SyntaxKind::radioTarget: {
        const auto text = node.text();
        const auto inner = text.size() >= 6 ? std::u16string_view(text).substr(3, text.size() - 6) : std::u16string_view();
        if (linkFree_) return escape(inner);
        const auto id = slugOnly(inner);
        // An id already handed out (or none at all) is not written twice.
        if (id.empty() || ids.count(id)) return escape(inner);
        ids.insert(id);
        return u"<a id=\"" + escape(id) + u"\">" + escape(inner) + u"</a>";
    }
    case SyntaxKind::citation: {
        if (inTitle) return u"";
        const auto text = node.text();
        if (citations) {
            if (linkFree_) {
                if (const auto* p = citations->peek(text)) return render(*p);
            } else if (const auto pieces = citations->next(text)) {
                return render(*pieces);
            }
        }
        return escape(text);
    }
    case SyntaxKind::exportSnippet: {
        const auto text = node.text();
        if (confined || text.rfind(u"@@html:", 0) != 0 || text.size() < 9) return u"";
        return text.substr(7, text.size() - 9);
    }
    default: {
        std::u16string out;
        inlineHTML(node, out);
        return out;
    }
    }
}

namespace {
// A number of at least two digits, a single digit after a zero.
void appendTwo(std::u16string& out, std::int64_t v) {
    if (v < 10 && v >= 0) out += u'0';
    out += decimal(v);
}
// A number written with zeros in front up to four units, its sign counted.
void appendFour(std::u16string& out, std::int64_t v) {
    const auto s = decimal(v);
    if (s.size() < 4) out.append(4 - s.size(), u'0');
    out += s;
}
void appendDate(std::u16string& out, const Timestamp::Point& p) {
    appendFour(out, p.year);
    out += u'-';
    appendTwo(out, p.month);
    out += u'-';
    appendTwo(out, p.day);
}
void appendTime(std::u16string& out, const Timestamp::Point& p) {
    appendTwo(out, *p.hour);
    out += u':';
    appendTwo(out, *p.minute);
}
} // namespace

std::u16string HTMLRenderer::timestamp(std::u16string_view text) {
    const auto stamp = Timestamp::parse(text);
    if (!stamp) return escape(text);
    std::u16string out;
    out.reserve(stamp->end ? 140 : 70);
    const auto element = [&](const Timestamp::Point& p, bool full) {
        const bool time = p.hour && p.minute;
        out += u"<time class=\"timestamp\" datetime=\""sv;
        appendDate(out, p);
        if (time) {
            out += u'T';
            appendTime(out, p);
        }
        out += u"\">"sv;
        if (full || !time) appendDate(out, p);
        if (full && time) out += u' ';
        if (time) appendTime(out, p);
        out += u"</time>"sv;
    };
    element(stamp->start, true);
    if (!stamp->end) return out;
    const bool sameDay = stamp->start.year == stamp->end->year && stamp->start.month == stamp->end->month &&
                         stamp->start.day == stamp->end->day;
    out += u"\u2013"sv;
    element(*stamp->end, !sameDay);
    return out;
}

namespace {
// Whether a link target's extension, ASCII letters in any case, names an image.
bool imageExtension(std::u16string_view ext) {
    static const std::u16string_view list[] = {u"png", u"jpg", u"jpeg", u"gif", u"svg",
                                               u"webp", u"bmp", u"tif", u"tiff", u"avif"};
    for (auto e : list)
        if (equalsIgnoringASCIICase(ext, e)) return true;
    return false;
}

// Link targets that run code when followed.
bool activeScheme(std::u16string_view href) {
    const auto lower = asciiLower(trimSpace(href));
    return lower.rfind(u"javascript:", 0) == 0 || lower.rfind(u"vbscript:", 0) == 0 || lower.rfind(u"data:", 0) == 0;
}
} // namespace

std::u16string HTMLRenderer::link(const SyntaxNode& node) {
    const auto pathValue = node.linkPath();
    // The description, read from the green node: it needs no position.
    const GreenNode* desc = nullptr;
    for (const auto c : node.green()->children())
        if (c.isNode() && c.kind == SyntaxKind::linkDescription) {
            desc = c.node;
            break;
        }
    const auto describe = [&](std::u16string& out) {
        const bool was = inLinkDescription_;
        inLinkDescription_ = true;
        inlineHTML(*desc, out);
        inLinkDescription_ = was;
    };
    if (!pathValue) {
        const auto t = node.text();
        if (t.starts_with(u"<") || t.find(u':') != std::u16string::npos) {
            const std::u16string target = (t.size() >= 2 && t.front() == u'<' && t.back() == u'>') ? t.substr(1, t.size() - 2) : t;
            if (linkFree_) return escape(target);
            if (confined && activeScheme(target)) return escape(target);
            return u"<a href=\"" + escape(target) + u"\">" + escape(target) + u"</a>";
        }
        if (linkFree_) return escape(t);
        return u"<a href=\"#" + escape(slugOnly(t)) + u"\">" + escape(t) + u"</a>";
    }
    const std::u16string& path = *pathValue;
    if (path.size() > 1 && path.front() == u'(' && path.back() == u')') {
        const auto label = path.substr(1, path.size() - 2);
        std::u16string shown = label;
        if (documentTree) {
            if (auto r = Coderef::resolve(label, coderefBlocks())) shown = *r;
        }
        if (desc) {
            auto d = desc->text();
            if (!d.empty()) {
                if (d.find(u"%s") != std::u16string::npos) replaceAll(d, u"%s", shown);
                shown = d;
            }
        }
        if (linkFree_) return escape(shown);
        return u"<a href=\"#coderef-" + escape(label) + u"\" class=\"coderef\">" + escape(shown) + u"</a>";
    }
    if (path.size() > 1 && path.front() == u'/' && path.back() == u'/') {
        if (!desc) return escape(path);
        std::u16string html;
        describe(html);
        return html;
    }

    std::u16string href, text;
    if (path.rfind(u"file:", 0) == 0) href = text = path.substr(5);
    else if (path.rfind(u"id:", 0) == 0) {
        href = idTarget(std::u16string_view(path).substr(3));
        text = path.substr(3);
    } else if (path.rfind(u"*", 0) == 0) {
        href = u"#" + slugOnly(std::u16string_view(path).substr(1));
        text = path;
    } else if (path.rfind(u"#", 0) == 0) href = text = path;
    else if (path.find_first_of(u":/.") != std::u16string::npos) href = text = path;
    else {
        href = u"#" + slugOnly(path);
        text = path;
    }
    if (path.rfind(u"file:", 0) == 0 || (path.find(u':') == std::u16string::npos && path.find_first_of(u"/.") != std::u16string::npos)) {
        if (href.size() >= 4 && asciiLower(std::u16string_view(href).substr(href.size() - 4)) == u".org")
            href = href.substr(0, href.size() - 4) + u".html";
        if (const auto at = href.find(u".org::"); at != std::u16string::npos) {
            // The other page, at the heading a heading search names.
            const auto search = std::u16string_view(href).substr(at + 6);
            std::u16string anchor;
            if (search.starts_with(u'*'))
                anchor = u"#" + anchorOf(trimBlanks(search.substr(1)));
            else if (search.starts_with(u'#') && search.size() > 1)
                anchor = std::u16string(search);
            href = href.substr(0, at) + u".html" + anchor;
        }
    }
    if (linkFree_) {
        if (!desc) return escape(text);
        std::u16string html;
        inlineHTML(*desc, html);
        return html;
    }
    if (confined && activeScheme(href)) href = u"#";
    const auto query = href.find(u'?');
    const auto beforeQuery = std::u16string_view(href).substr(0, query);
    const auto dot = beforeQuery.rfind(u'.');
    const auto extension = dot == std::u16string_view::npos ? beforeQuery : beforeQuery.substr(dot + 1);
    if (desc || !imageExtension(extension)) {
        std::u16string out;
        out.reserve(href.size() + text.size() + 24);
        out += u"<a href=\""sv;
        appendEscaped(out, href);
        out += u"\">"sv;
        if (desc) describe(out);
        else appendEscaped(out, text);
        out += u"</a>"sv;
        return out;
    }
    // A plain link to an image shows the image.
    std::u16string attrs;
    if (const auto a = affiliated.find(u"ATTR_HTML"); a != affiliated.end())
        for (const auto& [name, value] : parseAttributes(a->second)) {
            if (name == u"src") continue;
            if (confined && (asciiLower(name).rfind(u"on", 0) == 0 || asciiLower(name) == u"style")) continue;
            attrs += u" " + name + u"=\"" + escape(value) + u"\"";
        }
    if (attrs.find(u" alt=") == std::u16string::npos) attrs = u" alt=\"" + escape(lastComponent(href)) + u"\"" + attrs;
    return u"<img src=\"" + escape(href) + u"\"" + attrs + u">";
}

} // namespace quivane
