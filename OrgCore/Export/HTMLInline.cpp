/*
 * Turns the inline objects of an Org tree into HTML, appended to one output string. inlineHTML
 * walks a green node: plain text goes through appendPlain and, when it holds a trigger unit,
 * through the slower pattern scan in entities. Objects go to object, whose ObjectHooks writes each
 * kind, and markup such as bold calls back into inlineHTML for its contents. Flags on the renderer
 * (options, linkFree_, confined, inTitle) steer what is written, while hasMath, ids and the
 * source's inlineResults carry a result from one object to later code. hasMath is therefore
 * settled only once the whole body has been rendered, which is when renderPage reads it.
 */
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
// The null answer doubles as the test for "needs no escaping" in nextSpecial. Callers append the
// result directly, so they may pass only a unit known to be one of the four.
const char16_t* entityFor(char16_t c) {
    switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    default: return nullptr;
    }
}

// The same four units are spelled out again in nextSpecial's vectors and in the quick test of
// entities. A unit added here alone would be missed inside a chunk of eight and found only in the
// tail, so the three places must change together.
bool startsObjectScan(char16_t c) { return c == u'\\' || c == u'$' || c == u'_' || c == u'^'; }

// The first unit at or after `from` that HTML escapes or, when `triggers`,
// that may begin an entity, a script or math; the text's size when none.
// Eight units at a time: inline text is mostly plain words.
template <bool triggers> std::size_t nextSpecial(std::u16string_view text, std::size_t from) {
    // A start equal to the size is allowed and answers the size; callers reach it by stepping past
    // a special unit that ends the text.
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi16(u'&'), lt = _mm_set1_epi16(u'<'), gt = _mm_set1_epi16(u'>'),
                  quot = _mm_set1_epi16(u'"'), backslash = _mm_set1_epi16(u'\\'), dollar = _mm_set1_epi16(u'$'),
                  underscore = _mm_set1_epi16(u'_'), caret = _mm_set1_epi16(u'^');
    // Only full chunks are read here, so no load passes the end of the text; the plain loop below
    // takes the last units, up to seven of them. The load is the unaligned one because a view may
    // start at any unit.
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, amp), _mm_cmpeq_epi16(chunk, lt)),
                                   _mm_or_si128(_mm_cmpeq_epi16(chunk, gt), _mm_cmpeq_epi16(chunk, quot)));
        // With triggers false the object units are compiled out, so literal text holding a
        // backslash or an underscore does not stop the scan.
        if constexpr (triggers)
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, backslash), _mm_cmpeq_epi16(chunk, dollar)),
                                                 _mm_or_si128(_mm_cmpeq_epi16(chunk, underscore), _mm_cmpeq_epi16(chunk, caret))));
        // The mask has two bits for each 16-bit unit, hence the halving: a hit in unit 3 sets bits
        // 6 and 7, the count of trailing zeros is 6, and 6 / 2 gives back 3. The test for a
        // nonzero mask is required, as __builtin_ctz is undefined for 0.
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
    // The output may already hold earlier siblings, so giving up cuts it back to this mark and not
    // to empty. For "a&b_c" the scan has appended "a&amp;" when it meets the underscore; that is
    // removed, and entities then renders the whole text from its start.
    const auto mark = out.size();
    std::size_t copied = 0;
    for (std::size_t i = 0; (i = nextSpecial<true>(text, i)) < text.size(); ++i) {
        // Tested before the escape is appended: a trigger unit has no entity, and entityFor would
        // answer null for it.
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

// Copies the runs between special units in one piece each, with copied marking the first unit not
// yet written: "a<b" appends "a", then "&lt;", then the rest from unit 2. The text after the last
// special unit is appended once the loop ends.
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
    // Objects are rendered from their green nodes: no positioned view is
    // made for them, and none needs its place. A list counter's token stays
    // in the text.
    ElementWalk::eachInline(
        node, 0, true,
        [&](std::u16string_view text) {
            if (!appendPlain(out, text)) out += entities(text);
        },
        [&](const GreenNode& green, std::int64_t) { object(green, out); });
}

