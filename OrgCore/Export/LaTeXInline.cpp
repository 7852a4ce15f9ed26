/*
 * Writes the inline content of an Org document as LaTeX. A list of items, each a text or an
 * object, enters through transcode; texts go to the plain text and link writers, objects to a hook
 * chosen by their kind, and a hook with contents sends its children round again. Most writers
 * append to one shared output string, so nested markup lands between the braces its parent has
 * opened. The flags inDescription, inTitle and inVerse change what is written further down and are
 * set back by whoever changes them here. Separate helpers remove common indentation from items or
 * code before they are written. Input that has no LaTeX form here ends in an Unsupported
 * exception.
 */
#include <algorithm>
#include <array>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

using namespace ExportText;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace {

// The units plain text escapes; none is a letter, a digit or white space.
constexpr std::array<bool, 128> escapedUnits = [] {
    // A lookup by unit value, filled at compile time. The same ten units are spelled out in the
    // vector constants of nextEscaped and in the cases of appendPlainText, so a unit added here
    // has to be added there too.
    std::array<bool, 128> t{};
    for (const char c : {'%', '$', '#', '&', '{', '}', '_', '~', '^', '\\'}) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// The first unit from `from` on that escaping changes, or the end: eight
// units at a time where the processor can, since most runs of text hold none.
std::size_t nextEscaped(std::u16string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    // One constant for each unit of escapedUnits. If the two sets differed, a unit would be found
    // or missed depending on whether it fell into a block of eight or into the tail.
    const __m128i percent = _mm_set1_epi16('%'), dollar = _mm_set1_epi16('$'), hash = _mm_set1_epi16('#'),
                  amp = _mm_set1_epi16('&'), open = _mm_set1_epi16('{'), close = _mm_set1_epi16('}'),
                  under = _mm_set1_epi16('_'), tilde = _mm_set1_epi16('~'), caret = _mm_set1_epi16('^'),
                  back = _mm_set1_epi16('\\');
    // The bound keeps each load of eight units inside the text; up to seven units are left for the
    // plain loop below.
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(u, percent), _mm_cmpeq_epi16(u, dollar));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(u, hash), _mm_cmpeq_epi16(u, amp)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(u, open), _mm_cmpeq_epi16(u, close)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(u, under), _mm_cmpeq_epi16(u, tilde)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(u, caret), _mm_cmpeq_epi16(u, back)));
        // The mask has one bit per byte, so a matching unit sets two neighbouring bits. A hit in
        // unit 3 sets bits 6 and 7; the lowest set bit is 6, and half of it is 3.
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0)
            return i + static_cast<unsigned>(__builtin_ctz(mask)) / 2;
    }
#endif
    // The test against 128 comes first because the table has no entry for higher units.
    for (; i < text.size(); ++i)
        if (text[i] < 128 && escapedUnits[text[i]]) return i;
    return text.size();
}

// Whether escaped text holds "TeX", "..." or "[", which the passes after
// escaping rewrite: only those units are looked at closer.
void findRewritten(std::u16string_view escaped, bool& logos, bool& dots, bool& brackets) {
    // substr clips at the end of the text, so "Te" as the last two units just compares unequal.
    // "LaTeX" needs no test of its own, since its "TeX" is found at the T.
    const auto look = [&](std::size_t k) {
        const char16_t c = escaped[k];
        if (c == u'[') brackets = true;
        else if (c == u'T') logos = logos || escaped.substr(k, 3) == u"TeX";
        else if (c == u'.') dots = dots || escaped.substr(k, 3) == u"...";
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i bracket = _mm_set1_epi16('['), tee = _mm_set1_epi16('T'), dot = _mm_set1_epi16('.');
    for (; k + 8 <= escaped.size(); k += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(escaped.data() + k));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(u, bracket),
                                         _mm_or_si128(_mm_cmpeq_epi16(u, tee), _mm_cmpeq_epi16(u, dot)));
        // Takes the hits one by one, two mask bits for each. Hits in units 1 and 4 set bits 2, 3,
        // 8 and 9: the first turn looks at k + 1 and clears bit 3, the loop step clears bit 2, and
        // bit 8 is next.
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            mask &= ~(1u << (bit + 1)); // the unit's second byte
            look(k + bit / 2);
        }
    }
#endif
    for (; k < escaped.size(); ++k) look(k);
}


bool isSpaceTab(char16_t c) { return c == u' ' || c == u'\t'; }

// The leading run of spaces and tabs as that many spaces.
std::u16string blanksAsSpaces(std::u16string_view s) {
    // A tab counts as one space here, whereas width counts it as eight.
    std::size_t i = 0;
    while (i < s.size() && isSpaceTab(s[i])) ++i;
    return std::u16string(i, u' ') + std::u16string(s.substr(i));
}

bool isWordScalar(char32_t c) { return isLetterScalar(c) || isNumberScalar(c); }

// The extension in lower case and without its dot. The dot is looked for after the last slash
// only, so "a.d/Pic.PNG" gives "png" and "a.d/pic" gives an empty string.
std::u16string extensionOf(std::u16string_view path) {
    const auto slash = path.find_last_of(u'/');
    const auto last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.find_last_of(u'.');
    if (dot == std::u16string_view::npos) return u"";
    return toLowerFull(last.substr(dot + 1));
}

// Indexed by the result of weekday, so Sunday has to stay first.
const char16_t* const dayNames[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};

// Sunday = 0 for a proleptic Gregorian date; nothing for a date the
// calendar cannot form.
std::optional<int> weekday(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The month is checked before it is used as an index into monthDays. The bounds on the year
    // keep the arithmetic below far from overflow.
    if (m < 1 || m > 12 || d < 1 || y < -1000000 || y > 1000000) return std::nullopt;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > monthDays[m - 1] + ((m == 2 && leap) ? 1 : 0)) return std::nullopt;
    // Days from civil (Howard Hinnant's algorithm), 1970-01-01 a Thursday.
    y -= m <= 2;
    // Division in C++ rounds towards zero, so a negative year is moved down by 399 first to round
    // towards the earlier era: year -1 gives era -1 and year 399 of that era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days are counted from 1 March, which puts a leap day at the very end of the counted year,
    // where it shifts no other date.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;
    // The remainder can be as low as -6, and adding 11 makes it positive and sets the origin. Day
    // 0 gives 11 % 7 = 4, a Thursday; day -5 gives 6, a Saturday.
    return static_cast<int>(((days % 7) + 11) % 7);
}

// The sign does not count towards the width, so -5 at width 4 becomes "-0005". A number longer
// than the width is not cut.
std::u16string pad(std::int64_t v, int width) {
    std::u16string digits = decimal(v < 0 ? -v : v);
    while (std::int64_t(digits.size()) < width) digits.insert(digits.begin(), u'0');
    return (v < 0 ? u"-" : u"") + digits;
}

} // namespace

// ---- Building items

