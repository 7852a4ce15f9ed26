#include "OrgCore/Agenda/AgendaQuickRead.h"

#include <memory>

#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Inline.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/ModelText.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

namespace {

using Kind = LineClass::Kind;
using SV = std::u16string_view;
using Range = AgendaWalked::Range;

// The text after the leading spaces and tabs, as the parser's tokens split it.
SV afterWhitespace(SV s) {
    return s.substr(Parser::leadingBlanks(s).size());
}

// Only a "<" or "[" before a digit, or "<%%(", can open a timestamp: a
// stretch without one holds none, and is not scanned.
bool mayHoldStamp(SV s) {
    // Both brackets are looked for in one vectorised pass: most stretches
    // hold neither, and a stretch is read once instead of once a bracket.
    for (std::size_t k = findEitherUnit(s, u'<', u'['); k != SV::npos && k + 1 < s.size();
         k = findEitherUnit(s, u'<', u'[', k + 1))
        if ((s[k + 1] >= u'0' && s[k + 1] <= u'9') || (s[k] == u'<' && s.substr(k, 4) == u"<%%(")) return true;
    return false;
}

// One reading of a text, the block parser's rules followed line by line.
class QuickReader {
  public:
    QuickReader(SV text, const OrgSettings& defaults)
        : text_(text), parser_(text, defaults) {}

    std::optional<AgendaQuickRead> read() {
        std::size_t headings = 0;
        for (const auto& c : parser_.info) {
            if (c.cls.is(Kind::inlineTask) || c.cls.is(Kind::tableElRule)) return std::nullopt;
            headings += c.cls.is(Kind::heading);
        }
        AgendaQuickRead out{OrgTree(GreenNodePtr(), parser_.settings),
                            DocumentModel(OrgTree(GreenNodePtr(), parser_.settings)),
                            {}};
        model_ = &out.model;
        walked_ = &out.walked;
        // Every heading line is a heading of the model: its records are
        // made in place, where a growing vector moved each of them again.
        model_->headings.reserve(headings);
        walked_->stamps.reserve(headings);
        firsts_.reserve(headings);
        zerothSection();
        while (i_ < count() && cls(i_).is(Kind::heading))
            section();
        return out;
    }

  private:
    std::int64_t count() const { return static_cast<std::int64_t>(parser_.lines.size()); }
    const LineClass& cls(std::int64_t l) const { return parser_.info[static_cast<std::size_t>(l)].cls; }
    std::int64_t indentOf(std::int64_t l) const { return parser_.info[static_cast<std::size_t>(l)].indent; }
    const RawLine& raw(std::int64_t l) const { return parser_.lines[static_cast<std::size_t>(l)]; }
    std::int64_t offsetOf(const char16_t* at) const { return static_cast<std::int64_t>(at - text_.data()); }
    Range lineRange(std::int64_t l) const {
        const std::int64_t start = offsetOf(raw(l).content().data());
        return {start, start + static_cast<std::int64_t>(raw(l).whole().size())};
    }
    std::optional<std::int64_t> endOf(std::int64_t l) const { return parser_.blockEnds.find(l); }

    bool isPropertiesBegin(std::int64_t l) const { return parser_.isPropertiesBegin(l); }

    // Blank lines and comments, then the file's property drawer and elements.
    void zerothSection() {
        if (count() == 0 || cls(0).is(Kind::heading)) return;
        while (i_ < count() && (cls(i_).is(Kind::blank) || cls(i_).is(Kind::comment)))
            ++i_;
        if (i_ < count() && isPropertiesBegin(i_)) propertyDrawer(*endOf(i_));
        while (i_ < count() && !cls(i_).is(Kind::heading))
            element(count(), std::nullopt);
    }

