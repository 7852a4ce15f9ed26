/*
 * Splits a format string once into literal and field pieces, then renders that list for one line
 * at a time. The constructor fills the pieces, the time flag and the category limit together;
 * rendering only reads them. Both render overloads share one loop and differ just in how they look
 * up a field's value. Widths stay as text in the pieces and are read again at each rendering, so
 * the static format call takes the same notation.
 */
#include "OrgCore/Agenda/PrefixFormat.h"

#include <algorithm>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Semantic/DisplayWidth.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

namespace {

// The constructor reads the groups by number: 1 is the "?", 2 the width, 3 one punctuation
// character, 4 the key or a parenthesised expression. "%?-12t" gives "?", "-12", nothing and "t".
// The width is greedy and takes dots, so in "%5.c" the dot belongs to the width and not to the
// punctuation.
const Regex& directiveRegex() {
    static const Regex r(u"%(\\?)?([-+]?[0-9.]*)([ .;,:!?=|/<>]?)([cltseibT]|\\(.+?\\))");
    return r;
}

} // namespace

const std::map<std::u16string, std::u16string>& PrefixFormat::defaults() {
    // The blank in "% s" is punctuation, which is written after the value, so a non-empty s is
    // followed by a space and an empty one leaves nothing.
    static const std::map<std::u16string, std::u16string> table{
        {u"agenda", u" %i %-12:c%?-12t% s"},
        {u"todo", u" %i %-12:c"},
        {u"tags", u" %i %-12:c"},
        {u"search", u" %i %-12:c"},
    };
    return table;
}

PrefixFormat::PrefixFormat(std::u16string_view format) {
    // End of the last directive. Whatever lies between it and the next match becomes a literal,
    // including a "%" that starts no directive.
    std::int64_t pos = 0;
    for (const auto& m : directiveRegex().findAll(format)) {
        if (m.start() > pos) {
            Piece literal;
            literal.text = std::u16string(format.substr(size_t(pos), size_t(m.start() - pos)));
            pieces.push_back(std::move(literal));
        }
        Piece field;
        field.kind = Piece::Kind::field;
        field.width = std::u16string(m.group(format, 2));
        const auto key = m.group(format, 4);
        // Only the width of an expression is kept, not its text, and it stays non-optional even
        // when written with "?".
        if (key.front() == u'(') {
            field.key = u'(';
        } else {
            field.key = key.front();
            field.optional = m.matched(1);
            field.punctuation = std::u16string(m.group(format, 3));
            if (field.key == u't') hasTime = true;
            // In "%-12.10c" the digits after the first dot set the limit to 10. With several
            // category fields the last one that has a dot decides, and render applies its limit to
            // all of them.
            if (field.key == u'c') {
                const auto dot = field.width.find(u'.');
                if (dot != std::u16string::npos) {
                    size_t end = dot + 1;
                    while (end < field.width.size() && field.width[end] >= u'0' && field.width[end] <= u'9') ++end;
                    auto run = std::u16string_view(field.width).substr(dot + 1, end - dot - 1);
                    categoryMaxLength = run.empty() ? std::nullopt : AgendaText::integer(run);
                }
            }
        }
        pieces.push_back(std::move(field));
        pos = m.end();
    }
    if (pos < std::int64_t(format.size())) {
        Piece literal;
        literal.text = std::u16string(format.substr(size_t(pos)));
        pieces.push_back(std::move(literal));
    }
}

namespace {

bool printableAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c <= 0x7E; });
}