std::vector<LaTeXRenderer::Inline> LaTeXRenderer::inlineItems(const SyntaxNode& node, bool trimmed) {
    return ElementWalk::inlineItems(node, trimmed, options.scripts, ElementWalk::AfterLineBreak::asWritten);
}

// Joins neighbouring texts and drops empty ones, so that in the result no two texts touch and no
// text is empty. The texts "a" and "b", an object and an empty text become "ab" and the object.
std::vector<LaTeXRenderer::Inline> LaTeXRenderer::merge(std::vector<Inline> items) {
    // In place: the items kept move down over the ones merged or dropped.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        if (item.isText()) {
            // Tested before emptiness: an empty text after another text is appended without
            // effect, and one after an object is dropped below.
            if (kept > 0 && items[kept - 1].isText()) {
                items[kept - 1].text += item.text;
                continue;
            }
            if (item.text.empty()) continue;
        }
        // Until something has been merged or dropped, both indexes are equal, and moving an item
        // onto itself could lose its contents.
        if (kept != i) items[kept] = std::move(item);
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    return items;
}

// ---- Transcoding

void LaTeXRenderer::refusePlainLinksIntoObjects(const std::vector<Inline>& items) {
    // A plain link holds no white space, and its type ends at a colon. One
    // that starts in a text and runs into the object after it has its colon
    // in the text's last run without white space, or, when its type runs on
    // into the object, the object is a link (the only object that starts
    // with letters). Where no text before an object ends so, nothing can
    // run into an object and the joined text is not searched.
    bool possible = false;
    // Only a text followed directly by an object matters, so the last item is not looked at by
    // itself.
    for (std::size_t i = 0; i + 1 < items.size() && !possible; ++i) {
        if (!items[i].isText() || items[i + 1].isText()) continue;
        const auto& t = items[i].text;
        // k walks back to the start of the last run without white space: for "see http:" it stops
        // at 4, and the search for a colon begins there.
        std::size_t k = t.size();
        while (k > 0 && !(t[k - 1] == u' ' || t[k - 1] == u'\t' || t[k - 1] == u'\n' || t[k - 1] == u'\r' ||
                          t[k - 1] == u'\f'))
            --k;
        possible = t.find(u':', k) != std::u16string::npos ||
                   (k < t.size() && items[i + 1].objectKind() == SyntaxKind::link);
    }
    if (!possible) return;
    // Texts and the source of the objects are joined so that a link crossing from one into the
    // other shows up as one match. textRanges remembers which half-open stretches of the joined
    // string came from texts.
    std::u16string joined;
    std::vector<std::pair<std::int64_t, std::int64_t>> textRanges;
    for (const auto& i : items) {
        if (i.isText()) {
            const std::int64_t start = std::int64_t(joined.size());
            joined += i.text;
            textRanges.emplace_back(start, std::int64_t(joined.size()));
        } else {
            joined += i.node->text();
        }
    }
    for (const auto& m : LaTeXExport::plainLinks(joined))
        for (const auto& [start, end] : textRanges)
            if (m.start() >= start && m.start() < end) {
                // With the text "http:a" followed by "*b*", the text covers 0 to 6; a match from 0
                // to 9 ends beyond it and is refused. A match that starts inside an object lies in
                // none of the ranges and is passed over.
                if (m.end() > end) throw Unsupported(u"Plain links running into other objects");
                break;
            }
}

// Looks at the first element that is not pure white space and decides by it alone: a LaTeX export
// snippet gives true, other text or another object gives false. No node, a node that is not a
// paragraph, and an empty paragraph give false.
bool LaTeXRenderer::startsWithLaTeXSnippet(const std::optional<SyntaxNode>& node) {
    if (!node || node->kind() != SyntaxKind::paragraph) return false;
    for (const auto& e : node->elements()) {
        if (const auto* t = std::get_if<SyntaxToken>(&e)) {
            if (std::all_of(t->text.begin(), t->text.end(), [](char16_t c) { return isSpace(c); })) continue;
            return false;
        }
        const auto& n = std::get<SyntaxNode>(e);
        return n.kind() == SyntaxKind::exportSnippet && n.text().rfind(u"@@latex:", 0) == 0;
    }
    return false;
}

std::u16string LaTeXRenderer::transcode(const std::vector<Inline>& items) {
    std::u16string out;
    appendTranscoded(items, out);
    return out;
}

void LaTeXRenderer::appendTranscoded(const std::vector<Inline>& items, std::u16string& out) {
    // Inside a link description appendPlainTextAndLinks does not look for plain links, so none can
    // run into an object there either.
    if (!inDescription) refusePlainLinksIntoObjects(items);
    ElementWalk::transcode(
        items, [&](const std::vector<Inline>& all, std::size_t i) { return appendObjectRun(all, i, out); },
        [&](std::u16string_view text) { appendPlainTextAndLinks(text, out); });
}

// The second value returned is the number of items covered: the length of the run for mathematics,
// otherwise 1. The items after i are read here to see how far the run goes.
ElementWalk::InlineWritten LaTeXRenderer::appendObjectRun(const std::vector<Inline>& items, std::size_t i,
                                                          std::u16string& out) {
    // A run of mathematics is one formula.
    const auto& item = items[i];
    if (auto math = mathValue(*item.node)) {
        std::vector<std::u16string> values{*math};
        std::size_t j = i + 1;
        for (; j < items.size() && !items[j].isText(); ++j) {
            auto more = mathValue(*items[j].node);
            if (!more) break;
            values.push_back(*more);
        }
        // "$a$" directly followed by "$b$" becomes "\(a b\)". The space keeps a command name at
        // the end of one value from running into a letter at the start of the next. A formula that
        // is empty after trimming writes nothing, but its items still count as dealt with.
        const auto joined = join(values, u" ");
        const auto formula = trimLaTeXSpace(joined);
        if (!formula.empty()) out += u"\\(" + std::u16string(formula) + u"\\)";
        return {true, j - i};
    }
    // Remembered so that the brace is taken back further down only if the timestamp has written
    // something. Without that test pop_back could remove a unit that belongs to earlier output.
    const std::size_t before = out.size();
    if (!appendObject(*item.node, item.children, out)) return {false, 1};
    // A timestamp's closing brace goes past the blanks after it.
    if (item.objectKind() == SyntaxKind::timestamp && i + 1 < items.size() && items[i + 1].isText() &&
        out.size() > before) {
        // Takes off the brace that timestamp put last, adds one space for each blank or tab that
        // opens the next text, and closes again. Two blanks after the stamp give "\textit{<...>
        // }". This relies on the timestamp writer ending its result with that brace.
        out.pop_back();
        const auto& nextText = items[i + 1].text;
        std::size_t k = 0;
        while (k < nextText.size() && isSpaceTab(nextText[k]))
            ++k;
        out.append(k, u' ');
        out += u'}';
    }
    return {true, 1};
}

// ---- Objects