    // A heading, its planning line and property drawer, and the elements of
    // its section up to the next heading. Its parent is the nearest heading
    // before it of a lower level, as the parser's nested sections make it.
    void section() {
        const std::int64_t level = cls(i_).level;
        while (!open_.empty() && open_.back().second >= level)
            open_.pop_back();
        heading_ = static_cast<std::int64_t>(model_->headings.size());
        HeadingInfo info;
        if (!open_.empty()) info.parent = open_.back().first;
        open_.emplace_back(heading_, level);
        walked_->stamps.emplace_back();
        firsts_.emplace_back();
        headingLine(info);
        model_->headings.push_back(std::move(info));
        ++i_;
        if (i_ < count() && cls(i_).is(Kind::planning)) {
            walked_->planning.push_back(lineRange(i_));
            ++i_;
        }
        if (i_ < count() && isPropertiesBegin(i_)) propertyDrawer(*endOf(i_));
        while (i_ < count() && !cls(i_).is(Kind::heading))
            element(count(), std::nullopt);
    }

    // The facts the model reads of a heading line, split by the parser.
    void headingLine(HeadingInfo& info) {
        const Range range = lineRange(i_);
        info.headingRange = {range.start, range.end};
        const Parser::HeadingSplit split = parser_.splitHeading(raw(i_).content());
        info.level = static_cast<std::int64_t>(split.stars.size());
        if (!split.todo.empty()) info.todo = std::u16string(split.todo);
        if (split.priority.size() >= 3)
            info.setPriority(std::u16string(split.priority.substr(2, split.priority.size() - 3)));
        info.title = std::u16string(split.rest.title);
        if (!split.rest.tags.empty())
            for (auto tag : ModelText::splitWhere(split.rest.tags, [](char16_t u) { return u == u':'; }))
                info.localTags.emplace_back(tag);
        info.isDone = info.todo && parser_.settings.isDone(*info.todo);
        stamps(split.rest.title);
    }

    // The drawer's property lines, the heading's properties (or the file's).
    void propertyDrawer(std::int64_t end) {
        const auto add = [&](Property property) {
            if (heading_ >= 0) {
                model_->headings[static_cast<std::size_t>(heading_)].editProperties().push_back(std::move(property));
            } else {
                model_->fileProperties.push_back(std::move(property));
            }
        };
        ++i_;
        for (; i_ < end; ++i_) {
            if (cls(i_).is(Kind::blank)) continue;
            walked_->properties.push_back(lineRange(i_));
            if (auto property = Property::fromLine(raw(i_).whole())) add(std::move(*property));
        }
        if (i_ < count()) ++i_;
    }

    void element(std::int64_t limit, std::optional<std::int64_t> floor) {
        const std::int64_t startLine = i_;
        const auto& c = cls(i_);
        auto endBefore = [&](std::int64_t l) -> std::optional<std::int64_t> {
            auto e = endOf(l);
            if (e && *e < limit && *e >= l) return e;
            return std::nullopt;
        };
        switch (c.kind) {
        case Kind::blockBegin:
        case Kind::dynamicBegin:
        case Kind::latexBegin:
            if (auto e = endBefore(i_)) {
                if (c.is(Kind::blockBegin)) sourceBody(*e);
                i_ = *e + 1;
            } else {
                paragraph(limit, floor);
            }
            break;
        case Kind::drawerBegin:
            if (auto e = endBefore(i_); e && *e > i_) {
                ++i_;
                while (i_ < *e)
                    element(*e, std::nullopt);
                ++i_;
            } else {
                paragraph(limit, floor);
            }
            break;
        case Kind::keyword:
            if (!isAffiliatedKey(c.name)) keyword(raw(i_).whole());
            ++i_;
            break;
        case Kind::comment:
        case Kind::fixedWidth:
            consecutive(limit, floor, c.kind);
            break;
        case Kind::blank:
        case Kind::horizontalRule:
        case Kind::diarySexp:
        case Kind::clock:
            ++i_;
            break;
        case Kind::tableRow:
            table(limit, floor);
            break;
        case Kind::footnoteDefinition:
            footnoteDefinition(limit);
            break;
        case Kind::listItem:
            if (listDepth_ < Parser::maxListDepth) {
                list(limit, floor);
            } else {
                paragraph(limit, floor);
            }
            break;
        default:
            paragraph(limit, floor);
            break;
        }
        if (i_ == startLine) ++i_;
    }

