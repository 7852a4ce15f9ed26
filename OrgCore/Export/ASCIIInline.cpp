/*
 * Turns the inline content of an Org document (emphasis, links, footnote references, timestamps,
 * entities, plain text) into plain text in one of three character sets. Syntax nodes become item
 * lists, and each object in a list goes through a dispatcher whose hooks call back into the
 * transcoder for nested content. Links and footnote references lean on tables of targets, names,
 * definitions and headings, which are built on first use and then kept. Writing also changes
 * shared state: footnote numbers are handed out in the order references are met, and links may be
 * noted for describeLinks to list later, so the order of calls shows in the output. Content with
 * no plain-text form here is refused by throwing Unsupported.
 */
#include <algorithm>
#include <limits>

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;
using ASCIIExport::Charset;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace {

// The first dash or period at or after `from`; npos when none. Text has a
// period every sentence or so and few dashes: eight units are looked at a
// step.
std::size_t findDashOrPeriod(std::u16string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    // Both comparisons are for equality of whole 16-bit units, so a unit that merely has the dash
    // or period value in one of its bytes doesn't match.
    const __m128i dash = _mm_set1_epi16(static_cast<short>(u'-'));
    const __m128i period = _mm_set1_epi16(static_cast<short>(u'.'));
    for (; i + 8 <= text.size(); i += 8) {
        // The load is the unaligned one because `from` can be any index, so the address need not
        // be a multiple of 16.
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, dash), _mm_cmpeq_epi16(units, period)));
        // The mask has one bit per byte and a matching unit sets two, so the lowest set bit is
        // halved to get a unit index: a dash in the fourth unit sets bits 6 and 7, and 6 / 2 gives
        // offset 3.
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
    }
#endif
    // The tail of fewer than eight units is read one by one, as is the whole text where SSE2 is
    // not available.
    for (; i < text.size(); ++i)
        if (text[i] == u'-' || text[i] == u'.') return i;
    return std::u16string_view::npos;
}

// `substr` clamps to the length of `s`, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

bool isZeroWidthScalar(char32_t c) {
    // No mark lies below the combining diacritics.
    if (c < 0x300) return false;
    // These are the zero-width spaces, joiners and direction marks, and the variation selectors.
    // The first group is not in the mark categories tested below, so it has to be named by range.
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return true;
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK;
}

// Looks at scalars, not units, so that a mark outside the basic plane, written as a surrogate
// pair, is classified by its real code point.
bool hasZeroWidth(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Units below the combining diacritics are whole characters of no mark.
        i = findUnitAtLeast(text, 0x300, i);
        if (i == std::u16string_view::npos) return false;
        std::size_t units = 1;
        if (isZeroWidthScalar(scalarAt(text, i, &units))) return true;
        // Steps over the whole scalar just read. Moving by one unit would land on the second half
        // of a pair and classify it alone.
        i += units;
    }
    return false;
}

bool contains(const std::vector<std::u16string_view>& list, std::u16string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

const std::vector<std::u16string_view>& externalTypes() {
    static const std::vector<std::u16string_view> types = {u"file+sys", u"file+emacs", u"shell", u"news",
                                                           u"mailto",   u"https",      u"http",  u"ftp",
                                                           u"shortdoc", u"help",       u"file",  u"elisp"};
    return types;
}

const std::vector<std::u16string_view>& unrenderedTypes() {
    static const std::vector<std::u16string_view> types = {u"attachment", u"bbdb", u"bibtex", u"docview",
                                                           u"doi",        u"eww",  u"gnus",   u"info",
                                                           u"irc",        u"mhe",  u"rmail",  u"w3m"};
    return types;
}

// Runs of blanks and line breaks become one space, and those at either end vanish: " a \n b "
// gives "a b". This lets two descriptions that differ only in how they are wrapped share one
// footprint in `link`.
std::u16string collapsedBlanks(std::u16string_view text) {
    std::u16string out;
    bool pending = false;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            // A blank is only remembered here and written before the next visible unit. With
            // nothing written yet it isn't remembered, which drops leading blanks, and a trailing
            // one is left pending and lost.
            pending = !out.empty();
            continue;
        }
        if (pending) out += u' ';
        pending = false;
        out += c;
    }
    return out;
}

} // namespace

// ---- Widths

std::int64_t ASCIIRenderer::width(std::u16string_view text) { return displayWidth(text); }