std::optional<std::u16string> LaTeXRenderer::mathValue(const SyntaxNode& node) const {
    // Gives the inside of a formula without its delimiters, so that neighbours can share one pair,
    // or nothing if the object is not inline mathematics. What is refused here goes on to the hook
    // of its kind.
    if (node.kind() == SyntaxKind::latexFragment) {
        if (!options.tex) return std::nullopt;
        const auto raw = node.text();
        // The length test keeps raw.size() - 4 from wrapping around. "\(x\)" has five units and
        // gives the single unit at index 2.
        if (raw.rfind(u"\\(", 0) == 0 && raw.size() >= 4) return raw.substr(2, raw.size() - 4);
        // Two dollars open display mathematics, which cannot be joined into an inline formula;
        // such a fragment is left to the latexFragment hook, which writes its source as it is.
        if (raw.rfind(u"$", 0) == 0 && raw.rfind(u"$$", 0) != 0 && raw.size() >= 2) return raw.substr(1, raw.size() - 2);
        return std::nullopt;
    }
    if (node.kind() == SyntaxKind::entity) {
        // An entity that is not mathematics gives nothing here and is written by the entity hook
        // as ordinary text.
        if (const auto form = OrgEntities::latexFor(ElementWalk::entityName(node.text())); form && form->math)
            return form->code;
    }
    return std::nullopt;
}

// The LaTeX writers of the object kinds, each appending to `out`; false
// (and nothing written) where the object writes nothing here. The commonest
// objects write in place; the others come back as strings first.
struct LaTeXRenderer::ObjectHooks : ElementWalk::AppendingObjectKinds<LaTeXRenderer::ObjectHooks, SyntaxNode> {
    // Both members are references, so a hooks object must not outlive the call that made it;
    // appendObject creates one for each object on the stack.
    LaTeXRenderer& r;
    const std::vector<Inline>& children;
    ObjectHooks(LaTeXRenderer& renderer, std::u16string& output, const std::vector<Inline>& contents)
        : AppendingObjectKinds(output), r(renderer), children(contents) {}

    // The caller passes the command together with its opening brace; only the closing one is added
    // here. The children are written straight into the same output, which avoids a string for each
    // level of nesting.
    bool wrapped(std::u16string_view open) {
        out += open;
        r.appendTranscoded(children, out);
        out += u'}';
        return true;
    }
    bool bold(const SyntaxNode&) { return wrapped(u"\\textbf{"); }
    bool italic(const SyntaxNode&) { return wrapped(u"\\emph{"); }
    bool underline(const SyntaxNode&) { return wrapped(r.inTitle ? u"\\underline{" : u"\\uline{"); }
    bool strikeThrough(const SyntaxNode&) { return wrapped(u"\\sout{"); }
    bool superscript(const SyntaxNode&) { return wrapped(u"\\textsuperscript{"); }
    bool subscript(const SyntaxNode&) { return wrapped(u"\\textsubscript{"); }
    bool linkDescription(const SyntaxNode&) {
        r.appendTranscoded(children, out);
        return true;
    }
    // Drops one marker unit at each end, so "~x~" gives x, and writes the rest without looking for
    // markup in it. Source shorter than two units counts as empty. The view points into raw, which
    // lives until the call is over.
    bool literal(const SyntaxNode& node) {
        const auto raw = node.text();
        r.appendTexttt(raw.size() >= 2 ? std::u16string_view(raw).substr(1, raw.size() - 2) : u"", out);
        return true;
    }
    bool verbatim(const SyntaxNode& node) { return literal(node); }
    bool code(const SyntaxNode& node) { return literal(node); }
    bool link(const SyntaxNode& node) { return put(r.link(node, children)); }
    bool timestamp(const SyntaxNode& node) { return put(r.timestamp(node.text())); }
    bool footnoteReference(const SyntaxNode& node) { return put(r.footnote(node)); }
    bool statisticsCookie(const SyntaxNode& node) {
        auto text = node.text();
        // A bare percent sign would start a LaTeX comment and swallow the rest of the line:
        // "[50%]" becomes "[50\%]".
        replaceAll(text, u"%", u"\\%");
        return put(text);
    }
    bool target(const SyntaxNode& node) {
        const auto raw = node.text();
        // Takes off the double angle brackets: "<<a>>" gives "a". The key "target:" plus the name
        // must be built the same way as in link, or the label and its references would not meet.
        const auto name = raw.size() >= 4 ? raw.substr(2, raw.size() - 4) : u"";
        return put(u"\\label{" + r.reference(u"target:" + name) + u"}");
    }
    bool macro(const SyntaxNode& node) {
        // The text a macro stands for is Org source itself, so it goes through inlineString rather
        // than straight into the output. A macro without text writes nothing.
        if (const auto text = ElementWalk::macroText(node, *r.exportSource)) return put(r.inlineString(*text));
        return false;
    }
    // With the tex option off, the fragment is dropped and the hook reports that nothing was
    // written.
    bool latexFragment(const SyntaxNode& node) { return r.options.tex && put(node.text()); }
    bool lineBreak(const SyntaxNode&) { return put(std::u16string(u"\\\\\n")); }
    bool entity(const SyntaxNode& node) {
        const auto raw = node.text();
        // In a run handled by appendObjectRun, mathematical entities have been taken by mathValue
        // before, so it is the others that arrive here. A name with no LaTeX form stops the export
        // instead of vanishing.
        if (const auto form = OrgEntities::latexFor(ElementWalk::entityName(raw))) return put(form->code);
        throw Unsupported(u"Unknown entity " + raw);
    }
    bool exportSnippet(const SyntaxNode& node) { return put(ElementWalk::snippetFor(*node.green(), u"latex")); }
    // LaTeX refuses any other object.
    [[noreturn]] bool other(const SyntaxNode& node) {
        const auto name = rawValue(node.kind());
        throw Unsupported(std::u16string(name.begin(), name.end()));
    }
};

bool LaTeXRenderer::appendObject(const SyntaxNode& node, const std::vector<Inline>& children, std::u16string& out) {
    ObjectHooks hooks(*this, out, children);
    return ElementWalk::dispatchObject(node, hooks);
}