// The source is the whole script with its marker, the body what follows the marker. When the
// options turn scripts off, or accept only braced ones and this one has no brace, the source is
// written as typed. Otherwise "_" with "{10}" gives a subscript 10. The content is only escaped,
// so markup or entities inside a script are not rendered.
std::u16string HTMLRenderer::scripts(std::u16string_view source, char16_t marker, std::u16string_view body) {
    const bool braced = !body.empty() && body.front() == u'{';
    if (options.scripts == ExportOptions::Scripts::off || (options.scripts == ExportOptions::Scripts::braces && !braced))
        return escape(source);
    auto content = body;
    // The size test keeps a lone "{" from being stripped as if it were a pair.
    if (braced && content.size() >= 2 && content.back() == u'}') content = content.substr(1, content.size() - 2);
    return marker == u'_' ? u"<sub>" + escape(content) + u"</sub>" : u"<sup>" + escape(content) + u"</sup>";
}

// Groups 1 to 3 are math in its paired delimiters, 4 the inside of single dollars, 5 an entity
// name with 6 its optional braces, 7 a script marker and 8 its body; entities relies on these
// numbers. The conditions around a single dollar keep prices as text: in "$5 and $6" the second
// dollar follows a space and precedes a digit, so it cannot close. A script needs a non-space unit
// before its marker. The pattern is built once, on first use.
const Regex& HTMLRenderer::textObjects() {
    static const Regex objects(
        uR"re(\\\((.+?)\\\)|\\\[(.+?)\\\]|\$\$(.+?)\$\$|(?<![$\w])\$([^\s$.,;](?:[^$]*?[^\s$.,\\])?)\$(?=[\s.,;:!?'")\]-]|$)|\\([a-zA-Z]+)(\{\})?|(?<=\S)([_^])(\{[^{}]*\}|[+-]?[\p{L}\p{N}.,\\]*[\p{L}\p{N}]))re");
    return objects;
}

// Renders objects that are still plain text in the tree. Matches come in text order, and copied
// marks the end of the last one, so the gap before each match is escaped and appended first.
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
            // copied has already moved past the match, so with math turned off the fragment is
            // left out of the output and not shown as source.
            if (!options.tex) continue;
            hasMath = true;
            // Single dollars become the inline delimiters the page's math
            // script reads; a dollar sign elsewhere stays a dollar sign.
            if (m.matched(4)) out += u"\\(" + escape(m.group(text, 4)) + u"\\)";
            else appendEscaped(out, whole);
        } else if (m.matched(5)) {
            // An unknown name is written as typed, with its backslash and any "{}"; for a known
            // one the braces disappear along with the name.
            if (const auto d = OrgEntities::displayFor(m.group(text, 5))) appendEscaped(out, *d);
            else appendEscaped(out, whole);
        } else {
            out += scripts(whole, m.group(text, 7)[0], m.group(text, 8));
        }
    }
    appendEscaped(out, text.substr(copied));
    return out;
}

// The HTML writers of the object kinds, each appending to `out`. Objects
// are read from their green nodes: only a link gets a view of its own.
struct HTMLRenderer::ObjectHooks : ElementWalk::ObjectKinds<HTMLRenderer::ObjectHooks, GreenNode, void> {
    // Lasting state belongs on the renderer: object makes a new ObjectHooks for every node, nested
    // ones included, so a field kept here would be lost between siblings.
    HTMLRenderer& r;
    std::u16string& out;
    ObjectHooks(HTMLRenderer& renderer, std::u16string& output) : r(renderer), out(output) {}