// True when the text holds something whose display width is not one column per character, so that
// counting characters would give a wrong column. Zero-width scalars are looked for first over the
// whole text, since inside a cluster they needn't change the width of that cluster.
bool ASCIIRenderer::wideOrCombining(std::u16string_view text) {
    if (hasZeroWidth(text)) return true;
    // Two ASCII or Latin-1 letters and signs always have a character boundary
    // between them (but CR LF, a control character either way), and each is
    // one narrow character or a control: only the stretches around other
    // units, from the unit before them, need the character walk.
    const auto ascii = [](char16_t c) { return c < 0x80 || (c >= 0xA0 && c <= 0xFF && c != 0xAD); };
    bool found = false;
    for (std::size_t i = 0; i < text.size() && !found;) {
        i = findUnitAtLeast(text, 0x80, i);
        if (i == std::u16string_view::npos) break;
        // Units from 0xA0 to 0xFF, except the soft hyphen, are found by the search from 0x80 but
        // are narrow, so they are stepped over without starting a stretch.
        if (ascii(text[i])) {
            ++i;
            continue;
        }
        // The unit before is taken along because a following unit may join its cluster. It is one
        // of the plain narrow units, as the scan only gets past those, so the stretch doesn't
        // begin inside a surrogate pair.
        const std::size_t from = i == 0 ? 0 : i - 1;
        // The stretch ends between two plain units, where a boundary is certain. In "ab漢cd" the
        // wide character is at 2, `from` is 1 and `to` stops at 4, so only "b漢c" is walked and the
        // scan resumes at "d".
        std::size_t to = i + 1;
        while (to < text.size() && !(ascii(text[to - 1]) && ascii(text[to]))) ++to;
        const auto stretch = text.substr(from, to - from);
        forEachGrapheme(stretch, [&](std::int64_t start, std::int64_t end) {
            const auto piece =
                stretch.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
            // The editor shows a control character as two cells ("^L"); in
            // text output it is one character like any other narrow one.
            const char16_t first = piece.front();
            const bool control = first < 0x20 || first == 0x7F;
            if (!control && displayWidthOf(piece) != 1) found = true;
            // Returning false stops the walk at the first character that isn't one column wide.
            return !found;
        });
        i = to;
    }
    return found;
}

// ---- Gathering and transcoding

std::vector<ASCIIRenderer::Inline> ASCIIRenderer::inlineItems(const SyntaxNode& node, bool trimmed) {
    return ElementWalk::inlineItems(node, trimmed, options.scripts,
                                    ElementWalk::AfterLineBreak::blanksDropped);
}

// The string form is for callers that need the result on its own, such as a link description that
// has to be tested for being blank before it is used.
std::u16string ASCIIRenderer::transcode(const std::vector<Inline>& items) {
    std::u16string out;
    transcodeInto(out, items);
    return out;
}

// Objects and plain text are appended to the same buffer in item order. Objects go to
// `objectInto`, which comes back here for the content of emphasis, so nesting in the document is
// recursion between the two.
void ASCIIRenderer::transcodeInto(std::u16string& out, const std::vector<Inline>& items) {
    ElementWalk::transcode(
        items,
        [&](const std::vector<Inline>& all, std::size_t i) {
            return ElementWalk::InlineWritten{objectInto(out, *all[i].node, all[i].children), 1};
        },
        [&](std::u16string_view text) { appendPlainTextAndLinks(out, text); });
}

// The plain-text writers of the object kinds, each appending to `out`;
// false where the object writes nothing here. Emphasis and descriptions are
// written straight into the text around them; the other objects are small
// and come back as strings first.
struct ASCIIRenderer::ObjectHooks : ElementWalk::AppendingObjectKinds<ASCIIRenderer::ObjectHooks, SyntaxNode> {
    ASCIIRenderer& r;
    // A reference to the caller's list: the hooks live only for the one dispatch in `objectInto`,
    // during which the list must stay alive.
    const std::vector<Inline>& items;
    ObjectHooks(ASCIIRenderer& renderer, std::u16string& output, const std::vector<Inline>& contents)
        : AppendingObjectKinds(output), r(renderer), items(contents) {}