// Reads the stamp and writes it anew in one fixed form, so spacing and day names in the source do
// not survive.
std::optional<std::u16string> LaTeXRenderer::timestamp(std::u16string_view text) {
    const auto scalars = toScalars(text);
    const auto scanned = scanTimestamp(scalars, 0, std::int64_t(scalars.size()));
    // The scan has to use up the whole text. The end is compared with the number of scalars, not
    // of UTF-16 units, because the scan runs over scalars.
    if (!scanned || scanned->end != std::int64_t(scalars.size())) throw Unsupported(u"Timestamp " + std::u16string(text));
    const auto& ts = scanned->stamp;
    const std::u16string open = ts.active ? u"<" : u"[", close = ts.active ? u">" : u"]";
    const std::u16string suffix = ElementWalk::timestampSuffix(ts);
    auto date = [](const Timestamp::Point& p) {
        // The day name is worked out from the date, not taken from the source: 2024-02-29 gives
        // "2024-02-29 Thu".
        const auto day = weekday(p.year, p.month, p.day);
        std::u16string out = pad(p.year, 4) + u"-" + pad(p.month, 2) + u"-" + pad(p.day, 2) + u" " +
                             dayNames[day ? *day : 0];
        if (p.hour && p.minute) out += u" " + pad(*p.hour, 2) + u":" + pad(*p.minute, 2);
        return out;
    };
    std::u16string written;
    // A range written as two stamps keeps that form, with the suffix repeated in both. A range of
    // times inside one stamp has an end as well, so the text itself is searched to tell the two
    // apart.
    if (ts.end && (text.find(u">--<") != std::u16string_view::npos || text.find(u"]--[") != std::u16string_view::npos)) {
        written = open + date(ts.start) + suffix + close + u"--" + open + date(*ts.end) + suffix + close;
    } else {
        written = open + date(ts.start);
        // The end time is added only where it differs from the start, as in "<2024-02-29 Thu
        // 10:00-11:30>". Equal times would give a range of no length.
        if (ts.end && ts.end->hour && ts.end->minute &&
            (!ts.start.hour || !ts.start.minute || ts.start.hour != ts.end->hour || ts.start.minute != ts.end->minute))
            written += u"-" + pad(*ts.end->hour, 2) + u":" + pad(*ts.end->minute, 2);
        written += suffix + close;
    }
    // The "<" option switches timestamps off with any value but "t"; no entry means they are on.
    // The test comes after the scan, so a malformed stamp is refused even when stamps are not
    // shown.
    if (const auto it = options.items.find(u"<"); it != options.items.end() && it->second != u"t") return std::nullopt;
    // plainText also protects an opening square bracket, so an inactive stamp starts
    // "\textit{{[}2024-".
    return u"\\textit{" + plainText(written) + u"}";
}

// ---- Whitespace helpers

std::u16string LaTeXRenderer::normalize(std::u16string_view text) {
    std::u16string out(text);
    normalizeInPlace(out);
    return out;
}

void LaTeXRenderer::normalizeInPlace(std::u16string& text) { normalizeTail(text, 0); }

void LaTeXRenderer::normalizeTail(std::u16string& text, std::size_t from) {
    ElementWalk::normalizeTail(text, from);
}

// A fixed measure, not one of tab stops: a tab is 8 wherever it stands, so a tab and a space make
// 9. The second half of a surrogate pair adds nothing, which makes the pair count as one.
std::int64_t LaTeXRenderer::width(std::u16string_view text) {
    std::int64_t w = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\t') w += 8;
        else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
            continue;
        else
            w += 1;
    }
    return w;
}

// Upper case makes a later comparison of word lists ignore case. The words are copied into strings
// because the pieces point into upper, which ends with this call.
std::vector<std::u16string> LaTeXRenderer::words(std::u16string_view text) {
    std::vector<std::u16string> out;
    const auto upper = toUpperFull(text);
    for (const auto w : ExportText::words(upper)) out.emplace_back(w);
    return out;
}

namespace {

// Finds the smallest indentation of the lines that begin within a list of items, over texts and
// nested objects alike. stop means that a line with no indentation was met, so nothing can be
// removed; a minimum still at LLONG_MAX means that no indented line was seen.
struct IndentScan {
    std::int64_t minimum = LLONG_MAX;
    bool stop = false;
    bool lineStart = false;

    void lower(std::int64_t w) { minimum = std::min(minimum, w); }

    // Measures just the lines that begin inside this text. Its first line may continue a line
    // opened by an earlier item, so scan deals with that one.
    void textLines(std::u16string_view t) {
        // Lines that begin after a line feed inside the text.
        std::size_t nl = t.find(u'\n');
        while (nl != std::u16string_view::npos && !stop) {
            std::size_t i = nl + 1;
            std::size_t j = i;
            while (j < t.size() && isSpaceTab(t[j])) ++j;
            const auto blanks = t.substr(i, j - i);
            // A line of blanks alone says nothing about the indentation of the paragraph and is
            // not measured.
            if (j < t.size() && t[j] == u'\n') {
                // a blank line
            } else if (j == t.size()) {
                // Blanks that end the text stand before whatever item follows on the same line, so
                // they count as that line's indentation.
                if (!blanks.empty()) lower(LaTeXRenderer::width(blanks));
            } else if (blanks.empty()) {
                stop = true;
                return;
            } else {
                lower(LaTeXRenderer::width(blanks));
            }
            nl = t.find(u'\n', i);
        }
    }

    void scan(const std::vector<LaTeXRenderer::Inline>& items) {
        // Group 1 is the run of blanks and group 2 the unit after it, which is a line feed for a
        // blank line and empty at the end of the text.
        static const Regex indent(u"^([ \\t]+)([^ \\t\\n]|\\n|$)");
        for (const auto& item : items) {
            if (stop) return;
            // Set at the start when the first line counts, and again after each line break object.
            // An object standing here, or a text without blanks in front, is a line without
            // indentation and ends the scan.
            if (lineStart) {
                lineStart = false;
                if (!item.isText()) {
                    stop = true;
                    return;
                }
                const auto m = indent.matchAt(item.text, 0);
                if (!m) {
                    stop = true;
                    return;
                }
                const auto after = m->group(item.text, 2);
                // A blank first line is not measured, but the lines after it still are.
                if (!(after.size() == 1 && after[0] == u'\n')) lower(LaTeXRenderer::width(m->group(item.text, 1)));
                textLines(item.text);
                continue;
            }
            if (item.isText()) {
                textLines(item.text);
                continue;
            }
            // Goes into the objects that hold inline contents; the recursion works on the same
            // minimum, stop and lineStart, so a stop found deep inside ends the outer scan as
            // well. Other objects, such as code, are not searched.
            switch (item.objectKind()) {
            case SyntaxKind::bold:
            case SyntaxKind::italic:
            case SyntaxKind::underline:
            case SyntaxKind::strikeThrough:
            case SyntaxKind::link:
            case SyntaxKind::linkDescription:
            case SyntaxKind::superscript:
            case SyntaxKind::subscript: scan(item.children); break;
            case SyntaxKind::lineBreak: lineStart = true; break;
            default: break;
            }
        }
    }
};

// Rebuilds the list with by columns taken off each line start. lineStart tells whether the next
// item opens a line: a line break sets it, and a text or any other object clears it.
std::vector<LaTeXRenderer::Inline> stripItems(const std::vector<LaTeXRenderer::Inline>& items, bool& lineStart,
                                              std::int64_t by) {
    std::vector<LaTeXRenderer::Inline> out;
    for (const auto& item : items) {
        if (item.isText()) {
            const bool atStart = lineStart;
            lineStart = false;
            out.push_back(LaTeXRenderer::Inline::makeText(LaTeXRenderer::dedent(item.text, atStart, by)));
        } else if (item.objectKind() == SyntaxKind::lineBreak) {
            lineStart = true;
            out.push_back(item);
        } else {
            lineStart = false;
            // The contents of an object do not open a line, since the object's own marker stands
            // before them; they get a flag of their own so that the outer one stays as set above.
            bool inner = false;
            auto copy = item;
            copy.children = stripItems(item.children, inner, by);
            out.push_back(std::move(copy));
        }
    }
    return out;
}

} // namespace

