#include <algorithm>

#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"

namespace quivane {

namespace {

using Kind = LineClass::Kind;
using SV = std::u16string_view;
constexpr auto npos = SV::npos;

bool isSpaceOrTab(SV s, std::size_t p) { return isCharAt(s, p, u' ') || isCharAt(s, p, u'\t'); }

} // namespace

bool Parser::paragraphContinues(std::int64_t j) const {
    switch (cls(j).kind) {
    case Kind::blockEnd:
    case Kind::latexEnd:
    case Kind::dynamicEnd:
    case Kind::drawerEnd:
    case Kind::planning:
    case Kind::plain: return true;
    case Kind::blockBegin:
    case Kind::drawerBegin:
    case Kind::latexBegin:
    case Kind::dynamicBegin: return !blockEnds.contains(j);
    default: return false;
    }
}

std::u16string_view Parser::restAfterIndent(std::int64_t l) const {
    const SV content = raw(l).content();
    std::size_t n = 0;
    while (isSpaceOrTab(content, n)) ++n;
    return content.substr(n);
}

void Parser::element(std::int64_t limit, std::optional<std::int64_t> floor) {
    // A blank line is the most common element of all: it is put in without
    // the setup of the cases below.
    if (cls(i).is(Kind::blank)) {
        line(i);
        ++i;
        return;
    }
    nonBlankElement(limit, floor);
}

void Parser::nonBlankElement(std::int64_t limit, std::optional<std::int64_t> floor) {
    const std::int64_t startLine = i;
    const auto& c = cls(i);
    auto endBefore = [&](std::int64_t l) -> std::optional<std::int64_t> {
        auto e = blockEnds.find(l);
        if (e && *e < limit && *e >= l) return e;
        return std::nullopt;
    };
    switch (c.kind) {
    case Kind::inlineTask: inlineTask(limit); break;
    case Kind::blockBegin:
    case Kind::dynamicBegin:
    case Kind::latexBegin:
        if (auto e = endBefore(i)) {
            blockElement(c.is(Kind::blockBegin)     ? SyntaxKind::block
                         : c.is(Kind::dynamicBegin) ? SyntaxKind::dynamicBlock
                                                    : SyntaxKind::latexEnvironment,
                         *e);
        } else {
            paragraph(limit, floor);
        }
        break;
    case Kind::drawerBegin:
        if (auto e = endBefore(i); e && *e > i) {
            drawer(*e);
        } else {
            paragraph(limit, floor);
        }
        break;
    case Kind::keyword: single(isAffiliatedKey(c.name) ? SyntaxKind::affiliatedKeyword : SyntaxKind::keyword); break;
    case Kind::comment: consecutive(SyntaxKind::comment, limit, floor, Kind::comment); break;
    case Kind::fixedWidth: consecutive(SyntaxKind::fixedWidth, limit, floor, Kind::fixedWidth); break;
    case Kind::horizontalRule: single(SyntaxKind::horizontalRule); break;
    case Kind::tableRow: table(limit, floor); break;
    case Kind::tableElRule:
        if (auto x = tableElEnd(limit, floor)) {
            tableEl(*x, limit, floor);
        } else {
            paragraph(limit, floor);
        }
        break;
    case Kind::diarySexp: single(SyntaxKind::diarySexp); break;
    case Kind::footnoteDefinition: footnoteDefinition(limit); break;
    case Kind::clock: single(SyntaxKind::clock); break;
    case Kind::listItem:
        if (listDepth_ < maxListDepth) {
            list(limit, floor);
        } else {
            paragraph(limit, floor);
        }
        break;
    default: paragraph(limit, floor); break;
    }
    // Every element consumes at least one line; should one ever not, its line
    // still lands as text so that the walk goes on and nothing is lost.
    if (i == startLine) {
        line(i);
        ++i;
    }
}

void Parser::blockElement(SyntaxKind kind, std::int64_t end) {
    builder.start(kind);
    lineRun(i, end + 1);
    i = std::max(i, end + 1);
    builder.finish();
}

void Parser::drawer(std::int64_t end) {
    builder.start(SyntaxKind::drawer);
    line(i);
    ++i;
    while (i < end) element(end, std::nullopt);
    line(i);
    ++i;
    builder.finish();
}

void Parser::paragraph(std::int64_t limit, std::optional<std::int64_t> floor) {
    std::int64_t j = i + 1;
    while (j < limit) {
        if (floor && indentOf(j) <= *floor) break;
        if (!paragraphContinues(j)) break;
        ++j;
    }
    builder.start(SyntaxKind::paragraph);
    scanInlineLines(raw(i).content().data(), i, j - 1);
    builder.finish();
    i = j;
}

void Parser::consecutive(SyntaxKind kind, std::int64_t limit, std::optional<std::int64_t> floor,
                         LineClass::Kind matching) {
    std::int64_t j = i + 1;
    while (j < limit && cls(j).is(matching) && (!floor || indentOf(j) > *floor)) ++j;
    builder.start(kind);
    lineRun(i, j);
    i = j;
    builder.finish();
}

void Parser::list(std::int64_t limit, std::optional<std::int64_t> floor) {
    const std::int64_t base = indentOf(i);
    builder.start(SyntaxKind::plainList);
    ++listDepth_;
    while (i < limit && cls(i).is(Kind::listItem) && indentOf(i) == base && (!floor || base > *floor)) item(base, limit);
    --listDepth_;
    builder.finish();
}

void Parser::item(std::int64_t base, std::int64_t limit) {
    const std::int64_t d = i;
    builder.start(SyntaxKind::item);
    const ItemSplit parts = splitItem(raw(d).content());
    // Empty parts make no token.
    builder.token(SyntaxKind::whitespace, parts.indent);
    builder.token(SyntaxKind::bullet, parts.bullet);
    builder.token(SyntaxKind::whitespace, parts.bulletGap);
    builder.token(SyntaxKind::counter, parts.counter);
    builder.token(SyntaxKind::whitespace, parts.counterGap);
    builder.token(SyntaxKind::checkbox, parts.checkbox);
    builder.token(SyntaxKind::whitespace, parts.checkboxGap);
    if (parts.tag) {
        builder.start(SyntaxKind::itemTag);
        scanInlineInLine(parts.tag->tag);
        builder.finish();
        builder.token(SyntaxKind::whitespace, parts.tag->separator.substr(0, 1));
        builder.token(SyntaxKind::marker, parts.tag->separator.substr(1));
        builder.token(SyntaxKind::whitespace, parts.tagGap);
    }
    const SV rest = parts.rest;

    std::int64_t g = d + 1;
    while (g < limit && indentOf(g) > base && paragraphContinues(g)) ++g;
    if (!rest.empty() || g > d + 1) {
        builder.start(SyntaxKind::paragraph);
        scanInlineLines(rest.data(), d, g - 1);
        builder.finish();
    } else {
        builder.token(SyntaxKind::newline, raw(d).ending());
    }
    i = g;

    while (i < limit) {
        const auto& c = cls(i);
        if (c.is(Kind::heading)) break;
        if (c.is(Kind::blank)) {
            std::int64_t k = i;
            while (k < limit && cls(k).is(Kind::blank)) ++k;
            if (k - i >= 2 || k >= limit) break;
            const auto& next = cls(k);
            if (next.is(Kind::listItem) && indentOf(k) == base) {
                line(i);
                ++i;
                break;
            }
            if (!next.is(Kind::heading) && indentOf(k) > base) {
                line(i);
                ++i;
                continue;
            }
            break;
        }
        if (indentOf(i) <= base) break;
        element(limit, base);
    }
    builder.finish();
}

Parser::ItemSplit Parser::splitItem(std::u16string_view content) {
    ItemSplit parts;
    SV rest = content;
    // Each part is cut off, then the blanks after it.
    const auto take = [&rest](SV& part, std::size_t size, SV& gap) {
        part = rest.substr(0, size);
        rest.remove_prefix(size);
        gap = leadingBlanks(rest);
        rest.remove_prefix(gap.size());
    };
    parts.indent = leadingBlanks(rest);
    rest.remove_prefix(parts.indent.size());
    std::size_t w = 0;
    while (w < rest.size() && !isSpaceOrTab(rest, w)) w = clusterEnd(rest, w);
    take(parts.bullet, w, parts.bulletGap);
    if (auto c = counter(rest)) take(parts.counter, c->size(), parts.counterGap);
    if (auto c = checkbox(rest)) take(parts.checkbox, c->size(), parts.checkboxGap);
    if (parts.bullet == u"-" || parts.bullet == u"+" || parts.bullet == u"*") {
        if (auto tag = descriptionTag(rest)) {
            parts.tag = tag;
            SV whole;
            take(whole, tag->tag.size() + tag->separator.size(), parts.tagGap);
        }
    }
    parts.rest = rest;
    return parts;
}

std::optional<std::u16string_view> Parser::counter(std::u16string_view s) {
    // Most items have none: their first units tell without a look at
    // characters (a check box begins with "[" too). Both are below the
    // joiners: the "@" is whole unless a mark follows it.
    if (s.size() < 2 || s[0] != u'[' || s[1] != u'@' || !isCharAt(s, 1, u'@')) return std::nullopt;
    std::size_t p = 2;
    if (s.substr(p).starts_with(u"start:")) p += 6;
    std::size_t q = p;
    while (q < s.size() && s[q] >= u'0' && s[q] <= u'9') ++q;
    if (q == p) {
        if (p < s.size() && ((s[p] >= u'a' && s[p] <= u'z') || (s[p] >= u'A' && s[p] <= u'Z')))
            q = p + 1;
        else
            return std::nullopt;
    }
    if (!isCharAt(s, q, u']')) return std::nullopt;
    return s.substr(0, q + 1);
}

std::optional<std::u16string_view> Parser::checkbox(std::u16string_view s) {
    if (s.size() < 3 || !isCharAt(s, 0, u'[') || !isCharAt(s, 2, u']')) return std::nullopt;
    const char16_t mark = s[1];
    if (mark != u'x' && mark != u'X' && mark != u' ' && mark != u'-') return std::nullopt;
    if (clusterEnd(s, 1) != 2) return std::nullopt;
    if (s.size() > 3 && !isSpaceOrTab(s, 3)) return std::nullopt;
    return s.substr(0, 3);
}

std::optional<Parser::DescriptionTag> Parser::descriptionTag(std::u16string_view s) {
    // The last blank followed by "::" and a blank or the end: most items
    // have no colon at all, so the colons are searched for, not the blanks,
    // and an item without one is told before its line's end is looked for.
    const std::size_t firstColon = findUnit(s, u':');
    if (firstColon == npos) return std::nullopt;
    const SV l = s.substr(0, findEitherUnit(s, u'\n', u'\r'));
    auto isBlank = [&](std::size_t p) { return l[p] == u' ' || l[p] == u'\t'; };
    std::optional<std::size_t> last;
    for (std::size_t c = firstColon < l.size() ? firstColon : npos; c != npos; c = findUnit(l, u':', c + 1))
        if (c > 0 && isBlank(c - 1) && c + 1 < l.size() && l[c + 1] == u':' &&
            (c + 2 == l.size() || isBlank(c + 2)))
            last = c - 1;
    if (!last) return std::nullopt;
    return DescriptionTag{s.substr(0, *last), s.substr(*last, 3)};
}

void Parser::table(std::int64_t limit, std::optional<std::int64_t> floor) {
    builder.start(SyntaxKind::table);
    while (i < limit && cls(i).is(Kind::tableRow) && (!floor || indentOf(i) > *floor)) tableRow();
    tableFormulas(limit, floor);
    builder.finish();
}

void Parser::tableFormulas(std::int64_t limit, std::optional<std::int64_t> floor) {
    while (i < limit && cls(i).is(Kind::keyword) && cls(i).name == u"TBLFM" && (!floor || indentOf(i) > *floor))
        single(SyntaxKind::tableFormula);
}

void Parser::tableRow() {
    const RawLine& l = raw(i);
    if (!reusableRows.empty()) {
        auto it = reusableRows.find(std::u16string(l.whole()));
        if (it != reusableRows.end()) {
            builder.node(it->second);
            ++i;
            return;
        }
    }
    // A row of plain cells between bars, as most are, is made at once.
    if (const SV content = l.content(); isCharAt(content, 0, u'|') && !isCharAt(content, 1, u'-') &&
                                        plainRow(content, l.ending())) {
        ++i;
        return;
    }
    builder.start(SyntaxKind::tableRow);
    const SV rest = whitespace(l.content());
    if (isCharAt(rest, 0, u'|') && isCharAt(rest, 1, u'-')) {
        builder.token(SyntaxKind::text, rest);
    } else {
        tableCells(rest);
    }
    builder.token(SyntaxKind::newline, l.ending());
    ++i;
    builder.finish();
}

std::optional<std::int64_t> Parser::tableElEnd(std::int64_t limit, std::optional<std::int64_t> floor) {
    // The walk's stopping point does not depend on where it starts within a
    // run, so every line of one run shares a single walk.
    std::int64_t walkEnd;
    if (tableElWalk_.from >= 0 && tableElWalk_.from <= i && i < tableElWalk_.walkEnd && tableElWalk_.floor == floor) {
        walkEnd = tableElWalk_.walkEnd;
    } else {
        walkEnd = i + 1;
        while (walkEnd < count() && (!floor || indentOf(walkEnd) > *floor)) {
            const SV rest = restAfterIndent(walkEnd);
            if (!isCharAt(rest, 0, u'+') && !isCharAt(rest, 0, u'|')) break;
            ++walkEnd;
        }
        tableElWalk_ = {i, walkEnd, floor};
    }
    const std::int64_t stop = std::min(walkEnd, limit);
    if (stop > i + 1 && cls(stop - 1).is(Kind::tableElRule)) return stop;
    return std::nullopt;
}

void Parser::tableEl(std::int64_t end, std::int64_t limit, std::optional<std::int64_t> floor) {
    builder.start(SyntaxKind::tableEl);
    lineRun(i, end);
    i = std::max(i, end);
    tableFormulas(limit, floor);
    builder.finish();
}

void Parser::footnoteDefinition(std::int64_t limit) {
    std::int64_t j = i + 1;
    while (j < limit && cls(j).is(Kind::plain)) ++j;
    builder.start(SyntaxKind::footnoteDefinition);
    const SV content = raw(i).content();
    const std::size_t close = findChar(content, u']');
    const std::size_t markerEnd = close == npos ? content.size() : close + 1;
    builder.token(SyntaxKind::marker, content.substr(0, markerEnd));
    scanInlineLines(content.data() + markerEnd, i, j - 1);
    builder.finish();
    i = j;
}

} // namespace quivane