    bool wrapped(char16_t mark) {
        out += mark;
        r.transcodeInto(out, items);
        out += mark;
        return true;
    }
    bool bold(const SyntaxNode&) { return wrapped(u'*'); }
    bool italic(const SyntaxNode&) { return wrapped(u'/'); }
    bool underline(const SyntaxNode&) { return wrapped(u'_'); }
    bool strikeThrough(const SyntaxNode&) { return wrapped(u'+'); }
    bool linkDescription(const SyntaxNode&) {
        r.transcodeInto(out, items);
        return true;
    }
    // The text between the markers is taken as it stands and does not pass through `plainText`, so
    // dashes and periods in code keep their form: "=a--b=" becomes "`a--b'". A node of fewer than
    // two units gives empty quotes.
    bool literal(const SyntaxNode& node) {
        const auto raw = node.text();
        return put(u"`" + (raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::u16string()) + u"'");
    }
    bool verbatim(const SyntaxNode& node) { return literal(node); }
    bool code(const SyntaxNode& node) { return literal(node); }
    bool link(const SyntaxNode& node) { return put(r.link(node, items)); }
    bool timestamp(const SyntaxNode& node) {
        const auto raw = node.text();
        // The timestamp filter applies only while `isolatedTimestamps` is set; otherwise
        // timestamps are written whatever the option says.
        if (r.isolatedTimestamps && !ASCIIText::keepsTimestamp(raw, r.options.timestamps)) return false;
        return put(r.plainText(ASCIIText::timestamp(raw)));
    }
    bool footnoteReference(const SyntaxNode& node) { return put(r.footnoteReference(node)); }
    bool statisticsCookie(const SyntaxNode& node) { return put(node.text()); }
    bool target(const SyntaxNode&) { return false; }
    bool macro(const SyntaxNode& node) {
        // A macro's text is run through `inlineString` again, as it may itself hold markup. A
        // macro without a text writes nothing.
        if (const auto text = ElementWalk::macroText(node, *r.exportSource)) return put(r.inlineString(*text));
        return false;
    }
    // With `tex` off the short circuit gives false and the fragment is left out of the text.
    bool latexFragment(const SyntaxNode& node) { return r.options.tex && put(node.text()); }
    // A forced break is written as the `hardNewline` unit instead of a line feed, because
    // `ASCIIText::fillInto` cuts the text at that unit and fills each part separately. A line feed
    // would be treated as a blank and filled away.
    bool lineBreak(const SyntaxNode&) { return put(std::u16string(hardNewline)); }
    // Braces are kept only where the source has them: "^{10}" stays "^{10}" and "^2" stays "^2".
    // The content is transcoded, so an entity or emphasis inside a script is still converted.
    bool script(const SyntaxNode& node, char16_t mark) {
        const auto raw = node.text();
        const bool braced = raw.size() > 1 && raw[1] == u'{';
        return put(braced ? std::u16string(1, mark) + u"{" + r.transcode(items) + u"}"
                          : std::u16string(1, mark) + r.transcode(items));
    }
    bool superscript(const SyntaxNode& node) { return script(node, u'^'); }
    bool subscript(const SyntaxNode& node) { return script(node, u'_'); }
    bool entity(const SyntaxNode& node) {
        const auto raw = node.text();
        const auto forms = OrgEntities::textFor(ElementWalk::entityName(raw));
        // An entity without an entry stops the export instead of leaving its source form in the
        // text.
        if (!forms) throw Unsupported(u"Unknown entity " + raw);
        return put(r.charset == Charset::ascii ? forms->ascii : r.charset == Charset::latin1 ? forms->latin1 : forms->utf8);
    }
    bool exportSnippet(const SyntaxNode& node) { return put(ElementWalk::snippetFor(*node.green(), u"ascii")); }
    // Plain text refuses any other object.
    [[noreturn]] bool other(const SyntaxNode& node) {
        const auto name = rawValue(node.kind());
        throw Unsupported(std::u16string(name.begin(), name.end()));
    }
};

// The result tells whether the object wrote anything, which the transcoder needs to know in order
// to treat the text around an object that vanished.
bool ASCIIRenderer::objectInto(std::u16string& out, const SyntaxNode& node, const std::vector<Inline>& items) {
    ObjectHooks hooks(*this, out, items);
    return ElementWalk::dispatchObject(node, hooks);
}

std::u16string ASCIIRenderer::plainText(std::u16string_view text) const {
    std::u16string out;
    appendPlainText(out, text);
    return out;
}

// Appends to `out` and rewrites only what it appended. A dash that ends earlier output doesn't
// join one that starts this piece, since neither the search nor the rewriting looks before `from`.
void ASCIIRenderer::appendPlainText(std::u16string& out, std::u16string_view text) const {
    if (!options.specialStrings) {
        out += text;
        return;
    }
    // Soft hyphens ("\-") go first, so that the dashes on either side of
    // one meet; then each run of dashes or periods is read left to right in
    // threes ("---" an em dash, "..." an ellipsis) and a final pair of
    // dashes makes an en dash.
    const std::size_t from = out.size();
    // Pieces are short and most hold no backslash: one look for it is all.
    const auto softHyphen = [&](std::size_t i) {
        // A backslash that isn't followed by a dash is ordinary text, so the search goes on behind
        // it. One at the very end of the text has no next unit and is left alone too.
        for (; (i = findUnit(text, u'\\', i)) != std::u16string_view::npos; ++i)
            if (i + 1 < text.size() && text[i + 1] == u'-') return i;
        return std::u16string_view::npos;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto at = softHyphen(i);
        if (at == std::u16string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, at - i);
        i = at + 2;
    }
    // Soft hyphens are gone by now in each charset, but dashes and ellipses exist only in the
    // UTF-8 form. For ASCII and Latin-1 the runs stay as typed.
    if (charset != Charset::utf8) return;
    // Only a run of two dashes or more, or of three periods or more, is
    // rewritten; the text before the first one stays where it is.
    const auto rewrittenRunAt = [&](std::size_t i) {
        const char16_t c = out[i];
        return i + 1 < out.size() && out[i + 1] == c &&
               (c == u'-' || (i + 2 < out.size() && out[i + 2] == c));
    };
    std::size_t read = from;
    for (;; ++read) {
        read = findDashOrPeriod(out, read);
        if (read == std::u16string::npos) return;
        if (rewrittenRunAt(read)) break;
    }
    // From here the buffer is rewritten in place. A run is replaced by at most as many units as it
    // had, so `write` doesn't pass `read` and nothing unread is overwritten.
    std::size_t write = read;
    while (read < out.size()) {
        const char16_t c = out[read];
        if (c != u'-' && c != u'.') {
            out[write++] = c;
            ++read;
            continue;
        }
        std::size_t run = 0;
        while (read + run < out.size() && out[read + run] == c) ++run;
        read += run;
        // Five dashes give one em dash with two left over, which become an en dash. Four give an
        // em dash and a plain dash, and four periods give an ellipsis and a period.
        for (; run >= 3; run -= 3) out[write++] = c == u'-' ? u'\u2014' : u'\u2026';
        if (c == u'-' && run == 2) {
            out[write++] = u'\u2013';
        } else {
            for (; run > 0; --run) out[write++] = c;
        }
    }
    // Cuts off the stale units left behind the write position after the text has shrunk.
    out.resize(write);
}