    // A source block's lines between its first and its last.
    void sourceBody(std::int64_t end) {
        if (!DocumentModel::opensSrcBlock(raw(i_).content())) return;
        const SV text = spanThrough(raw(i_).content().data(), raw(end));
        walked_->sourceBody(text, offsetOf(text.data()));
    }

    // A keyword line: the scan's CATEGORY and ARCHIVE, the model's FILETAGS and PROPERTY.
    void keyword(SV whole) {
        walked_->keyword(whole);
        DocumentModel::readFileKeyword(whole, model_->fileTags, model_->fileProperties);
    }

    void consecutive(std::int64_t limit, std::optional<std::int64_t> floor, Kind matching) {
        ++i_;
        while (i_ < limit && cls(i_).is(matching) && (!floor || indentOf(i_) > *floor))
            ++i_;
    }

    // Whether line j goes on a paragraph, by the parser's own rule.
    bool paragraphContinues(std::int64_t j) const { return parser_.paragraphContinues(j); }

    void paragraph(std::int64_t limit, std::optional<std::int64_t> floor) {
        std::int64_t j = i_ + 1;
        while (j < limit) {
            if (floor && indentOf(j) <= *floor) break;
            if (!paragraphContinues(j)) break;
            ++j;
        }
        stamps(spanThrough(raw(i_).content().data(), raw(j - 1)));
        i_ = j;
    }

    void list(std::int64_t limit, std::optional<std::int64_t> floor) {
        const std::int64_t base = indentOf(i_);
        ++listDepth_;
        while (i_ < limit && cls(i_).is(Kind::listItem) && indentOf(i_) == base && (!floor || base > *floor))
            item(base, limit);
        --listDepth_;
    }

    // An item's tag and first paragraph, then its elements.
    void item(std::int64_t base, std::int64_t limit) {
        const std::int64_t d = i_;
        const Parser::ItemSplit parts = Parser::splitItem(raw(d).content());
        if (parts.tag) stamps(parts.tag->tag);
        const SV rest = parts.rest;
        std::int64_t g = d + 1;
        while (g < limit && indentOf(g) > base && paragraphContinues(g))
            ++g;
        if (!rest.empty() || g > d + 1) stamps(spanThrough(rest.data(), raw(g - 1)));
        i_ = g;
        while (i_ < limit) {
            const auto& c = cls(i_);
            if (c.is(Kind::heading)) break;
            if (c.is(Kind::blank)) {
                std::int64_t k = i_;
                while (k < limit && cls(k).is(Kind::blank))
                    ++k;
                if (k - i_ >= 2 || k >= limit) break;
                const auto& next = cls(k);
                if (next.is(Kind::listItem) && indentOf(k) == base) {
                    ++i_;
                    break;
                }
                if (!next.is(Kind::heading) && indentOf(k) > base) {
                    ++i_;
                    continue;
                }
                break;
            }
            if (indentOf(i_) <= base) break;
            element(limit, base);
        }
    }

    void table(std::int64_t limit, std::optional<std::int64_t> floor) {
        while (i_ < limit && cls(i_).is(Kind::tableRow) && (!floor || indentOf(i_) > *floor)) {
            const SV rest = afterWhitespace(raw(i_).content());
            if (!(isCharAt(rest, 0, u'|') && isCharAt(rest, 1, u'-'))) {
                std::size_t cellStart = 0;
                for (std::size_t p = findChar(rest, u'|'); p != SV::npos; p = findChar(rest, u'|', p + 1)) {
                    if (p != 0) stamps(rest.substr(cellStart, p - cellStart));
                    cellStart = p + 1;
                }
                if (cellStart < rest.size()) stamps(rest.substr(cellStart));
            }
            ++i_;
        }
        while (i_ < limit && cls(i_).is(Kind::keyword) && cls(i_).name == u"TBLFM" &&
               (!floor || indentOf(i_) > *floor))
            ++i_;
    }

    void footnoteDefinition(std::int64_t limit) {
        std::int64_t j = i_ + 1;
        while (j < limit && cls(j).is(Kind::plain))
            ++j;
        const SV content = raw(i_).content();
        const std::size_t close = findChar(content, u']');
        const std::size_t markerEnd = close == SV::npos ? content.size() : close + 1;
        stamps(spanThrough(content.data() + markerEnd, raw(j - 1)));
        i_ = j;
    }