std::vector<LaTeXRenderer::Inline> LaTeXRenderer::normalizeIndentation(std::vector<Inline>&& items,
                                                                       bool ignoreFirst) {
    // Two passes are needed because the common indentation is known only once all lines have been
    // seen. With ignoreFirst off, "  a\n    b" has the minimum 2 and becomes "a\n  b".
    IndentScan s;
    s.lineStart = !ignoreFirst;
    s.scan(items);
    // Nothing is changed when one line has no indentation or no indented line was found; the list
    // is then handed back by a move, without copying an item.
    if (s.stop || s.minimum == LLONG_MAX || s.minimum == 0) return std::move(items);
    // Scanning has changed s.lineStart, so the second pass starts from a fresh flag.
    bool lineStart = !ignoreFirst;
    return stripItems(items, lineStart, s.minimum);
}

// The same steps for a list the caller keeps; here the unchanged result is a copy. A change in the
// other overload belongs in this one too.
std::vector<LaTeXRenderer::Inline> LaTeXRenderer::normalizeIndentation(const std::vector<Inline>& items,
                                                                       bool ignoreFirst) {
    IndentScan s;
    s.lineStart = !ignoreFirst;
    s.scan(items);
    if (s.stop || s.minimum == LLONG_MAX || s.minimum == 0) return items;
    bool lineStart = !ignoreFirst;
    return stripItems(items, lineStart, s.minimum);
}

// Removes by columns, as measured by width, from each line's indentation and writes the remainder
// as spaces. A tab before "x" with by = 4 leaves four spaces and "x".
std::u16string LaTeXRenderer::dedent(std::u16string_view text, bool atStart, std::int64_t by) {
    const auto lines = splitLines(text);
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = lines[i];
        // This first line goes on from an earlier item, so blanks in front of it are spaces
        // between words and stay.
        if (i == 0 && !atStart) {
            out.emplace_back(line);
            continue;
        }
        std::size_t j = 0;
        while (j < line.size() && isSpaceTab(line[j])) ++j;
        if (j == 0) {
            out.emplace_back(line);
            continue;
        }
        // Held at zero, so a line indented by less than by, such as a blank one, loses what it has
        // and no more.
        const std::int64_t keep = std::max<std::int64_t>(0, width(line.substr(0, j)) - by);
        // A last line of blanks alone keeps its remainder, because the next item may follow on
        // that line. Blank lines further up are emptied.
        if (j < line.size()) out.push_back(std::u16string(static_cast<std::size_t>(keep), u' ') + std::u16string(line.substr(j)));
        else if (i + 1 == lines.size()) out.emplace_back(static_cast<std::size_t>(keep), u' ');
        else out.emplace_back();
    }
    return join(out, u"\n");
}

// Takes the indentation shared by all lines off a piece of code. Unlike dedent it counts units,
// not columns, and changes nothing as soon as one line with content starts at the margin.
std::u16string LaTeXRenderer::removeIndentation(std::u16string_view text) {
    const auto lines = splitLines(text);
    std::optional<std::size_t> fewest;
    bool tab = false;
    for (const auto line : lines) {
        std::size_t j = 0;
        while (j < line.size() && isSpaceTab(line[j])) ++j;
        // Lines of blanks alone take no part in finding the minimum, and a tab in them does not
        // count either.
        if (j == line.size()) continue;
        if (j == 0) return std::u16string(text);
        if (line.substr(0, j).find(u'\t') != std::u16string_view::npos) tab = true;
        fewest = fewest ? std::min(*fewest, j) : j;
    }
    if (!fewest) return std::u16string(text);
    // A tab has no fixed width in code, so counting units would shift lines against each other.
    // This is reached only when there is something to remove; code at the margin has returned
    // already.
    if (tab) throw Unsupported(u"Tabs in indented code");
    std::vector<std::u16string> out;
    for (const auto line : lines) {
        // A blank line shorter than the common indentation loses all its spaces, and the loop
        // stops at the first unit that is not a space.
        std::size_t j = 0;
        while (j < line.size() && j < *fewest && line[j] == u' ') ++j;
        out.emplace_back(line.substr(j));
    }
    return join(out, u"\n");
}

// ---- Escaping