    // The contents are written between the tags by the same walk, so nested markup closes in the
    // right order: bold text holding italic text puts the whole em element inside the strong one.
    void wrapped(const GreenNode& node, std::u16string_view open, std::u16string_view close) {
        out += open;
        r.inlineHTML(node, out);
        out += close;
    }
    void bold(const GreenNode& node) { wrapped(node, u"<strong>", u"</strong>"); }
    void italic(const GreenNode& node) { wrapped(node, u"<em>", u"</em>"); }
    void underline(const GreenNode& node) { wrapped(node, u"<u>", u"</u>"); }
    void strikeThrough(const GreenNode& node) { wrapped(node, u"<del>", u"</del>"); }
    // Verbatim and code are literal: no entities, scripts or math inside.
    void literal(const GreenNode& node, std::u16string_view open) {
        out += open;
        ElementWalk::eachUnmarked(node, [&](std::u16string_view text) { appendEscaped(out, text); });
        out += u"</code>"sv;
    }
    void verbatim(const GreenNode& node) { literal(node, u"<code class=\"verbatim\">"); }
    void code(const GreenNode& node) { literal(node, u"<code>"); }
    // The view is made with 0 for its place, so link must not read positions from it as places in
    // the document.
    void link(const GreenNode& node) { r.link(SyntaxNode(GreenNodePtr(&node), 0), out); }
    // Their text is written into a buffer the thread keeps rather than a
    // string of its own: a document holds thousands of either.
    void timestamp(const GreenNode& node) { r.timestamp(sourceOf(node), out); }
    void footnoteReference(const GreenNode& node) { r.footnote(sourceOf(node), out); }
    // The returned view points into one buffer per thread and holds only until the next call here
    // on that thread. Clearing normally keeps the buffer's memory, which is what saves the
    // allocations.
    static std::u16string_view sourceOf(const GreenNode& node) {
        thread_local std::u16string text;
        text.clear();
        node.write(text);
        return text;
    }
    void statisticsCookie(const GreenNode& node) { appendEscaped(out, node.text()); }
    void target(const GreenNode&) {}
    // Only a results macro of the text kind shows anything, its text being rendered as inline Org.
    // Without a source, or for another kind, nothing is written.
    void macro(const GreenNode& node) {
        if (!r.source) return;
        const auto m = r.source->resultsMacro(SyntaxNode(GreenNodePtr(&node), 0));
        if (m.kind == ExportSource::ResultsMacro::Kind::text) out += r.inlineString(m.text);
    }
    void inlineSourceBlock(const GreenNode& node) {
        const auto& source = r.source;
        const auto text = node.text();
        // A missing value counts as "results", so the code itself is not shown. "code" shows the
        // code only, "both" shows it and sets inlineResults, "results" only sets the flag, and
        // other values do neither.
        const auto value = source ? source->exports(node, source->element).value_or(u"results") : u"results";
        if (source) source->inlineResults = value == u"results" || value == u"both";
        if (value != u"code" && value != u"both") return;
        // The greedy group runs from the first brace to the one that ends the text, so braces
        // inside the code survive: "src_c{f({1})}" yields "f({1})". Text that does not match is
        // shown whole.
        static const Regex body(uR"re(\{(.*)\}$)re");
        const auto m = body.search(text);
        out += u"<code>" + escape(m ? m->group(text, 1) : std::u16string_view(text)) + u"</code>";
    }
    // Writes nothing itself and only records whether results may follow. Unlike inlineSourceBlock,
    // a missing value counts as no here.
    void inlineBabelCall(const GreenNode& node) {
        if (r.source) r.source->inlineResults = r.source->exports(node, r.source->element) == u"results";
    }
    // Follows the same rule as entities for math the parser has already recognised: "$x$" becomes
    // "\(x\)", while "$$" pairs and backslash delimiters pass unchanged because the page's math
    // configuration reads them. With math off it returns before setting hasMath, so the page loads
    // no scripts for math it does not show.
    void latexFragment(const GreenNode& node) {
        if (!r.options.tex) return;
        r.hasMath = true;
        const auto text = node.text();
        if (text.size() >= 2 && text.front() == u'$' && text[1] != u'$' && text.back() == u'$')
            out += u"\\(" + escape(std::u16string_view(text).substr(1, text.size() - 2)) + u"\\)";
        else
            appendEscaped(out, text);
    }
    void lineBreak(const GreenNode&) { out += u"<br>\n"sv; }
    // The first unit is the marker and the rest the body: "^2" calls scripts with "^" and "2". The
    // empty test protects the read of that first unit.
    void script(const GreenNode& node) {
        const auto text = node.text();
        if (!text.empty()) out += r.scripts(text, text[0], std::u16string_view(text).substr(1));
    }
    void superscript(const GreenNode& node) { script(node); }
    void subscript(const GreenNode& node) { script(node); }
    void entity(const GreenNode& node) {
        const auto text = node.text();
        // Drops the backslash, which requires a text that is not empty; substr throws otherwise.
        std::u16string name = text.substr(1);
        replaceAll(name, u"{}", u"");
        if (const auto d = OrgEntities::displayFor(name)) appendEscaped(out, *d);
        else appendEscaped(out, text);
    }
    void radioTarget(const GreenNode& node) {
        const auto text = node.text();
        // Three angle brackets stand on each side, so at least six units are needed: "<<<Word>>>"
        // has ten, and four are taken from unit 3.
        const auto inner = text.size() >= 6 ? std::u16string_view(text).substr(3, text.size() - 6) : std::u16string_view();
        // Link-free text returns before the id is claimed, so a later rendering of the same target
        // can still carry the anchor.
        if (r.linkFree_) return appendEscaped(out, inner);
        const auto id = slugOnly(inner);
        // An id already handed out (or none at all) is not written twice.
        if (id.empty() || r.ids.count(id)) return appendEscaped(out, inner);
        r.ids.insert(id);
        out += u"<a id=\"" + escape(id) + u"\">" + escape(inner) + u"</a>";
    }
    // Citations in the title write nothing; renderPage renders the title before it sets the
    // citations. Link-free text calls peek and other text calls next, so rendering link-free text
    // does not call next. When there is no processor or it has no answer, the source is shown
    // escaped.
    void citation(const GreenNode& node) {
        if (r.inTitle) return;
        const auto text = node.text();
        if (r.citations) {
            if (r.linkFree_) {
                if (const auto* p = r.citations->peek(text)) return void(out += r.render(*p));
            } else if (const auto pieces = r.citations->next(text)) {
                return void(out += r.render(*pieces));
            }
        }
        appendEscaped(out, text);
    }
    // The prefix takes seven units and the closing "@@" two, hence the minimum of nine:
    // "@@html:<b>@@" has twelve, and the three from unit 7 are written. They go out unescaped,
    // which is why a confined export drops the snippet. Snippets for other back-ends write
    // nothing.
    void exportSnippet(const GreenNode& node) {
        const auto text = node.text();
        if (r.confined || text.rfind(u"@@html:", 0) != 0 || text.size() < 9) return;
        out += std::u16string_view(text).substr(7, text.size() - 9);
    }
    // Any other object writes its contents.
    void other(const GreenNode& node) { r.inlineHTML(node, out); }
};