std::u16string ASCIIRenderer::plainTextAndLinks(std::u16string_view text) const {
    std::u16string out;
    appendPlainTextAndLinks(out, text);
    return out;
}

// Puts bare addresses in angle brackets and sends only the text between them through
// `appendPlainText`. The address itself is copied untouched, as turning its "--" into an en dash
// would break it.
void ASCIIRenderer::appendPlainTextAndLinks(std::u16string& out, std::u16string_view text) const {
    static const std::vector<std::u16string_view> accepted = {u"http", u"https", u"mailto", u"file"};
    std::int64_t previous = 0;
    for (const auto& m : LaTeXExport::plainLinks(text)) {
        const std::u16string type(m.group(text, 1));
        // The type is compared in lower case, so "HTTPS" is accepted as well. A link of another
        // type is refused instead of being passed through as text.
        if (!contains(accepted, toLowerFull(type))) throw Unsupported(u"Plain links of type " + type);
        appendPlainText(out, text.substr(static_cast<std::size_t>(previous), static_cast<std::size_t>(m.start() - previous)));
        out += u"<";
        out += m.group(text, 0);
        out += u">";
        previous = m.end();
    }
    appendPlainText(out, text.substr(static_cast<std::size_t>(previous)));
}

// Parses the string as a small document of its own and writes the first paragraph found in it.
// Text that yields no paragraph, for instance an empty string, is written as plain text, with no
// objects read from it.
std::u16string ASCIIRenderer::inlineObjects(std::u16string_view text) {
    const auto small = OrgParser::parse(text, settings);
    for (const auto& n : small.root().descendants())
        if (n.kind() == SyntaxKind::paragraph) return transcode(inlineItems(n, false));
    return plainText(text);
}

// ---- Footnotes

std::u16string ASCIIRenderer::footnoteReference(const SyntaxNode& node) {
    // The first group is the label, which may be empty, and the second the inline definition,
    // which may span lines thanks to `dotAll`. "[fn:a]" has only a label, "[fn::text]" only a text
    // and "[fn:a:text]" both.
    static const Regex reference(u"^\\[fn:([^:\\]]*)(?::(.*))?\\]$", Regex::dotAll);
    const auto raw = node.text();
    const auto m = reference.matchAt(raw, 0);
    if (!m || m->end() != std::int64_t(raw.size())) throw Unsupported(u"Footnote " + raw);
    if (inFootnote) throw Unsupported(u"Footnotes inside footnotes");
    const std::u16string label(m->group(raw, 1));
    // A label met before gets its old number back and adds nothing to the order. Anonymous notes
    // have no label to find, so each one gets a number of its own.
    if (!label.empty())
        if (const auto it = footnoteNumbers.find(label); it != footnoteNumbers.end())
            return u"[" + decimal(it->second) + u"]";
    std::optional<std::u16string> inlineText;
    if (m->matched(2)) inlineText = std::u16string(m->group(raw, 2));
    // Checked before anything is recorded, so a refused reference doesn't use up a number.
    // `definition` also gives none for a definition in a section left out of the export, and the
    // reference is then refused as well.
    if (!inlineText && (label.empty() || !definition(label)))
        throw Unsupported(u"Definition not found for footnote " + label);
    footnoteOrder.emplace_back(label.empty() ? std::nullopt : std::optional(label), inlineText);
    // The number is the position in `footnoteOrder` counted from 1, so entries there must not be
    // reordered or removed once a reference has been written.
    const auto number = std::int64_t(footnoteOrder.size());
    if (!label.empty()) footnoteNumbers[label] = number;
    return u"[" + decimal(number) + u"]";
}

// ---- Links

