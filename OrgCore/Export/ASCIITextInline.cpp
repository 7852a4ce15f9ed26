/*
 * Turns the inline content of Org nodes into plain text. Control goes back and forth between two
 * methods: inlineText walks a node, converts its running text and passes the objects it meets to
 * object, whose hooks call inlineText again for nested contents such as bold or a link
 * description. Links follow the same path and look up headingNumbers to name a section. The
 * timestamp formatter is static and depends on its argument alone. No line is filled here; a
 * forced break leaves as hardNewline for the filling to act on.
 */
#include <algorithm>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

using namespace ExportText;

namespace {

bool startsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

bool allSpace(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return isSpace(c); });
}

// The sign stands outside the padded width, so -5 at width 4 gives "-0005". A number longer than
// the width is written in full.
std::u16string padded(std::int64_t v, std::size_t width) {
    std::u16string digits = decimal(v < 0 ? -v : v);
    while (digits.size() < width) digits.insert(digits.begin(), u'0');
    return (v < 0 ? u"-" : u"") + digits;
}

} // namespace

std::u16string ASCIIText::specialStrings(std::u16string_view text) const {
    std::u16string out(text);
    if (!options.specialStrings) return out;
    // The order matters. The soft hyphen mark goes first, and "---" must be replaced before "--",
    // or an em dash would come out as an en dash followed by a stray hyphen.
    replaceAll(out, u"\\-", u"");
    replaceAll(out, u"---", u"\u2014");
    replaceAll(out, u"--", u"\u2013");
    replaceAll(out, u"...", u"\u2026");
    return out;
}

bool ASCIIText::keepsTimestamp(std::u16string_view source, const std::optional<std::u16string>& option) {
    const std::u16string_view value = option ? std::u16string_view(*option) : std::u16string_view(u"t");
    const bool active = startsWith(source, u"<");
    if (value == u"nil") return false;
    if (value == u"active") return active;
    if (value == u"inactive") return !active;
    // Diary stamps such as "<%%(...)>" also open with "<", so they count as active above and need
    // this second test. "t" and every value not named here keep the timestamp.
    if (value == u"active-exclude-diary") return active && !startsWith(source, u"<%%");
    return true;
}

std::u16string ASCIIText::inlineText(const SyntaxNode& node, bool skippingTimestamps) const {
    std::u16string out;
    ElementWalk::eachInline(
        node, false, [&](std::u16string_view text) { out += specialStrings(text); },
        [&](const SyntaxNode& n) {
            // The filter works at this level only. The hooks call inlineText with false, so a
            // timestamp inside bold text is written whatever the option says.
            if (skippingTimestamps && n.kind() == SyntaxKind::timestamp &&
                !keepsTimestamp(n.text(), options.timestamps))
                return;
            out += object(n);
        });
    return out;
}

std::u16string ASCIIText::value(const SyntaxNode& node) {
    std::u16string out;
    ElementWalk::eachUnmarked(*node.green(), [&](std::u16string_view t) { out += t; });
    return out;
}

// The plain-text writers of the object kinds for headings and keyword
// values, each giving back the object's text.
struct ASCIIText::ObjectHooks : ElementWalk::ObjectKinds<ASCIIText::ObjectHooks, SyntaxNode, std::u16string> {
    const ASCIIText& t;
    explicit ObjectHooks(const ASCIIText& text) : t(text) {}