void HTMLRenderer::object(const GreenNode& node, std::u16string& out) {
    ObjectHooks hooks(*this, out);
    ElementWalk::dispatchObject(node, hooks);
}

namespace {
// A number of at least two digits, a single digit after a zero.
void appendTwo(std::u16string& out, std::int64_t v) {
    if (v < 10 && v >= 0) out += u'0';
    out += decimal(v);
}
// A number written with zeros in front up to four units, its sign counted.
void appendFour(std::u16string& out, std::int64_t v) {
    // The datetime attribute needs a year of at least four digits, so 987 is written 0987.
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
// Dereferences both optionals unchecked: the caller must know that the hour and the minute are
// set.
void appendTime(std::u16string& out, const Timestamp::Point& p) {
    appendTwo(out, *p.hour);
    out += u':';
    appendTwo(out, *p.minute);
}
} // namespace

// A text that does not parse is shown as its escaped source. A range becomes two time elements
// joined by an en dash, and when both ends fall on one day the second shows only its time: 10:00
// to 11:30 shows the date once.
void HTMLRenderer::timestamp(std::u16string_view text, std::u16string& out) {
    const auto stamp = Timestamp::parse(text);
    if (!stamp) return appendEscaped(out, text);
    const auto element = [&](const Timestamp::Point& p, bool full) {
        // The time counts only when hour and minute are both present; otherwise the point is
        // written as a date alone.
        const bool time = p.hour && p.minute;
        out += u"<time class=\"timestamp\" datetime=\""sv;
        // The attribute gets the date even when the visible text omits it, so each element can be
        // read by a machine on its own.
        appendDate(out, p);
        if (time) {
            out += u'T';
            appendTime(out, p);
        }
        out += u"\">"sv;
        // Without a time the date is shown even for the short form, or a same-day end would be an
        // empty element.
        if (full || !time) appendDate(out, p);
        if (full && time) out += u' ';
        if (time) appendTime(out, p);
        out += u"</time>"sv;
    };
    element(stamp->start, true);
    if (!stamp->end) return;
    const bool sameDay = stamp->start.year == stamp->end->year && stamp->start.month == stamp->end->month &&
                         stamp->start.day == stamp->end->day;
    out += u"\u2013"sv;
    element(*stamp->end, !sameDay);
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

// A link target as a URL: the characters no URL may hold, which a link's
// path can (a space, quotes, angle brackets, braces, a backtick, controls),
// percent-encoded; every other character, a "%" too, stays as written.
std::u16string urlSafe(std::u16string_view target) {
    const auto unsafe = [](char16_t c) {
        return c <= 0x20 || c == 0x7F || c == u'"' || c == u'<' || c == u'>' || c == u'`' || c == u'{' ||
               c == u'}';
    };
    // Most of the work is avoided when nothing needs encoding: the target is returned as it is.
    if (std::none_of(target.begin(), target.end(), unsafe)) return std::u16string(target);
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char16_t c : target) {
        if (!unsafe(c)) {
            out += c;
            continue;
        }
        // Two hex digits are enough because every unit encoded here is at most 0x7F: a space
        // becomes "%20" and "{" becomes "%7B". As "%" is left alone, a target that already holds
        // "%20" is not encoded twice.
        out += u'%';
        out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
    }
    return out;
}

// Link targets that run code when followed.
bool activeScheme(std::u16string_view href) {
    // Case and surrounding space are ignored, so " JavaScript:" matches too; the scheme must open
    // the trimmed target.
    const auto lower = asciiLower(trimSpace(href));
    return lower.rfind(u"javascript:", 0) == 0 || lower.rfind(u"vbscript:", 0) == 0 || lower.rfind(u"data:", 0) == 0;
}
} // namespace