std::u16string ASCIIRenderer::link(const SyntaxNode& node, const std::vector<Inline>& items) {
    const auto descriptionNode = node.firstChild(SyntaxKind::linkDescription);
    if (descriptionNode)
        for (const auto& n : descriptionNode->descendants())
            if (n.kind() == SyntaxKind::link) throw Unsupported(u"Links in link descriptions");
    const auto linkPath = node.linkPath();
    std::u16string path = linkPath ? *linkPath : node.text();
    // Without a parsed link path the node's own text is used, and an address in angle brackets
    // loses them here since they are added again on output.
    if (!linkPath && path.size() >= 2 && path.front() == u'<' && path.back() == u'>') path = path.substr(1, path.size() - 2);
    std::optional<std::u16string> description;
    if (descriptionNode) {
        auto d = transcode(items);
        // A description made of blanks alone counts as none, so the reader sees the address
        // instead of empty brackets.
        if (std::any_of(d.begin(), d.end(), [](char16_t c) { return !isSpace(c); })) description = std::move(d);
    }
    // The scheme: an ASCII letter, then letters, digits, "+", "." or "-",
    // up to a colon.
    std::optional<std::u16string> type;
    {
        const auto schemeUnit = [](char16_t c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
                   c == u'.' || c == u'-';
        };
        std::size_t end = 0;
        if (!path.empty() && ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z')))
            for (end = 1; end < path.size() && schemeUnit(path[end]);) ++end;
        if (end > 0 && end < path.size() && path[end] == u':') type = path.substr(0, end);
    }
    if (type && contains(unrenderedTypes(), *type)) throw Unsupported(u"Links of type " + *type);
    // Identifies the link for `describeLinks`, which lists equal ones once. The null unit keeps
    // path and description apart, so that "a" with "bc" and "ab" with "c" give different
    // footprints.
    const std::u16string footprint =
        path + u'\0' + (descriptionNode ? collapsedBlanks(descriptionNode->text()) : std::u16string());
    std::optional<std::u16string> outside;
    if (type) {
        // A scheme is ASCII, whose lower case is its own.
        std::u16string lower = *type;
        for (auto& c : lower)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (contains(externalTypes(), lower) || contains(unrenderedTypes(), lower) || lower == u"id") outside = lower;
    }

    if (path.size() >= 2 && path.front() == u'(' && path.back() == u')') {
        const std::u16string ref = path.substr(1, path.size() - 2);
        // A code reference is looked up in the exported blocks only. A label that can't be found
        // there stops the export.
        if (auto t = ElementWalk::coderefText(ref, description, exportedBlocks())) return std::move(*t);
        throw Unsupported(u"Unable to resolve code reference: " + ExportText::shownInMessage(ref));
    }
    // "#name" and "id:..." point at headings in this document, so they are kept out of the branch
    // for outside addresses even though "id" is counted among the outside types above.
    const bool byIdentifier = startsWith(path, u"#") || (type && *type == u"id");
    if (!byIdentifier && (outside || startsWith(path, u"/") || startsWith(path, u"./") || startsWith(path, u"../") ||
                          startsWith(path, u"~"))) {
        // The link is noted even without a description, though then with no note text, since its
        // full address already stands in the running text.
        if (noting)
            noted.push_back({footprint, description ? std::optional(u"[" + *description + u"] <" + path + u">")
                                                    : std::nullopt});
        if (!description) return u"<" + path + u">";
        // With links collected in notes only "[description]" stays in the text and the address
        // goes to the note. Otherwise the address follows at once as "[description] (<path>)".
        return linksToNotes ? u"[" + *description + u"]" : u"[" + *description + u"] (<" + path + u">)";
    }

    std::u16string kind = u"fuzzy", search = path;
    if (startsWith(path, u"#")) {
        kind = u"custom-id";
        search = path.substr(1);
    } else if (type && *type == u"id") {
        kind = u"id";
        search = path.substr(3);
    }
    // A leading "*" asks for a heading outright, so such a path skips the search for targets and
    // names. Without it a target or named element of that name would take precedence, and as these
    // can't be written the link is refused.
    if (kind == u"fuzzy" && !startsWith(search, u"*") && (target(search) || namedElement(search)))
        throw Unsupported(u"Links to targets and named elements");
    const auto heading = resolveHeading(kind, search);
    if (!heading) {
        const std::u16string prefix = kind == u"custom-id" ? u"#" : kind == u"id" ? u"id:" : u"";
        throw Unsupported(u"Unable to resolve link: \"" + ExportText::shownInMessage(prefix + search) +
                          u"\"");
    }
    const auto ref = describeHeading(*heading);
    // Without a description the heading's number or title is the whole text of the link.
    if (!description) {
        if (noting) noted.push_back({footprint, std::nullopt});
        return ref;
    }
    std::u16string label = translate(u"See section %s");
    // The width check concerns only the form where the label is written into the running text; a
    // label that goes into a note is checked by `describeLinks` when the note is filled.
    if (!linksToNotes && wideOrCombining(label)) throw Unsupported(u"Wide or combining characters");
    if (label.find(u"%d") != std::u16string::npos) throw Unsupported(u"Format specifier doesn't match argument type");
    // The heading's description takes the place of "%s". The test for "%d" has to come before
    // this, or a title that contains "%d" would be mistaken for part of the translated pattern.
    replaceAll(label, u"%s", ref);
    if (noting)
        noted.push_back({footprint, linksToNotes ? std::optional(u"[" + *description + u"] " + label) : std::nullopt});
    return linksToNotes ? u"[" + *description + u"]" : u"[" + *description + u"] (" + label + u")";
}

// Writes the notes gathered since index `from`, each filled to `lineWidth` and followed by an
// empty line, and then drops them from the list. A caller that remembers the length of `noted`
// before writing some text gets just the links of that text, while earlier entries stay for their
// own call.
std::u16string ASCIIRenderer::describeLinks(std::size_t from, std::int64_t lineWidth) {
    if (!linksToNotes) return u"";
    std::u16string out;
    std::unordered_set<std::u16string> seen;
    for (std::size_t i = from; i < noted.size(); ++i) {
        const auto& entry = noted[i];
        // The footprint is entered into `seen` even when the entry has no note, so the order of
        // the two tests matters: later links with the same footprint are skipped as well.
        if (!seen.insert(entry.footprint).second || !entry.note) continue;
        const auto filled = ASCIIText::fill(*entry.note, lineWidth);
        bool refused = hasZeroWidth(*entry.note);
        for (const auto line : splitLines(filled)) {
            const auto w = width(line);
            // A line may pass the limit if it holds one long word, such as an address. It is
            // refused only if it is also wider than its count of characters, which shows that wide
            // characters are involved.
            if (w > lineWidth && w > graphemeCount(line)) refused = true;
        }
        if (refused) throw Unsupported(u"Wide or combining characters");
        out += filled + u"\n\n";
    }
    if (noted.size() > from) noted.resize(from);
    return out;
}

// ---- Look-ups

bool ASCIIRenderer::excluded(const SyntaxNode& node) const {
    for (std::optional<SyntaxNode> current = node; current; current = current->parent()) {
        if (current->kind() != SyntaxKind::section) continue;
        if (const auto heading = current->firstChild(SyntaxKind::heading))
            if (HTMLRenderer::sectionExport(*heading, options, selected) != HTMLRenderer::SectionExport::full)
                return true;
    }
    return false;
}

// The tables are gathered on first use and then reused, so they reflect the tree as it was at that
// moment.
const ASCIIRenderer::Lookups& ASCIIRenderer::lookups() const {
    if (!lookups_) lookups_ = gatherLookups(nullptr, nullptr);
    return *lookups_;
}

// One walk over the tree fills the tables and, where the pointers aren't null, also lists the
// blocks and footnote definitions in document order for the caller.
ASCIIRenderer::Lookups ASCIIRenderer::gatherLookups(std::vector<SyntaxNode>* blocks,
                                                    std::vector<SyntaxNode>* definitions) const {
    static const Regex nameLine(u"^[ \\t]*#\\+(?i:name):[ \\t]*(.*?)[ \\t]*\\n?$");
    static const Regex head(u"^\\[fn:([^\\]]+)\\][ \\t]*");
    auto split = [](std::u16string_view s) {
        std::vector<std::u16string> out;
        for (const auto w : ExportText::words(s)) out.emplace_back(w);
        return out;
    };
    Lookups l;
    const auto addTarget = [&](std::u16string_view raw) {
        // "<<" and ">>" take four units, so anything shorter can't be cut. The rest is kept as a
        // list of words, which makes the comparison in `target` independent of the spacing between
        // them.
        if (raw.size() >= 4) l.targets.push_back(LaTeXRenderer::words(raw.substr(2, raw.size() - 4)));
    };
    // A target is written "<<...>>": only an element holding some "<<" is
    // read for them.
    std::vector<std::int64_t> openers;
    for (std::size_t at = findPair(source, u'<', u'<', 0); at != std::u16string::npos;
         at = findPair(source, u'<', u'<', at + 1))
        openers.push_back(std::int64_t(at));
    const auto mayHoldTargets = [&](std::int64_t from, std::int64_t to) {
        // The openers were found from left to right and are therefore sorted. The first one at or
        // after `from` decides: with openers at 10 and 50 the range 20 to 40 finds 50 and is
        // skipped.
        const auto it = std::lower_bound(openers.begin(), openers.end(), from);
        return it != openers.end() && *it < to;
    };
    // The elements that may hold blocks are entered in document order over
    // their green nodes; the rest is read from its green node for targets
    // and names. Only blocks and footnote definitions are wanted as views,
    // so a view is made for them and for their ancestors alone, when one
    // is first met.
    struct Frame {
        const GreenNode* green;
        std::int64_t offset;
        // An index and not a pointer, because `frames` grows during the walk and may move its
        // elements.
        std::size_t parent;
        std::optional<SyntaxNode> view;
        // The views of the children entered, made when one of them is first
        // wanted.
        std::optional<std::vector<SyntaxNode>> entered;
    };
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    // This filter must accept the same kinds the walk enters below. If it left one out, `viewOf`
    // would search the children for a node that isn't among them.
    const auto viewed = [](SyntaxKind k) { return mayHoldBlocks(k); };
    std::vector<Frame> frames;
    // The root has its view from the start, which is where the climb in `viewOf` comes to an end.
    frames.push_back({tree.green().get(), 0, none, tree.root()});
    std::vector<std::size_t> chain;
    // Collects the frames without a view up to the nearest ancestor that has one, then makes the
    // views from the top down, as each is taken from its parent's children. The returned reference
    // points into `frames` and holds only until the next frame is added.
    const auto viewOf = [&](std::size_t at) -> const SyntaxNode& {
        chain.clear();
        for (std::size_t i = at; !frames[i].view; i = frames[i].parent)
            chain.push_back(i);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Frame& f = frames[*it];
            Frame& up = frames[f.parent];
            if (!up.entered) up.entered = up.view->children(viewed);
            // The entered children in document order: the first at or after
            // the offset, and past those of no length there.
            auto kid = std::lower_bound(up.entered->begin(), up.entered->end(), f.offset,
                                        [](const SyntaxNode& n, std::int64_t o) { return n.offset() < o; });
            // Several children can share an offset when some have no length, so the green node
            // decides which of them is meant.
            while (kid->green().get() != f.green)
                ++kid;
            f.view = *kid;
        }
        return *frames[at].view;
    };
    std::vector<std::size_t> stack{0};
    std::vector<std::size_t> entered;
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        const GreenNode& node = *frames[at].green;
        if (node.kind() == SyntaxKind::footnoteDefinition) {
            const auto raw = node.text();
            const auto m = head.matchAt(raw, 0);
            // A definition whose head doesn't match can't be looked up by label but is still
            // listed for a caller that asked for definitions.
            if (m || definitions) {
                const SyntaxNode& view = viewOf(at);
                if (m) l.definitions.emplace(std::u16string(m->group(raw, 1)), view);
                if (definitions) definitions->push_back(view);
            }
        } else if (node.kind() == SyntaxKind::block && blocks) {
            blocks->push_back(viewOf(at));
        }
        entered.clear();
        // Green nodes know their length but not their position, so offsets are added up from the
        // node's own start. Tokens must be counted too, which is why the sum is taken before they
        // are skipped.
        std::int64_t childStart = frames[at].offset;
        for (const auto child : node.children()) {
            const std::int64_t start = childStart;
            childStart += child.length;
            if (!child.isNode()) continue;
            if (mayHoldBlocks(child.kind)) {
                entered.push_back(frames.size());
                frames.push_back({child.node, start, at, std::nullopt});
                continue;
            }
            // Only children that aren't entered are searched here. Those that are entered get
            // their turn when they come off the stack, so a target isn't gathered twice.
            if (mayHoldTargets(start, start + child.length))
                LaTeXExport::forEachGreenNode(*child.node, [&](const GreenNode& green) {
                    if (green.kind() == SyntaxKind::target) addTarget(green.text());
                });
            if (child.kind == SyntaxKind::affiliatedKeyword) {
                const auto raw = child.node->text();
                if (const auto m = nameLine.matchAt(raw, 0); m && m->end() == std::int64_t(raw.size()))
                    l.names.push_back(split(m->group(raw, 1)));
            }
        }
        // Pushed in reverse so that the first child comes off the stack first, which keeps the
        // walk, and with it the caller's lists, in document order.
        stack.insert(stack.end(), entered.rbegin(), entered.rend());
    }
    return l;
}