// PrefixFormat::format of `text` followed by `more`, appended to `out`.
void formatInto(std::u16string& out, std::u16string_view text, std::u16string_view more, std::u16string_view width) {
    bool left = false;
    if (!width.empty() && width.front() == u'-') {
        left = true;
        width.remove_prefix(1);
    } else if (!width.empty() && width.front() == u'+') {
        width.remove_prefix(1);
    }
    const auto dot = width.find(u'.');
    const auto first = width.substr(0, dot);
    // A width without a readable number means no padding. The cap keeps a huge number in a format
    // from producing a huge string.
    const std::int64_t minimum = std::min(AgendaText::integer(first).value_or(0), PrefixFormat::maxWidth);
    auto pad = [&](std::int64_t cells) {
        if (minimum > cells) out.append(size_t(minimum - cells), u' ');
    };
    // A dot rules out this shortcut because the cut counts over text and punctuation together.
    // Width "-12" with "work" and ":" makes 5 cells and 7 blanks after them.
    if (dot == std::u16string_view::npos && printableAscii(text) && printableAscii(more)) {
        // Printable ASCII takes one cell a unit, so the parts need not be joined.
        const auto cells = std::int64_t(text.size() + more.size());
        if (!left) pad(cells);
        out += text;
        out += more;
        if (left) pad(cells);
        return;
    }
    std::u16string joined(text);
    joined += more;
    std::u16string_view shown = joined;
    // The cut comes before the cells are measured, so padding fills up what is left. Only the part
    // up to a second dot is read; an unreadable number means no cut.
    if (dot != std::u16string_view::npos) {
        auto second = width.substr(dot + 1);
        second = second.substr(0, second.find(u'.'));
        if (auto cut = AgendaText::integer(second)) shown = AgendaText::prefixCharacters(shown, std::max<std::int64_t>(*cut, 0));
    }
    const auto cells = displayWidth(shown);
    if (!left) pad(cells);
    out += shown;
    if (left) pad(cells);
}

} // namespace

std::u16string PrefixFormat::format(std::u16string_view text, std::u16string_view width) {
    std::u16string out;
    formatInto(out, text, u"", width);
    return out;
}

bool PrefixFormat::uses(char16_t key) const {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.kind == Piece::Kind::field && p.key == key; });
}

namespace {

template <typename Lookup>
std::u16string renderWith(const std::vector<PrefixFormat::Piece>& pieces, const std::optional<std::int64_t>& categoryMaxLength,
                          Lookup&& lookup) {
    using Piece = PrefixFormat::Piece;
    std::u16string out;
    out.reserve(64);
    for (const auto& piece : pieces) {
        if (piece.kind == Piece::Kind::literal) {
            out += piece.text;
            continue;
        }
        std::u16string_view value = lookup(piece.key);
        // With a limit of 10, a category of 10 or more characters is cut to 9, so its ":" still
        // fits in the 10 that formatInto keeps.
        if (piece.key == u'c' && categoryMaxLength && AgendaText::characters(value) >= *categoryMaxLength)
            // A limit of 0 or 1 leaves nothing of the category.
            value = AgendaText::prefixCharacters(value, std::max<std::int64_t>(*categoryMaxLength - 1, 0));
        // Punctuation is dropped along with an empty value. An empty "%?-12t" vanishes, while an
        // empty "%-12:c" still writes 12 blanks to keep the columns aligned.
        if (!value.empty())
            formatInto(out, value, piece.punctuation, piece.width);
        else if (!piece.optional)
            formatInto(out, u"", u"", piece.width);
    }
    return out;
}

} // namespace

std::u16string PrefixFormat::render(const std::map<char16_t, std::u16string>& values) const {
    return renderWith(pieces, categoryMaxLength, [&](char16_t key) -> std::u16string_view {
        const auto it = values.find(key);
        return it == values.end() ? std::u16string_view() : std::u16string_view(it->second);
    });
}

std::u16string PrefixFormat::render(const Values& values) const {
    return renderWith(pieces, categoryMaxLength, [&](char16_t key) -> std::u16string_view {
        switch (key) {
        case u'c': return values.c;
        case u'l': return values.l;
        case u't': return values.t;
        case u's': return values.s;
        case u'e': return values.e;
        case u'i': return values.i;
        case u'b': return values.b;
        case u'T': return values.T;
        // An expression's key "(" ends here, so this overload shows expressions as bare padding.
        default: return {};
        }
    });
}

} // namespace quivane