    std::u16string bold(const SyntaxNode& node) { return u"*" + t.inlineText(node, false) + u"*"; }
    std::u16string italic(const SyntaxNode& node) { return u"/" + t.inlineText(node, false) + u"/"; }
    std::u16string underline(const SyntaxNode& node) { return u"_" + t.inlineText(node, false) + u"_"; }
    std::u16string strikeThrough(const SyntaxNode& node) { return u"+" + t.inlineText(node, false) + u"+"; }
    std::u16string literal(const SyntaxNode& node) { return u"`" + value(node) + u"'"; }
    std::u16string verbatim(const SyntaxNode& node) { return literal(node); }
    std::u16string code(const SyntaxNode& node) { return literal(node); }
    std::u16string link(const SyntaxNode& node) { return t.link(node); }
    std::u16string linkDescription(const SyntaxNode& node) { return t.inlineText(node, false); }
    // The range separator is converted along with the rest: with special strings on, "<2024-01-05
    // Fri>--<2024-01-06 Sat>" gets an en dash between its two stamps. The `t.` is needed because
    // this hook hides the static method of the same name.
    std::u16string timestamp(const SyntaxNode& node) { return t.specialStrings(t.timestamp(node.text())); }
    std::u16string nothing(const SyntaxNode&) { return {}; }
    std::u16string footnoteReference(const SyntaxNode& node) { return nothing(node); }
    std::u16string target(const SyntaxNode& node) { return nothing(node); }
    std::u16string macro(const SyntaxNode& node) { return nothing(node); }
    std::u16string inlineBabelCall(const SyntaxNode& node) { return nothing(node); }
    std::u16string statisticsCookie(const SyntaxNode& node) { return node.text(); }
    std::u16string inlineSourceBlock(const SyntaxNode& node) {
        // Captures from the first opening brace to the closing brace at the end, so src_c{f({1})}
        // gives `f({1})' with its inner braces intact. Source without such a tail is written as it
        // stands.
        static const Regex braces(u"\\{(.*)\\}$");
        const auto raw = node.text();
        if (const auto m = braces.search(raw)) return u"`" + std::u16string(m->group(raw, 1)) + u"'";
        return raw;
    }
    std::u16string latexFragment(const SyntaxNode& node) { return t.options.tex ? node.text() : u""; }
    std::u16string lineBreak(const SyntaxNode&) { return std::u16string(1, hardNewline); }
    std::u16string script(const SyntaxNode& node) {
        // The marker and any braces stay in the output in both cases; the option only decides
        // whether dashes and dots inside are converted. With Scripts::braces, "_{a--b}" is kept
        // exactly, while "_a" goes through specialStrings.
        const auto raw = node.text();
        const std::u16string_view rest = std::u16string_view(raw).substr(std::min<std::size_t>(1, raw.size()));
        const bool braced = !rest.empty() && rest.front() == u'{' && rest.back() == u'}';
        const bool written = t.options.scripts == ExportOptions::Scripts::on ||
                             (t.options.scripts == ExportOptions::Scripts::braces && braced);
        return written ? raw : t.specialStrings(raw);
    }
    std::u16string superscript(const SyntaxNode& node) { return script(node); }
    std::u16string subscript(const SyntaxNode& node) { return script(node); }
    std::u16string entity(const SyntaxNode& node) {
        // Drops the backslash and an empty brace pair, so "\alpha{}" is looked up as "alpha". A
        // name without a display form falls back to its source text.
        auto name = node.text().substr(1);
        replaceAll(name, u"{}", u"");
        if (const auto shown = OrgEntities::displayFor(name)) return std::u16string(*shown);
        return node.text();
    }
    std::u16string radioTarget(const SyntaxNode& node) {
        const auto raw = node.text();
        // Three marker characters are cut from either end: "<<<home>>>" has 10 units, and
        // substr(3, 4) leaves "home". The size test keeps the subtraction from wrapping below
        // zero.
        return raw.size() >= 6 ? raw.substr(3, raw.size() - 6) : u"";
    }
    std::u16string exportSnippet(const SyntaxNode& node) {
        return ElementWalk::snippetFor(*node.green(), u"ascii", true).value_or(std::u16string());
    }
    // Any other object writes its contents.
    std::u16string other(const SyntaxNode& node) { return t.inlineText(node, false); }
};

std::u16string ASCIIText::object(const SyntaxNode& node) const {
    ObjectHooks hooks(*this);
    return ElementWalk::dispatchObject(node, hooks);
}