// Maps the start offset of a heading to its node, the key by which the model's headings are
// matched to the tree.
const std::unordered_map<std::int64_t, SyntaxNode>& ASCIIRenderer::headingNodes() const {
    if (headingNodes_) return *headingNodes_;
    // The headings are children of the elements the look-ups walk.
    std::unordered_map<std::int64_t, SyntaxNode> out;
    const auto viewed = [](SyntaxKind k) { return mayHoldBlocks(k) || k == SyntaxKind::heading; };
    std::vector<SyntaxNode> stack{tree.root()};
    while (!stack.empty()) {
        // The node is moved out before the pop, as the pushes below may reallocate the stack.
        SyntaxNode node = std::move(stack.back());
        stack.pop_back();
        for (auto& child : node.children(viewed)) {
            if (child.kind() == SyntaxKind::heading) out.emplace(child.range().start, child);
            else stack.push_back(std::move(child));
        }
    }
    headingNodes_ = std::move(out);
    return *headingNodes_;
}

// Only headings found in `exported` get keys, so a link to a heading that is left out of the
// export can't be resolved and is refused in `link`.
const ASCIIRenderer::HeadingKeys& ASCIIRenderer::headingKeys() const {
    if (headingKeys_) return *headingKeys_;
    const auto& headings = headingNodes();
    HeadingKeys l;
    std::unordered_set<std::int64_t> starts;
    for (const auto& [start, lvl] : exported) starts.insert(start);
    for (std::size_t i = 0; i < model().headings.size(); ++i) {
        const auto& h = model().headings[i];
        if (!starts.count(h.headingRange.start)) continue;
        const auto node = headings.find(h.headingRange.start);
        // A heading without a node or without a title is still added, with an empty title, since
        // it may be reached by its properties.
        const auto title = node == headings.end() ? std::nullopt : node->second.firstChild(SyntaxKind::title);
        l.add(i, title ? title->text() : u"", h.properties());
    }
    headingKeys_ = std::move(l);
    return *headingKeys_;
}