std::u16string LaTeXRenderer::texLogos(std::u16string_view text) {
    if (text.find(u"TeX") == std::u16string_view::npos) return std::u16string(text);
    // Tells whether a logo may begin or end at this position: before looks at the scalar in front
    // of at, otherwise at the one standing there. Letters, numbers and an apostrophe belong to a
    // word, and both ends of the text count as boundaries.
    auto boundary = [&](std::size_t at, bool before) {
        if (before) {
            if (at == 0) return true;
            std::size_t k = at - 1;
            // Steps back to the first half of a surrogate pair, so that scalarAt reads the whole
            // letter.
            if (k > 0 && text[k] >= 0xDC00 && text[k] <= 0xDFFF) --k;
            const char32_t c = scalarAt(text, k);
            return !(isWordScalar(c) || c == U'\'');
        }
        if (at >= text.size()) return true;
        const char32_t c = scalarAt(text, at);
        return !(isWordScalar(c) || c == U'\'');
    };
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (boundary(i, true)) {
            bool matched = false;
            // "TeX," becomes "\TeX{},", while "BibTeX" and "TeXs" stay as they are. Inside "LaTeX"
            // the T follows a letter, so the shorter logo cannot match there.
            for (const std::u16string_view logo : {std::u16string_view(u"LaTeX"), std::u16string_view(u"TeX")}) {
                if (text.substr(i, logo.size()) == logo && boundary(i + logo.size(), false)) {
                    // The empty braces end the command name; without them LaTeX would swallow a
                    // space after the logo.
                    out += u"\\" + std::u16string(logo) + u"{}";
                    i += logo.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::u16string LaTeXRenderer::plainText(std::u16string_view text) const {
    std::u16string out;
    out.reserve(text.size() + 8);
    appendPlainText(text, out);
    return out;
}

void LaTeXRenderer::appendPlainText(std::u16string_view text, std::u16string& whole) const {
    // Escaped at the end of `whole`; the rarer passes after that read the
    // escaped piece alone, as a text of its own.
    const std::size_t from = whole.size();
    std::u16string& out = whole;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The units that stay as they are go over in one piece.
        const std::size_t run = nextEscaped(text, i);
        if (run > i) {
            out.append(text.data() + i, run - i);
            // i now stands on a unit that needs escaping, or at the end, where reading text[i]
            // would go too far.
            i = run;
            if (i == text.size()) break;
        }
        const char16_t c = text[i];
        switch (c) {
        case u'%':
        case u'$':
        case u'#':
        case u'&':
        case u'{':
        case u'}':
        case u'_':
            out += u'\\';
            out += c;
            break;
        // The bare forms "\~" and "\^" are accents that take the next letter as their argument, so
        // these two cannot simply get a backslash as the units above do.
        case u'~': out += u"\\textasciitilde{}"; break;
        case u'^': out += u"\\^{}"; break;
        case u'\\':
            if (options.specialStrings && i + 1 < text.size()) {
                // With specialStrings on, "\-" goes out unchanged, which LaTeX reads as a
                // permitted hyphenation point. Only the backslash is written here; the next turn
                // copies the hyphen.
                if (text[i + 1] == u'-') {
                    out += u'\\';
                } else {
                    out += u"$\\backslash$";
                    ++i;
                    out += text[i];
                    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) out += text[++i];
                }
            } else {
                out += u"$\\backslash$";
            }
            break;
        default: out += c;
        }
    }
    const std::u16string_view escaped = std::u16string_view(whole).substr(from);
    // One look at each unit finds what the passes after escaping need.
    bool logos = false, dots = false, brackets = false;
    findRewritten(escaped, logos, dots, brackets);
    // Dots turn into an ellipsis only with specialStrings on; clearing the flag here spares the
    // second pass when nothing else calls for it.
    dots = dots && options.specialStrings;
    // The usual case ends here with the text already in place. Verse goes on regardless, as its
    // line ends have to be rewritten.
    if (!logos && !dots && !brackets && !inVerse) return;
    // The copy has to be made before resize, because escaped is a view into whole and points at
    // the very part that is cut off.
    std::u16string piece(escaped);
    whole.resize(from);
    finishPlainText(piece, logos, dots, brackets);
    whole += piece;
}

// Rewrites a text that is already escaped; run before escaping, the backslashes and braces added
// here would be escaped themselves. The text stands alone, so its first unit counts as the start
// of a line.
void LaTeXRenderer::finishPlainText(std::u16string& out, bool logos, bool dots, bool brackets) const {
    if (logos) out = texLogos(out);
    if (dots) replaceAll(out, u"...", u"\\ldots{}");
    // After a "\\" LaTeX takes an opening bracket for an optional argument, even across a line
    // feed, and the braces prevent that. "a\n[b" becomes "a\n{[}b", while "a[1]" is left alone.
    static const Regex bracket(u"^(\\s*)\\[", Regex::multiline);
    if (brackets) {
        // A bracket after a printable ASCII unit starts no line and follows
        // no white space: only one at the very start can match then, and is
        // protected by hand. Anything else goes to the pattern.
        bool simple = true;
        for (std::size_t k = 1; k < out.size() && simple; ++k)
            if (out[k] == u'[' && !(out[k - 1] > u' ' && out[k - 1] < 0x7F)) simple = false;
        if (!simple) out = bracket.replaceAll(out, u"$1{[}");
        else if (!out.empty() && out[0] == u'[') out.replace(0, 1, u"{[}");
    }
    if (inVerse) {
        // Takes in the blanks before a line feed and a "\\" already standing there, so that a line
        // is not broken twice.
        static const Regex lineEnd(u"(?:[ \\t]*\\\\\\\\)?[ \\t]*\\n");
        // Runs on the result of lineEnd and depends on its form: a break followed by lines holding
        // nothing but a break becomes an empty line, which separates stanzas.
        static const Regex blankVerse(u"(\\\\\\\\\\n)(?:(?m:^)[ \\t]*\\\\\\\\\\n)+");
        static const Regex indent(u"^[ \\t]+", Regex::multiline);
        out = lineEnd.replaceAll(out, u"\\\\\\\\\n");
        out = blankVerse.replaceAll(out, u"\n\n");
        std::u16string indented;
        std::int64_t cursor = 0;
        // Each run of leading blanks becomes a space of that many word spaces of the current font:
        // three blanks give "\hspace*{3\fontdimen2\font}". The star keeps LaTeX from dropping it
        // at the start of a line. The result grows in a second string, so the positions found in
        // out stay valid.
        for (const auto& m : indent.findAll(out)) {
            indented.append(out, static_cast<std::size_t>(cursor), static_cast<std::size_t>(m.start() - cursor));
            indented += u"\\hspace*{" + decimal(m.end() - m.start()) + u"\\fontdimen2\\font}";
            cursor = m.end();
        }
        indented.append(out, static_cast<std::size_t>(cursor));
        out = std::move(indented);
    }
}

// The escaping for link addresses: a plain backslash before each of the ten units, unlike the
// longer commands appendPlainText uses for some of them. "a_b%20" becomes "a\_b\%20".
std::u16string LaTeXRenderer::protect(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 8);
    for (const char16_t c : text) {
        switch (c) {
        case u'\\':
        case u'{':
        case u'}':
        case u'$':
        case u'%':
        case u'&':
        case u'_':
        case u'#':
        case u'~':
        case u'^': out += u'\\'; break;
        default: break;
        }
        out += c;
    }
    return out;
}

std::u16string LaTeXRenderer::texttt(std::u16string_view text) {
    std::u16string out;
    appendTexttt(text, out);
    return out;
}

void LaTeXRenderer::appendTexttt(std::u16string_view text, std::u16string& out) {
    out += u"\\texttt{";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto pair = text.substr(i, 2);
        // These pairs would be joined into one sign by font ligatures. "---" comes out as
        // "-{}-{}-": the braces after the second unit also keep it apart from the third. At the
        // end of the text the pair is a single unit and matches nothing.
        if (pair == u"--" || pair == u"<<" || pair == u">>") {
            out += pair[0];
            out += u"{}";
            out += pair[1];
            out += u"{}";
            // With the loop's own step this passes both units of the pair.
            ++i;
            continue;
        }
        const char16_t c = text[i];
        switch (c) {
        case u'\\': out += u"\\textbackslash{}"; break;
        case u'~': out += u"\\textasciitilde{}"; break;
        case u'^': out += u"\\textasciicircum{}"; break;
        case u'{':
        case u'}':
        case u'$':
        case u'%':
        case u'&':
        case u'_':
        case u'#':
            out += u'\\';
            out += c;
            break;
        default: out += c;
        }
    }
    out += u'}';
}

std::u16string LaTeXRenderer::plainTextAndLinks(std::u16string_view text) {
    std::u16string out;
    appendPlainTextAndLinks(text, out);
    return out;
}