std::u16string HTMLRenderer::link(const SyntaxNode& node) {
    std::u16string out;
    link(node, out);
    return out;
}

// The kinds of link are tried in a fixed order: one without a path of its own, a code reference in
// parentheses, a path between slashes, then the general case, which works out href and text and
// ends as an anchor or an image. Each branch checks linkFree_ before it writes an anchor.
void HTMLRenderer::link(const SyntaxNode& node, std::u16string& out) {
    const auto pathValue = node.linkPath();
    // The description, read from the green node: it needs no position.
    const GreenNode* desc = nullptr;
    for (const auto c : node.green()->children())
        if (c.isNode() && c.kind == SyntaxKind::linkDescription) {
            desc = c.node;
            break;
        }
    // Call only when desc is set. The flag is restored to its earlier value and not to false, so a
    // description rendered inside another leaves the outer one marked.
    const auto describe = [&](std::u16string& into) {
        const bool was = inLinkDescription_;
        inLinkDescription_ = true;
        inlineHTML(*desc, into);
        inLinkDescription_ = was;
    };
    if (!pathValue) {
        const auto t = node.text();
        // Text with an angle bracket in front or a colon inside is taken as a URL, its brackets
        // stripped: "<news:x>" links to "news:x". Other text links to the slug of itself within
        // the page.
        if (t.starts_with(u"<") || t.find(u':') != std::u16string::npos) {
            const std::u16string target = (t.size() >= 2 && t.front() == u'<' && t.back() == u'>') ? t.substr(1, t.size() - 2) : t;
            if (linkFree_) return appendEscaped(out, target);
            if (confined && activeScheme(target)) return appendEscaped(out, target);
            return void(out += u"<a href=\"" + escape(urlSafe(target)) + u"\">" + escape(target) + u"</a>");
        }
        if (linkFree_) return appendEscaped(out, t);
        return void(out += u"<a href=\"#" + escape(slugOnly(t)) + u"\">" + escape(t) + u"</a>");
    }
    const std::u16string& path = *pathValue;
    // A path such as "(sc)" refers to a line of code labelled "sc". The resolved text can be had
    // only when documentTree is set; otherwise the label itself is shown.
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
        if (linkFree_) return appendEscaped(out, shown);
        return void(out += u"<a href=\"#coderef-" + escape(urlSafe(label)) + u"\" class=\"coderef\">" +
                           escape(shown) + u"</a>");
    }
    // Such a path gets no anchor element: its description is shown, or the path itself when there
    // is none.
    if (path.size() > 1 && path.front() == u'/' && path.back() == u'/') {
        if (!desc) return appendEscaped(out, path);
        return describe(out);
    }

    std::u16string href, text;
    // The order of these tests matters. Paths with "file:" or "id:" contain a colon, and a heading
    // after "*" may contain a dot, so the general test for ":", "/" or "." has to come after them
    // or it would take them as URLs.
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
    // Only file links and paths without a colon are rewritten to the exported page:
    // "file:a/notes.org" leads to "a/notes.html", while a web address ending in ".org" stays as it
    // is. The shown text keeps the original name.
    if (path.rfind(u"file:", 0) == 0 || (path.find(u':') == std::u16string::npos && path.find_first_of(u"/.") != std::u16string::npos)) {
        if (href.size() >= 4 && asciiLower(std::u16string_view(href).substr(href.size() - 4)) == u".org")
            href = href.substr(0, href.size() - 4) + u".html";
        // The mark ".org::" is six units long and the search follows it. "file:notes.org::*Plan"
        // leads to "notes.html" with the anchor of "Plan", and a search beginning with "#" is used
        // as the anchor itself. Any other search is dropped and the link opens the page at its
        // top.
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
    // Comes before the image case, so link-free text shows an image link as words too.
    if (linkFree_) {
        if (!desc) return appendEscaped(out, text);
        return inlineHTML(*desc, out);
    }
    // Tested after the rewriting, so the check sees the href that is written. The shown text or
    // description is kept.
    if (confined && activeScheme(href)) href = u"#";
    // The query is cut off before the extension is read: "plot.png?size=2" still counts as "png".
    const auto query = href.find(u'?');
    const auto beforeQuery = std::u16string_view(href).substr(0, query);
    const auto dot = beforeQuery.rfind(u'.');
    const auto extension = dot == std::u16string_view::npos ? beforeQuery : beforeQuery.substr(dot + 1);
    if (desc || !imageExtension(extension)) {
        out += u"<a href=\""sv;
        // Percent-encoding comes first and leaves "&" alone; escaping then turns it into "&amp;"
        // for the attribute.
        appendEscaped(out, urlSafe(href));
        out += u"\">"sv;
        if (desc) describe(out);
        else appendEscaped(out, text);
        out += u"</a>"sv;
        return;
    }
    // A plain link to an image shows the image.
    std::u16string attrs;
    if (const auto a = affiliated.find(u"ATTR_HTML"); a != affiliated.end())
        for (const auto& [name, value] : parseAttributes(a->second)) {
            // The src of the element comes from the link itself.
            if (name == u"src") continue;
            // A confined export drops event handlers such as "onclick", and inline styles,
            // whatever their case.
            if (confined && (asciiLower(name).rfind(u"on", 0) == 0 || asciiLower(name) == u"style")) continue;
            attrs += u" " + name + u"=\"" + escape(value) + u"\"";
        }
    // An image without an alt text of its own gets the last component of its href as one, placed
    // before the other attributes.
    if (attrs.find(u" alt=") == std::u16string::npos) attrs = u" alt=\"" + escape(lastComponent(href)) + u"\"" + attrs;
    return void(out += u"<img src=\"" + escape(urlSafe(href)) + u"\"" + attrs + u">");
}

} // namespace quivane