// Names are compared as lists of words, so spacing doesn't count. The wanted name matches as typed
// or in upper case: "my table" finds an element named "my table" or "MY TABLE", but not "My
// Table".
bool ASCIIRenderer::namedElement(std::u16string_view name) const {
    std::vector<std::u16string> wanted;
    for (const auto w : ExportText::words(name)) wanted.emplace_back(w);
    std::vector<std::u16string> upper;
    for (const auto& w : wanted) upper.push_back(toUpperFull(w));
    const auto& names = lookups().names;
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return n == wanted || n == upper; });
}

// Gives the definition's text without its "[fn:label]" head, together with the width left for it
// where it stands in the document.
std::optional<std::pair<std::u16string, std::int64_t>> ASCIIRenderer::definition(std::u16string_view label) const {
    static const Regex head(u"^\\[fn:([^\\]]+)\\][ \\t]*");
    const auto& definitions = lookups().definitions;
    const auto it = definitions.find(std::u16string(label));
    if (it == definitions.end()) return std::nullopt;
    const auto& node = it->second;
    std::int64_t w = textWidth;
    for (auto up = node.parent(); up; up = up->parent()) {
        if (up->kind() != SyntaxKind::section) continue;
        const auto heading = up->firstChild(SyntaxKind::heading);
        if (!heading) continue;
        const std::int64_t lvl = level(*heading), limit = headlineLevels();
        // The nearest section with a heading takes 2 columns, or 2 for each level beyond the
        // limit. With a limit of 3, a definition under level 5 loses 4 columns and one under level
        // 2 loses 2. Sections further out aren't counted.
        w -= lvl > limit ? 2 * (lvl - limit) : 2;
        break;
    }
    if (excluded(node)) return std::nullopt;
    const auto raw = node.text();
    const auto m = head.matchAt(raw, 0);
    return std::pair(raw.substr(static_cast<std::size_t>(m ? m->end() : 0)), w);
}