void LaTeXRenderer::appendPlainTextAndLinks(std::u16string_view text, std::u16string& out) {
    // Inside a description an address stays plain text, as a link cannot hold another one.
    if (inDescription) return appendPlainText(text, out);
    const auto matches = LaTeXExport::plainLinks(text);
    if (matches.empty()) return appendPlainText(text, out);
    static const std::vector<std::u16string_view> accepted = {u"http",  u"https", u"ftp",  u"mailto",  u"news",
                                                              u"elisp", u"shell", u"help", u"shortdoc"};
    static const std::vector<std::u16string_view> fileImages = {u"pdf", u"jpeg", u"jpg", u"png", u"ps",
                                                                u"eps", u"tikz", u"pgf", u"svg"};
    std::int64_t previous = 0;
    // Writes the text between two links. previous is read through the reference, so it must not
    // move on until the chunk is written; once past the first link, tabs opening a chunk become
    // spaces.
    auto chunk = [&](std::int64_t from, std::int64_t to) {
        auto piece = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        if (previous > 0) appendPlainText(blanksAsSpaces(piece), out);
        else appendPlainText(piece, out);
    };
    for (const auto& m : matches) {
        chunk(previous, m.start());
        const std::u16string type(m.group(text, 1));
        // Group 1 is the type, and one more unit is passed for the colon. In "ftp:x" the type ends
        // at 3 and the path starts at 4.
        std::u16string path(text.substr(static_cast<std::size_t>(m.end(1) + 1),
                                        static_cast<std::size_t>(m.end() - m.end(1) - 1)));
        const auto lower = toLowerFull(type);
        if (lower == u"file") {
            // What follows "::" is a place to search for inside the file and no part of its name:
            // "a.txt::12" becomes "a.txt". Paths starting with "//" are left whole.
            if (path.rfind(u"//", 0) != 0)
                if (const auto cut = path.find(u"::"); cut != std::u16string::npos) path.erase(cut);
            const auto ext = extensionOf(path);
            if (std::find(fileImages.begin(), fileImages.end(), ext) != fileImages.end())
                throw Unsupported(u"Plain image links");
            out += u"\\url{" + protect(fileURI(path)) + u"}";
        } else {
            if (std::find(accepted.begin(), accepted.end(), lower) == accepted.end())
                throw Unsupported(u"Plain links of type " + type);
            const auto ext = extensionOf(path);
            // Unlike in the file branch, "pdf" does not count as an image here, so a PDF on the
            // web is written as a plain address.
            if (ext != u"pdf" && std::find(fileImages.begin(), fileImages.end(), ext) != fileImages.end())
                throw Unsupported(u"Plain image links");
            // The type goes out as it was written; the lower-case form serves for comparing only.
            out += u"\\url{" + protect(type + u":" + path) + u"}";
        }
        previous = m.end();
    }
    chunk(previous, std::int64_t(text.size()));
}

// ---- Links

std::u16string LaTeXRenderer::fileURI(std::u16string_view path) {
    if (!path.empty() && path[0] == u'~') throw Unsupported(u"File links under ~");
    if (path.rfind(u"//", 0) == 0) return u"file:" + std::u16string(path);
    if (!path.empty() && path[0] == u'/') return u"file://" + std::u16string(path);
    return std::u16string(path);
}

// Splits a link into a type and a path by trying the special forms first: "#a" is a custom-id,
// "(a)" a coderef, and a leading "./", "../", "/" or "~" a file. What has no type from the list
// ends up as fuzzy, to be looked up in the document.
std::pair<std::u16string, std::u16string> LaTeXRenderer::linkTarget(const SyntaxNode& node) {
    static const std::vector<std::u16string_view> types = {u"attachment", u"id",    u"file+sys", u"file+emacs",
                                                           u"shell",      u"news",  u"mailto",   u"https",
                                                           u"http",       u"ftp",   u"shortdoc", u"help",
                                                           u"file",       u"elisp"};
    const auto linkPath = node.linkPath();
    std::u16string path = linkPath ? *linkPath : node.text();
    if (!linkPath && path.size() >= 2 && path.front() == u'<' && path.back() == u'>') path = path.substr(1, path.size() - 2);
    if (!path.empty() && path[0] == u'#') return {u"custom-id", path.substr(1)};
    if (path.size() >= 2 && path.front() == u'(' && path.back() == u')') return {u"coderef", path.substr(1, path.size() - 2)};
    if (path.rfind(u"./", 0) == 0 || path.rfind(u"../", 0) == 0 || path.rfind(u"/", 0) == 0 || path.rfind(u"~", 0) == 0)
        return {u"file", path};
    // A type is a letter, then letters, digits, "+", "." or "-", up to the
    // first colon.
    const auto isTypeUnit = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
               c == u'.' || c == u'-';
    };
    // Zero means that no type was found, as a type has at least one letter before its colon.
    std::size_t colon = 0;
    if (!path.empty() && ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z')))
        for (colon = 1; colon < path.size() && isTypeUnit(path[colon]); ++colon) {
        }
    if (colon > 0 && colon < path.size() && path[colon] == u':') {
        std::u16string type = path.substr(0, colon);
        for (auto& c : type)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        // An unlisted type falls through with its prefix kept: "note:x" is searched for as the
        // whole text "note:x".
        if (std::find(types.begin(), types.end(), type) != types.end()) {
            std::u16string rest = path.substr(colon + 1);
            if (type == u"file" && rest.rfind(u"//", 0) != 0)
                if (const auto cut = rest.find(u"::"); cut != std::u16string::npos) rest.erase(cut);
            return {type, rest};
        }
    }
    return {u"fuzzy", path};
}

// Finds the first target in document order whose words equal those of the path, regardless of case
// and spacing. The name is returned as the target spells it, because its label was made from that
// spelling.
std::optional<std::u16string> LaTeXRenderer::target(std::u16string_view path) {
    const auto wanted = words(path);
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::target) continue;
        const auto raw = node.text();
        if (raw.size() < 4) continue;
        const auto inner = raw.substr(2, raw.size() - 4);
        if (words(inner) == wanted && !excluded(node, *this)) return inner;
    }
    return std::nullopt;
}