std::u16string ASCIIText::link(const SyntaxNode& node) const {
    std::optional<std::u16string> description;
    if (const auto d = node.firstChild(SyntaxKind::linkDescription)) description = inlineText(*d, false);
    const auto path = node.linkPath();
    if (!path) {
        std::u16string text = node.text();
        // Angle brackets are removed first and put back only around text with a colon, so
        // "<mailto:x>" and "mailto:x" come out the same, without doubled brackets.
        if (text.size() >= 2 && text.front() == u'<' && text.back() == u'>') text = text.substr(1, text.size() - 2);
        return text.find(u':') != std::u16string::npos ? u"<" + text + u">" : text;
    }
    // A path in parentheses, such as "(setup)", shows its description or else the bare name
    // "setup". This must precede the scheme test, since the result is neither a URL nor a section
    // reference.
    if (path->size() >= 2 && path->front() == u'(' && path->back() == u')')
        return description ? *description : path->substr(1, path->size() - 2);
    static const Regex scheme(u"^([A-Za-z][A-Za-z0-9+.-]*):");
    bool external;
    // An "id:" path has a scheme but is treated as an internal target, in any letter case.
    if (const auto m = scheme.matchAt(*path, 0)) external = asciiLower(m->group(*path, 1)) != u"id";
    else external = startsWith(*path, u"/") || startsWith(*path, u"./") || startsWith(*path, u"~");
    if (external) {
        // A blank description is ignored, which avoids printing an empty pair of brackets before
        // the address.
        if (description && !allSpace(*description)) return u"[" + *description + u"] (<" + *path + u">)";
        return u"<" + *path + u">";
    }
    // "*Setup" is looked up as "Setup"; other internal paths are used whole as the key. With the
    // number 2.1 and a description "here" the result is "[here] (See section 2.1)", without a
    // description just "2.1", and without a number the key itself.
    const std::u16string key = startsWith(*path, u"*") ? path->substr(1) : *path;
    const auto number = headingNumbers.find(key);
    if (description) {
        std::u16string out = u"[" + *description + u"]";
        if (number != headingNumbers.end()) out += u" (See section " + number->second + u")";
        return out;
    }
    return number != headingNumbers.end() ? number->second : key;
}

std::u16string ASCIIText::inlineString(std::u16string_view text) const {
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    // Only the first paragraph found is rendered. Text that parses without one, an empty string
    // for instance, is given back unchanged.
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::paragraph) return std::u16string(trimSpace(inlineText(n, false)));
    return std::u16string(text);
}

bool ASCIIText::isolatedTimestamps(const SyntaxNode& node) {
    // Read over the green children: most paragraphs fail on their first
    // token, and no view or copy is made of the rest.
    bool any = false;
    for (const auto child : node.green()->children()) {
        if (!child.isNode()) {
            if (!allSpace(child.text)) return false;
        } else if (child.kind == SyntaxKind::timestamp) {
            any = true;
        } else {
            return false;
        }
    }
    // Still false for an empty node or one with white space only, so neither counts as isolated
    // timestamps.
    return any;
}

std::u16string ASCIIText::timestamp(std::u16string_view text) {
    static const char16_t* const days[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    const auto scalars = toScalars(text);
    const auto scanned = scanTimestamp(scalars, 0, std::int64_t(scalars.size()));
    // The scan counts Unicode scalars, so its end is compared with the scalar count and not with
    // the UTF-16 length of `text`. Anything after the stamp makes the whole text pass through
    // untouched.
    if (!scanned || scanned->end != std::int64_t(scalars.size())) return std::u16string(text);
    const auto& ts = scanned->stamp;
    try {
        auto date = [&](const Timestamp::Point& p) {
            // The weekday is worked out from the date, with 0 for Sunday, so a wrong day name in
            // the source is corrected. A date outside the supported range throws RangeError, and
            // the catch below returns the source text.
            const auto day = Days::weekday(Days::absolute(p.year, p.month, p.day));
            return padded(p.year, 4) + u"-" + padded(p.month, 2) + u"-" + padded(p.day, 2) + u" " + days[day];
        };
        auto time = [](const Timestamp::Point& p) -> std::u16string {
            if (!p.hour) return u"";
            return u" " + padded(*p.hour, 2) + u":" + padded(p.minute.value_or(0), 2);
        };
        const std::u16string suffix = ElementWalk::timestampSuffix(ts);
        const std::u16string open = ts.active ? u"<" : u"[", close = ts.active ? u">" : u"]";
        if (!ts.end) return open + date(ts.start) + time(ts.start) + suffix + close;
        const auto& end = *ts.end;
        // A range within one day is joined in one stamp, as in "<2024-01-05 Fri 10:00-11:30>".
        // Both hours must be present: time(end) then starts with a space, which substr(1) removes,
        // whereas without an hour it would be empty.
        if (end.year == ts.start.year && end.month == ts.start.month && end.day == ts.start.day && ts.start.hour &&
            end.hour)
            return open + date(ts.start) + time(ts.start) + u"-" + time(end).substr(1) + suffix + close;
        return open + date(ts.start) + time(ts.start) + suffix + close + u"--" + open + date(end) + time(end) + suffix +
               close;
    } catch (const Days::RangeError&) {
        return std::u16string(text);
    }
}

} // namespace quivane