    // The timestamps the inline scanner finds in one stretch of inline text,
    // for the current heading (none before the first).
    void stamps(SV stretch) {
        if (stretch.empty() || !mayHoldStamp(stretch)) return;
        if (!scanner_)
            scanner_ = std::make_unique<InlineScanner>(stretch, parser_.settings.radioTargets);
        else
            scanner_->load(stretch);
        // One builder for every stretch, as one parse has: each would
        // otherwise take slabs of its own for a few nodes.
        builder_.start(SyntaxKind::paragraph);
        scanner_->scan({0, scanner_->count()}, builder_, false);
        builder_.finish();
        const GreenNodePtr root = builder_.takeRoot();
        if (!root) return;
        // The walk's stack is the reader's, kept between stretches.
        std::vector<Frame>& stack = stack_;
        stack.clear();
        stack.push_back({root->children().begin(), root->children().end(), offsetOf(stretch.data())});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.end) {
                stack.pop_back();
                continue;
            }
            const auto child = *f.next;
            ++f.next;
            const std::int64_t offset = f.offset;
            f.offset += child.length;
            if (!child.isNode()) continue;
            if (child.kind != SyntaxKind::timestamp) {
                stack.push_back({child.node->children().begin(), child.node->children().end(), offset});
                continue;
            }
            // The tree spells its text, so the stamp is the text at its offset.
            const SV stamp = text_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(child.length));
            const bool active = !stamp.empty() && stamp.front() == u'<';
            if (active) walked_->active.push_back(offset);
            if (heading_ < 0) continue;
            // Of an entry's stamps the scan reads its first active and its
            // first inactive one: the others are not written at all.
            Firsts& firsts = firsts_[static_cast<std::size_t>(heading_)];
            bool& kept = active ? firsts.active : firsts.inactive;
            if (kept) continue;
            kept = true;
            walked_->stamps[static_cast<std::size_t>(heading_)].emplace_back(stamp);
        }
    }

    SV text_;
    Parser parser_;
    DocumentModel* model_ = nullptr;
    AgendaWalked* walked_ = nullptr;
    std::int64_t i_ = 0;
    std::int64_t heading_ = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> open_; // heading index, level
    int listDepth_ = 0;
    std::unique_ptr<InlineScanner> scanner_;
    GreenBuilder builder_;
    struct Frame {
        GreenNode::Iterator next, end;
        std::int64_t offset;
    };
    std::vector<Frame> stack_;
    // Per heading: whether its first active and first inactive stamps are kept.
    struct Firsts {
        bool active = false;
        bool inactive = false;
    };
    std::vector<Firsts> firsts_;
};

} // namespace

void AgendaWalked::keyword(std::u16string_view line) {
    const auto trimmed = AgendaText::trimWhite(line);
    const auto upper = toUpperFull(trimmed.substr(0, std::min<std::size_t>(trimmed.size(), 12)));
    if (upper.starts_with(u"#+CATEGORY:"))
        category = std::u16string(AgendaText::trimWhite(trimmed.substr(11)));
    else if (!archive && upper.starts_with(u"#+ARCHIVE:"))
        archive = std::u16string(AgendaText::trimWhite(trimmed.substr(10)));
}

void AgendaWalked::sourceBody(std::u16string_view text, std::int64_t offset) {
    const auto firstBreak = text.find(u'\n');
    auto lastLine = text.size();
    while (lastLine > 0 && (text[lastLine - 1] == u'\n' || text[lastLine - 1] == u'\r'))
        --lastLine;
    lastLine = text.rfind(u'\n', lastLine == 0 ? 0 : lastLine - 1);
    if (firstBreak != SV::npos && lastLine != SV::npos && lastLine > firstBreak)
        sourceBodies.push_back({offset + std::int64_t(firstBreak) + 1, offset + std::int64_t(lastLine) + 1});
}

namespace AgendaQuick {

std::optional<AgendaQuickRead> read(std::u16string_view text, const OrgSettings& defaults) {
    return QuickReader(text, defaults).read();
}

} // namespace AgendaQuick

} // namespace quivane