// Finds the element whose name line matches the path and returns its complete label. As with
// target, the label is built from the name in the document and not from the wording of the link.
std::optional<std::u16string> LaTeXRenderer::namedElement(std::u16string_view path) {
    static const Regex nameLine(u"^[ \\t]*#\\+(?i:name):[ \\t]*(.*?)[ \\t]*\\n?$");
    static const Regex captionLine(u"^[ \\t]*#\\+(?i:caption)");
    auto split = [](std::u16string_view s) {
        std::vector<std::u16string> out;
        for (const auto w : ExportText::words(s)) out.emplace_back(w);
        return out;
    };
    const auto wanted = split(path);
    std::vector<std::u16string> wantedUpper;
    for (const auto& w : wanted) wantedUpper.push_back(toUpperFull(w));
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::affiliatedKeyword || excluded(node, *this)) continue;
        const auto raw = node.text();
        const auto m = nameLine.matchAt(raw, 0);
        // The match has to cover the whole keyword, so anything beyond one name line is passed
        // over.
        if (!m || m->end() != std::int64_t(raw.size())) continue;
        const std::u16string name(m->group(raw, 1));
        const auto nameWords = split(name);
        std::vector<std::u16string> nameUpper;
        for (const auto& w : nameWords) nameUpper.push_back(toUpperFull(w));
        if (nameWords != wanted && nameUpper != wantedUpper) continue;
        const auto parent = node.parent();
        if (!parent) continue;
        const auto siblings = parent->children();
        // Finds the keyword among its siblings by its range, then looks both ways: back to the
        // first keyword of the run, as a caption may stand before the name, and forward to the
        // element they all belong to.
        std::size_t i = 0;
        while (i < siblings.size() && siblings[i].range() != node.range()) ++i;
        std::size_t first = i;
        while (first > 0 && siblings[first - 1].kind() == SyntaxKind::affiliatedKeyword) --first;
        while (i < siblings.size() && siblings[i].kind() == SyntaxKind::affiliatedKeyword) ++i;
        // Keywords with nothing after them name no element, and the search goes on.
        if (i >= siblings.size()) continue;
        const auto& element = siblings[i];
        std::u16string prefix;
        // A paragraph counts as a figure only with a caption in its run of keywords. Without one,
        // as with elements not listed here, the label has no prefix.
        if (element.kind() == SyntaxKind::paragraph) {
            for (std::size_t k = first; k < i; ++k)
                if (captionLine.matchAt(siblings[k].text(), 0)) prefix = u"fig:";
        } else if (element.kind() == SyntaxKind::block && blockType(element) == u"src") {
            prefix = u"lst:";
        } else if (element.kind() == SyntaxKind::table) {
            prefix = u"tab:";
        }
        return prefix + reference(u"name:" + name);
    }
    return std::nullopt;
}

// Writes the description first, as nearly each form below needs it, then goes from images and
// addresses to places in the document. The order matters: a fuzzy path is tried as a target, then
// as a name, and last as a heading.
std::optional<std::u16string> LaTeXRenderer::link(const SyntaxNode& node, const std::vector<Inline>& children) {
    const auto [type, path] = linkTarget(node);
    std::optional<std::u16string> description;
    const auto d = node.firstChild(SyntaxKind::linkDescription);
    if (d) {
        // The destructor puts the flag back even if transcode throws, and a link nested in another
        // description restores true rather than false.
        struct Restore {
            LaTeXRenderer& r;
            bool saved;
            ~Restore() { r.inDescription = saved; }
        } restore{*this, inDescription};
        inDescription = true;
        auto text = transcode(children);
        // A description that comes out empty is treated as none in the forms below, but d is still
        // set, so such a link is not turned into an image.
        if (!text.empty()) description = std::move(text);
        if (description) {
            LaTeXExport::forEachGreenNode(*d->green(), [](const GreenNode& n) {
                if (n.kind() == SyntaxKind::link) throw Unsupported(u"Links in link descriptions");
            });
            static const Regex linkLike(u"^(?:[A-Za-z]+:\\S+|<[^>]+>)$");
            // The source of the description is tested, not the LaTeX made from it, since escaping
            // has changed the signs the pattern looks for.
            const auto raw = d->text();
            // Either form opens with "<" or with letters and a colon.
            std::size_t letters = 0;
            while (letters < raw.size() && ((raw[letters] >= u'a' && raw[letters] <= u'z') ||
                                            (raw[letters] >= u'A' && raw[letters] <= u'Z')))
                ++letters;
            const bool mayMatch = (!raw.empty() && raw[0] == u'<') || (letters > 0 && letters < raw.size() && raw[letters] == u':');
            if (mayMatch)
                if (const auto m = linkLike.matchAt(raw, 0); m && m->end() == std::int64_t(raw.size()))
                    throw Unsupported(u"Images as link descriptions");
        }
    }
    if (!d && isImageTarget(type, path)) return inlineImage(node, currentAffiliated.value_or(Affiliated{}), false);
    auto external = [&](const std::u16string& url) {
        // Only the address is escaped; the description is LaTeX already and would be spoiled by a
        // second pass.
        const auto u = protect(url);
        return description ? u"\\href{" + u + u"}{" + *description + u"}" : u"\\url{" + u + u"}";
    };
    static const std::vector<std::u16string_view> web = {u"http",  u"https", u"ftp",  u"mailto",  u"news",
                                                         u"elisp", u"shell", u"help", u"shortdoc"};
    if (std::find(web.begin(), web.end(), type) != web.end()) return external(type + u":" + path);
    if (type == u"file") return external(fileURI(path));
    if (type == u"attachment" || type == u"file+sys" || type == u"file+emacs") throw Unsupported(type + u": links");
    if (type == u"coderef") {
        if (auto t = ElementWalk::coderefText(path, description, exportedBlocks())) return std::move(*t);
        throw Unsupported(u"Unable to resolve code reference: " + ExportText::shownInMessage(path));
    }
    auto labelled = [&](const std::u16string& label) {
        return description ? u"\\hyperref[" + label + u"]{" + *description + u"}" : u"\\ref{" + label + u"}";
    };
    // A leading "*" asks for a heading, so targets and named elements are not searched for it.
    if (type == u"fuzzy" && !(path.rfind(u"*", 0) == 0)) {
        if (const auto x = target(path)) return labelled(reference(u"target:" + *x));
        if (const auto l = namedElement(path)) return labelled(*l);
    }
    const auto heading = resolveHeading(type, path);
    if (!heading) {
        // Puts back the prefix that linkTarget took off, so the message shows the link as the
        // writer knows it.
        const std::u16string prefix = type == u"custom-id" ? u"#" : type == u"id" ? u"id:" : u"";
        throw Unsupported(u"Unable to resolve link: \"" + ExportText::shownInMessage(prefix + path) + u"\"");
    }
    // The offset of the heading in the source serves as its key, which keeps headings with equal
    // titles apart.
    const auto label = u"sec:" + reference(u"heading@" + decimal(heading->headingRange.start));
    if (description) return u"\\hyperref[" + label + u"]{" + *description + u"}";
    // A bare number is written only for a heading that has one. With num = 2 and no offset, a
    // heading of level 2 gets "\ref" and one of level 3 is shown by its title; num without a value
    // sets no limit.
    if (numbered && (!num || heading->level + levelOffset <= *num)) return u"\\ref{" + label + u"}";
    std::u16string title;
    for (const auto& n : tree.root().descendants()) {
        // The resolved heading is only a record, so its node is found again by the offset at which
        // it starts.
        if (n.kind() != SyntaxKind::heading || n.range().start != heading->headingRange.start) continue;
        if (const auto t = n.firstChild(SyntaxKind::title)) {
            struct Restore {
                LaTeXRenderer& r;
                bool saved;
                ~Restore() { r.inTitle = saved; }
            } restore{*this, inTitle};
            // The title is written into running text here, so the rules for titles, such as the
            // other underline command, must not apply. The guard above restores the flag, also on
            // an exception.
            inTitle = false;
            title = std::u16string(trimLaTeXSpace(transcode(inlineItems(*t, false))));
        }
        break;
    }
    return u"\\hyperref[" + label + u"]{" + title + u"}";
}

} // namespace quivane