// Picks the table by the kind of link. Identifiers must match exactly, while titles are compared
// word by word: both "*My  Plan" and "My Plan" give the key "My", line feed, "Plan".
std::optional<HeadingInfo> ASCIIRenderer::resolveHeading(std::u16string_view type, std::u16string_view path) const {
    const auto& l = headingKeys();
    const std::unordered_map<std::u16string, std::size_t>* table = &l.byTitle;
    std::u16string key(path);
    if (type == u"custom-id") {
        table = &l.byCustomID;
    } else if (type == u"id") {
        table = &l.byID;
    } else {
        // Words never hold a line feed, so it can join them.
        key = join(LaTeXRenderer::words(startsWith(path, u"*") ? path.substr(1) : path), u"\n");
    }
    const auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    return model().headings[it->second];
}

// A numbered heading is named by its number, the parts joined by periods as in "2.1", and any
// other by its transcoded title.
std::u16string ASCIIRenderer::describeHeading(const HeadingInfo& heading) {
    if (const auto it = numbers.find(heading.headingRange.start); it != numbers.end()) {
        std::vector<std::u16string> parts;
        for (const auto n : it->second) parts.push_back(decimal(n));
        return join(parts, u".");
    }
    const auto node = headingAt(heading.headingRange.start);
    if (!node) return u"";
    const auto title = node->firstChild(SyntaxKind::title);
    if (!title) return u"";
    // Links inside the title are not noted while it serves as the text of a reference; otherwise
    // each reference to the heading would add the title's links to the notes of the text around
    // it.
    ScopedValue<bool> quiet(noting, false);
    return transcode(inlineItems(*title, false));
}

bool ASCIIRenderer::target(std::u16string_view text) const {
    const auto wanted = LaTeXRenderer::words(text);
    const auto& targets = lookups().targets;
    return std::find(targets.begin(), targets.end(), wanted) != targets.end();
}

} // namespace quivane
