#include "OrgApp/Export/PageReader.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QUrl>

#include "OrgApp/Export/PageStyle.h"
#include "OrgApp/Export/PageText.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PageReader {

namespace {

using PageStyle::ListMarker;
using PageText::decodeInto;
using PageText::isNameUnit;
using PageText::markerText;
using Alignment = RichParagraphStyle::Alignment;

// CSS pixels to points.
constexpr double pointsPerPixel = 0.75;
// The indent of one list level and of a quotation, in pixels.
constexpr double indentStep = 40;

enum class Kind { inlineElement, block, list, listItem, table, row, cell, hidden };

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char16_t lowered(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// `text` in lower case (ASCII letters only) into `out`, at once.
void loweredInto(std::u16string& out, std::u16string_view text) {
    out.assign(text);
    for (char16_t& c : out)
        c = lowered(c);
}

bool oneOf(std::u16string_view name, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

int headingLevel(std::u16string_view tag) {
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'7')
        return std::min(tag[1] - u'0', 6);
    return 0;
}

Kind classify(std::u16string_view tag) {
    if (tag == u"ul" || tag == u"ol" || tag == u"menu" || tag == u"dir") return Kind::list;
    if (tag == u"li") return Kind::listItem;
    if (tag == u"table") return Kind::table;
    if (tag == u"tr") return Kind::row;
    if (tag == u"td" || tag == u"th") return Kind::cell;
    if (tag == u"head" || tag == u"svg" || tag == u"noscript" || tag == u"object" || tag == u"iframe" ||
        tag == u"select" || tag == u"video" || tag == u"audio" || tag == u"canvas")
        return Kind::hidden;
    if (headingLevel(tag) ||
        oneOf(tag, {u"p",       u"div",     u"pre",    u"blockquote", u"dl",         u"dt",      u"dd",
                    u"html",    u"body",    u"center", u"section",    u"article",    u"header",  u"footer",
                    u"nav",     u"aside",   u"main",   u"figure",     u"figcaption", u"caption", u"address",
                    u"details", u"summary", u"hgroup", u"fieldset",   u"legend",     u"form",    u"thead",
                    u"tbody",   u"tfoot",   u"hr"}))
        return Kind::block;
    return Kind::inlineElement;
}

// What a tag name is, looked up once per element: pages hold hundreds of
// thousands of them.
// The look an element's tag alone gives it (see ownLook).
enum class Look {
    none,
    spaced, // p, pre, blockquote, dl
    dd,
    center,
    bold,
    italic,
    underline,
    strike,
    sub,
    sup,
    code,
    big,
    small,
    th,
    anchor
};

Look lookOf(std::u16string_view name) {
    if (name == u"p" || name == u"pre" || name == u"blockquote" || name == u"dl") return Look::spaced;
    if (name == u"dd") return Look::dd;
    if (name == u"center") return Look::center;
    if (name == u"b" || name == u"strong") return Look::bold;
    if (oneOf(name, {u"i", u"em", u"cite", u"dfn", u"var"})) return Look::italic;
    if (name == u"u" || name == u"ins") return Look::underline;
    if (name == u"s" || name == u"del" || name == u"strike") return Look::strike;
    if (name == u"sub") return Look::sub;
    if (name == u"sup") return Look::sup;
    if (oneOf(name, {u"code", u"tt", u"kbd", u"samp"})) return Look::code;
    if (name == u"big") return Look::big;
    if (name == u"small") return Look::small;
    if (name == u"th") return Look::th;
    if (name == u"a") return Look::anchor;
    return Look::none;
}

// The open elements a start tag may close by HTML's implied end tags,
// told apart by name (see closeImplied).
enum class Closer { none, p, li, term, cell, row, section };

Closer closerOf(std::u16string_view name) {
    if (name == u"p") return Closer::p;
    if (name == u"li") return Closer::li;
    if (name == u"dt" || name == u"dd") return Closer::term;
    if (name == u"td" || name == u"th") return Closer::cell;
    if (name == u"tr") return Closer::row;
    if (name == u"thead" || name == u"tbody" || name == u"tfoot") return Closer::section;
    return Closer::none;
}

struct TagInfo {
    Kind kind = Kind::inlineElement;
    bool isVoid = false;
    bool rawText = false;
    Look look = Look::none;
    Closer closer = Closer::none;
};

bool isVoidName(std::u16string_view tag);
bool isRawTextName(std::u16string_view tag);

const TagInfo& infoOf(const std::u16string& tag) {
    thread_local std::unordered_map<std::u16string, TagInfo> known;
    // A tag is asked about several times in a row, a question at a time.
    thread_local std::u16string lastName;
    thread_local const TagInfo* last = nullptr;
    if (last && tag == lastName) return *last;
    if (const auto it = known.find(tag); it != known.end()) {
        lastName = tag;
        return *(last = &it->second);
    }
    if (known.size() > 4096) known.clear(); // names made up by a page are not kept forever
    lastName = tag;
    return *(last = &(known[tag] = TagInfo{classify(tag), isVoidName(tag), isRawTextName(tag), lookOf(tag),
                                           closerOf(tag)}));
}

bool isVoidName(std::u16string_view tag) {
    return oneOf(tag, {u"br", u"img", u"hr", u"meta", u"link", u"input", u"col", u"area", u"base", u"wbr",
                       u"source", u"embed", u"param", u"track", u"keygen"});
}

bool isRawTextName(std::u16string_view tag) {
    return oneOf(tag, {u"style", u"script", u"title", u"textarea", u"template", u"xmp"});
}

bool monospaceFamily(std::u16string_view family) {
    std::u16string f;
    for (char16_t c : family)
        f += lowered(c);
    return oneOf(f, {u"monospace", u"menlo", u"consolas", u"courier new", u"courier", u"monaco",
                     u"dejavu sans mono", u"liberation mono", u"ui-monospace"});
}

// The attributes the reader looks at, told apart once per attribute.
enum class Attribute { other, id, classes, style, href, align, type, start, value, colspan };

Attribute attributeOf(std::u16string_view name) {
    switch (name.size()) {
    case 2:
        return name == u"id" ? Attribute::id : Attribute::other;
    case 4:
        return name == u"href" ? Attribute::href : name == u"type" ? Attribute::type : Attribute::other;
    case 5:
        return name == u"class"   ? Attribute::classes
               : name == u"style" ? Attribute::style
               : name == u"align" ? Attribute::align
               : name == u"start" ? Attribute::start
               : name == u"value" ? Attribute::value
                                  : Attribute::other;
    case 7:
        return name == u"colspan" ? Attribute::colspan : Attribute::other;
    default:
        return Attribute::other;
    }
}

struct Tag {
    std::u16string name; // lower case
    std::u16string id, style, href, align, type;
    std::vector<std::u16string> classes;
    std::optional<std::int64_t> start, value, colspan;
    bool hasHref = false;
};

std::optional<std::int64_t> integer(std::u16string_view text) {
    std::int64_t value = 0;
    std::size_t i = 0;
    bool negative = false;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const std::size_t digits = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - digits < 9; ++i)
        value = value * 10 + (text[i] - u'0');
    if (i == digits) return std::nullopt;
    return negative ? -value : value;
}

struct Node {
    std::u16string tag;
    Kind kind = Kind::inlineElement;
    Closer closer = Closer::none; // what the tag's name closes by implied end tags
    std::u16string id;
    std::vector<std::u16string> classes;
    RichAttributes chars;
    double top = 0, bottom = 0; // margins, pixels
    double indent = 0;          // this element's own left indent, pixels
    std::optional<Alignment> alignment;
    bool preformatted = false;
    ListMarker marker = ListMarker::unset; // the list's markers, inherited by its items
    int listLevel = 0;                     // enclosing lists, this one included
    std::int64_t counter = 0;              // a list's last item number
    // A table's model and position, a row's number, a cell's place.
    std::shared_ptr<RichTable> table;
    int row = -1;
    int column = 0;
    std::optional<RichTableCell> cell;
    std::size_t paragraphsAtOpen = 0;
    friend bool operator==(const Node&, const Node&) = default;
};

class Reader {
  public:
    // A reader of the page from its start; `units` is about how much of it
    // this reader reads, for the room its text is given.
    Reader(std::u16string_view html, const std::optional<std::u16string>& directory, std::size_t units)
        : html_(html), directory_(directory) {
        stack_.reserve(maxDepth + 1);
        elements_.reserve(maxDepth + 1);
        Node root;
        root.tag = u"#root";
        root.kind = Kind::block;
        root.chars.font = RichFont{};
        push(std::move(root));
        reserve(units);
    }

    // A reader that goes on from where `at` stands, with nothing read yet
    // and no paragraph before it to end (see readInPieces).
    Reader(const Reader& at, std::size_t units)
        : html_(at.html_), directory_(at.directory_), sheet_(at.sheet_.unshared()), stack_(at.stack_),
          sheetTexts_(at.sheetTexts_), hiddenDepth_(at.hiddenDepth_), open_(at.open_), started_(at.started_),
          marker_(at.marker_), markerDepth_(at.markerDepth_) {
        stack_.reserve(maxDepth + 1);
        elements_.reserve(maxDepth + 1);
        // Every run copies its element's attributes: readers side by side
        // that shared the fonts' objects would wait on each other's counts.
        for (Node& n : stack_)
            n.chars = n.chars.unshared();
        // The elements view the strings of this reader's own nodes.
        for (const Node& n : stack_)
            elements_.push_back({n.tag, n.id, {n.classes.begin(), n.classes.end()}});
        startedHere_ = started_;
        reserve(units);
    }

    // Reads from `from` up to `stop`, a "<" of the page, and returns where
    // it stopped: `stop`, or past it when the stretch's last markup (a tag,
    // a comment, a style element's text) reaches over it.
    std::size_t readPart(std::size_t from, std::size_t stop) {
        std::size_t i = from;
        const std::size_t size = html_.size();
        while (i < stop) {
            const std::size_t lt = findUnit(html_, u'<', i);
            const std::size_t textEnd = lt == std::u16string_view::npos ? size : lt;
            if (textEnd > i) text(html_.substr(i, textEnd - i));
            if (lt == std::u16string_view::npos) return size;
            if (lt >= stop) return lt;
            i = markup(lt);
        }
        return i;
    }

    AttributedText read() {
        readPart(0, html_.size());
        return finish();
    }

    // The text read, its last paragraph ended.
    AttributedText finish() {
        closeParagraph();
        return std::move(out_);
    }
    // The text read, for a reader that another goes on from.
    AttributedText taken() { return std::move(out_); }

    // Whether another reader may start from this one's state: between
    // paragraphs, outside lists, tables and hidden elements, where none of
    // the state a copy leaves behind matters to what follows.
    bool canStartPiece() const {
        if (open_ || marker_ || hiddenDepth_ > 0) return false;
        return std::none_of(stack_.begin(), stack_.end(), [](const Node& n) {
            return n.kind == Kind::cell || n.kind == Kind::listItem || n.kind == Kind::row ||
                   n.kind == Kind::table || n.kind == Kind::list;
        });
    }
    // Whether this reader now stands where `start` stood, with the same open
    // elements and style sheet, so that a reader started from `start` reads
    // what follows as this one would have.
    bool standsAs(const Reader& start) const {
        return !open_ && !marker_ && hiddenDepth_ == start.hiddenDepth_ && sheetTexts_ == start.sheetTexts_ &&
               stack_ == start.stack_;
    }
    // Whether a paragraph was begun since the reader started.
    bool began() const { return started_ != startedHere_; }
    // The attributes of the line feed the next paragraph starts with.
    const std::optional<RichAttributes>& ending() const { return ending_; }

  private:
    void reserve(std::size_t units) {
        // The text is about half the page, a run some dozens of its units;
        // pages of memory reserved and never written cost nothing.
        out_.reserve(units / 2 + 16, units / 24 + 16);
    }

    // --- Markup ---

    // Reads the markup at `at` (a "<"), returns where reading goes on.
    std::size_t markup(std::size_t at) {
        const std::size_t size = html_.size();
        if (at + 1 >= size) {
            text(html_.substr(at));
            return size;
        }
        const char16_t next = html_[at + 1];
        if (next == u'!') {
            if (html_.substr(at, 4) == u"<!--") {
                const std::size_t end = html_.find(u"-->", at + 4);
                return end == std::u16string_view::npos ? size : end + 3;
            }
            const std::size_t end = findUnit(html_, u'>', at);
            return end == std::u16string_view::npos ? size : end + 1;
        }
        if (next == u'?') {
            const std::size_t end = findUnit(html_, u'>', at);
            return end == std::u16string_view::npos ? size : end + 1;
        }
        if (next == u'/') {
            const std::size_t from = at + 2;
            std::size_t i = from;
            while (i < size && isNameUnit(html_[i]))
                ++i;
            std::u16string& name = endName_;
            loweredInto(name, html_.substr(from, i - from));
            const std::size_t end = findUnit(html_, u'>', i);
            if (!name.empty()) endTag(name);
            return end == std::u16string_view::npos ? size : end + 1;
        }
        if (!((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'))) {
            text(html_.substr(at, 1));
            return at + 1;
        }
        Tag tag;
        std::size_t i = at + 1;
        while (i < size && isNameUnit(html_[i]))
            ++i;
        loweredInto(tag.name, html_.substr(at + 1, i - at - 1));
        bool selfClosing = false;
        i = attributes(i, tag, selfClosing);
        // What the name is, looked up once for the whole tag.
        const TagInfo info = infoOf(tag.name);
        if (info.rawText) {
            const std::size_t end = rawTextEnd(i, tag.name);
            if (tag.name == u"style") {
                sheet_.add(html_.substr(i, end - i));
                ++sheetTexts_;
            }
            const std::size_t close = findUnit(html_, u'>', end);
            return close == std::u16string_view::npos ? size : close + 1;
        }
        startTag(tag, info, selfClosing);
        return i;
    }

    // Reads attributes up to and past the closing ">".
    std::size_t attributes(std::size_t i, Tag& tag, bool& selfClosing) {
        const std::size_t size = html_.size();
        // Buffers kept from tag to tag: a page has hundreds of thousands.
        std::u16string& name = attributeName_;
        std::u16string& value = attributeValue_;
        while (i < size) {
            while (i < size && isSpace(html_[i]))
                ++i;
            if (i >= size) break;
            if (html_[i] == u'>') return i + 1;
            if (html_[i] == u'/') {
                selfClosing = i + 1 < size && html_[i + 1] == u'>';
                ++i;
                continue;
            }
            value.clear();
            const std::size_t nameStart = i;
            while (i < size && !isSpace(html_[i]) && html_[i] != u'=' && html_[i] != u'>' &&
                   !(html_[i] == u'/' && i + 1 < size && html_[i + 1] == u'>'))
                ++i;
            loweredInto(name, html_.substr(nameStart, i - nameStart));
            const Attribute attribute = attributeOf(name);
            while (i < size && isSpace(html_[i]))
                ++i;
            if (i < size && html_[i] == u'=') {
                ++i;
                while (i < size && isSpace(html_[i]))
                    ++i;
                std::u16string_view raw;
                if (i < size && (html_[i] == u'"' || html_[i] == u'\'')) {
                    const char16_t quote = html_[i++];
                    const std::size_t end = std::min(findUnit(html_, quote, i), size);
                    raw = html_.substr(i, end - i);
                    i = end + 1;
                } else {
                    const std::size_t start = i;
                    while (i < size && !isSpace(html_[i]) && html_[i] != u'>')
                        ++i;
                    raw = html_.substr(start, i - start);
                }
                if (attribute != Attribute::other) decodeInto(value, raw);
            }
            switch (attribute) {
            case Attribute::id:
                tag.id = value;
                break;
            case Attribute::classes: {
                std::size_t s = 0;
                for (std::size_t k = 0; k <= value.size(); ++k)
                    if (k == value.size() || isSpace(value[k])) {
                        if (k > s && tag.classes.size() < 32) tag.classes.push_back(value.substr(s, k - s));
                        s = k + 1;
                    }
                break;
            }
            case Attribute::style:
                tag.style = value;
                break;
            case Attribute::href:
                tag.href = value, tag.hasHref = true;
                break;
            case Attribute::align:
                tag.align = value;
                break;
            case Attribute::type:
                tag.type = value;
                break;
            case Attribute::start:
                tag.start = integer(value);
                break;
            case Attribute::value:
                tag.value = integer(value);
                break;
            case Attribute::colspan:
                tag.colspan = integer(value);
                break;
            case Attribute::other:
                break;
            }
        }
        return size;
    }

    // Where the raw text of a style or script element ends: its end tag, or the page's end.
    std::size_t rawTextEnd(std::size_t from, std::u16string_view name) const {
        for (std::size_t at = html_.find(u"</", from); at != std::u16string_view::npos;
             at = html_.find(u"</", at + 2)) {
            if (at + 2 + name.size() > html_.size()) break;
            bool same = true;
            for (std::size_t k = 0; k < name.size() && same; ++k)
                same = lowered(html_[at + 2 + k]) == name[k];
            if (same && (at + 2 + name.size() == html_.size() || !isNameUnit(html_[at + 2 + name.size()])))
                return at;
        }
        return html_.size();
    }

    bool hidden() const { return hiddenDepth_ > 0; }

    // --- Elements ---

    void startTag(Tag& tag, const TagInfo& info, bool selfClosing) {
        // A view, so that comparing with a name costs a length check first.
        const std::u16string_view name = tag.name;
        const Kind kind = info.kind;
        closeImplied(name, info);
        if (name == u"br") {
            lineBreak();
            return;
        }
        if (name == u"img") {
            if (!hidden()) openParagraph(); // a picture is content, though no text
            return;
        }
        if (name == u"hr") {
            closeParagraph();
            return;
        }
        if (info.isVoid || (selfClosing && kind == Kind::inlineElement)) return;
        if (stack_.size() >= maxDepth) return;
        if (kind != Kind::inlineElement) closeParagraph();

        Node node = inherited(tag, info);
        const Intrinsic intrinsic = ownLook(node, tag, info.look);
        styled(node, tag, intrinsic);
        placed(node, tag);
        push(std::move(node));
    }

    // A new element's node with what it inherits from its parent.
    Node inherited(Tag& tag, const TagInfo& info) const {
        const Node& parent = stack_.back();
        Node node;
        node.tag = tag.name;
        node.kind = info.kind;
        node.closer = info.closer;
        node.id = std::move(tag.id);
        node.classes = std::move(tag.classes);
        node.chars = parent.chars;
        node.chars.paragraph.reset();
        node.alignment = parent.alignment;
        node.preformatted = parent.preformatted;
        node.marker = parent.marker;
        node.listLevel = parent.listLevel;
        return node;
    }

    // What an element's font gets from its tag alone, applied once the style
    // sheet has had its say on the family and size.
    struct Intrinsic {
        bool monospace = false;
        double factor = 1;
    };

    // What the element is before any style sheet.
    Intrinsic ownLook(Node& node, const Tag& tag, Look look) const {
        const std::u16string_view name = tag.name;
        RichFont& font = *node.chars.font;
        Intrinsic own;
        if (const int level = headingLevel(name)) {
            static constexpr double sizes[] = {2.0, 1.5, 1.2, 1.0, 0.8, 0.7};
            static constexpr double tops[] = {18, 16, 14, 12, 12, 12};
            static constexpr double bottoms[] = {12, 12, 12, 12, 4, 4};
            font.bold = true;
            own.factor = sizes[level - 1];
            node.top = tops[level - 1];
            node.bottom = bottoms[level - 1];
        } else if (look == Look::spaced) {
            node.top = node.bottom = name == u"dl" ? 8 : 12;
            if (name == u"pre") node.preformatted = true, own.monospace = true;
            if (name == u"blockquote") node.indent = indentStep;
        } else if (look == Look::dd) {
            node.indent = 30;
        } else if (look == Look::center) {
            node.alignment = Alignment::center;
        } else if (look == Look::bold) {
            font.bold = true;
        } else if (look == Look::italic) {
            font.italic = true;
        } else if (look == Look::underline) {
            node.chars.underline = true;
        } else if (look == Look::strike) {
            node.chars.strikethrough = true;
        } else if (look == Look::sub) {
            node.chars.baselineOffset = -1;
        } else if (look == Look::sup) {
            node.chars.baselineOffset = 1;
        } else if (look == Look::code) {
            own.monospace = true;
        } else if (look == Look::big) {
            own.factor = 1.2;
        } else if (look == Look::small) {
            own.factor = 0.8;
        } else if (look == Look::th) {
            font.bold = true;
            node.alignment = Alignment::center;
        } else if (look == Look::anchor && tag.hasHref && !tag.href.empty()) {
            node.chars.underline = true;
            node.chars.foreground = RichColor{0, 0, 1, 1};
            node.chars.link = resolved(tag.href);
        }
        if (node.kind == Kind::list) listLook(node, tag);
        if (!tag.align.empty()) {
            std::u16string a;
            for (char16_t c : tag.align)
                a += lowered(c);
            if (a == u"center") node.alignment = Alignment::center;
            if (a == u"right") node.alignment = Alignment::right;
            if (a == u"left") node.alignment = Alignment::left;
            if (a == u"justify") node.alignment = Alignment::justified;
        }
        return own;
    }

    // A list's level, indent and markers.
    void listLook(Node& node, const Tag& tag) const {
        node.listLevel = stack_.back().listLevel + 1;
        node.indent = indentStep;
        if (stack_.back().listLevel == 0) node.top = node.bottom = 12;
        if (std::u16string_view(tag.name) == u"ol") {
            node.marker = ListMarker::decimal;
            if (tag.type == u"a") node.marker = ListMarker::lowerAlpha;
            if (tag.type == u"A") node.marker = ListMarker::upperAlpha;
            if (tag.type == u"i") node.marker = ListMarker::lowerRoman;
            if (tag.type == u"I") node.marker = ListMarker::upperRoman;
            node.counter = tag.start.value_or(1) - 1;
        } else {
            const int unordered = unorderedLevel() + 1;
            node.marker = unordered == 1   ? ListMarker::disc
                          : unordered == 2 ? ListMarker::circle
                                           : ListMarker::square;
        }
    }

    // The style sheet's rules, then the element's own style attribute.
    void styled(Node& node, const Tag& tag, const Intrinsic& own) {
        RichFont& font = *node.chars.font;
        PageStyle::Declarations d;
        if (!sheet_.empty()) {
            self_.tag = node.tag;
            self_.id = node.id;
            self_.classes.assign(node.classes.begin(), node.classes.end());
            d = sheet_.match(self_, elements_);
        }
        if (!tag.style.empty()) d.merge(PageStyle::parseDeclarations(tag.style));
        if (d.points) font.pointSize = *d.points;
        font.pointSize *= own.factor * d.factor.value_or(1);
        if (d.family) font.family = d.family;
        font.monospace =
            d.family ? own.monospace || monospaceFamily(*d.family) : font.monospace || own.monospace;
        if (d.bold) font.bold = *d.bold;
        if (d.italic) font.italic = *d.italic;
        if (d.underline) node.chars.underline = *d.underline;
        if (d.strikethrough) node.chars.strikethrough = *d.strikethrough;
        if (d.color) node.chars.foreground = d.color;
        // A block's background shades the block, not its text.
        if (d.background && node.kind == Kind::inlineElement) node.chars.background = d.background;
        if (d.baseline) node.chars.baselineOffset = *d.baseline;
        if (d.alignment) node.alignment = d.alignment;
        if (d.marker != ListMarker::unset) node.marker = d.marker;
        if (d.preformatted) node.preformatted = *d.preformatted;
    }

    // A table's model, a row's number, a cell's place and an item's marker.
    void placed(Node& node, const Tag& tag) {
        if (node.kind == Kind::table) {
            node.table = std::make_shared<RichTable>(RichTable{1});
        } else if (node.kind == Kind::row) {
            if (Node* table = nearest(Kind::table)) {
                ++table->row;
                table->column = 0;
            }
        } else if (node.kind == Kind::cell) {
            if (Node* table = nearest(Kind::table)) {
                table->row = std::max(table->row, 0);
                node.cell = RichTableCell{table->table, table->row, table->column};
                const std::int64_t span = std::clamp<std::int64_t>(tag.colspan.value_or(1), 1, 1000);
                table->column = int(std::min<std::int64_t>(table->column + span, 1'000'000));
                table->table->columns = std::max(table->table->columns, table->column);
            }
        } else if (node.kind == Kind::listItem) {
            if (Node* list = nearest(Kind::list)) {
                list->counter = tag.value ? *tag.value : list->counter + 1;
                marker_ = markerText(node.marker, list->counter);
                markerDepth_ = stack_.size();
            }
        }
    }

    void endTag(std::u16string_view name) {
        if (name == u"br") {
            lineBreak(); // "</br>" breaks a line as "<br>" does
            return;
        }
        for (std::size_t k = stack_.size(); k-- > 1;) {
            if (stack_[k].tag != name) continue;
            while (stack_.size() > k)
                pop();
            return;
        }
    }

    // HTML's implied end tags: a block closes an open paragraph, an item
    // the item before it, a cell or row the one before it.
    void closeImplied(std::u16string_view name, const TagInfo& info) {
        const Kind kind = info.kind;
        const auto closeUpTo = [&](Closer closed, std::initializer_list<Kind> boundaries) {
            for (std::size_t k = stack_.size(); k-- > 1;) {
                if (stack_[k].closer == closed) {
                    while (stack_.size() > k)
                        pop();
                    return;
                }
                if (std::find(boundaries.begin(), boundaries.end(), stack_[k].kind) != boundaries.end())
                    return;
            }
        };
        if (kind != Kind::inlineElement && kind != Kind::hidden && name != u"br")
            closeUpTo(Closer::p, {Kind::cell, Kind::table, Kind::listItem, Kind::list});
        if (kind == Kind::listItem) closeUpTo(Closer::li, {Kind::list, Kind::table});
        if (info.closer == Closer::term) closeUpTo(Closer::term, {Kind::list, Kind::table});
        if (kind == Kind::cell) closeUpTo(Closer::cell, {Kind::row, Kind::table});
        if (kind == Kind::row) closeUpTo(Closer::row, {Kind::table});
        if (info.closer == Closer::section) closeUpTo(Closer::section, {Kind::table});
    }

    void push(Node&& node) {
        if (node.kind == Kind::hidden) ++hiddenDepth_;
        node.paragraphsAtOpen = started_;
        composedFor_ = nullptr;
        stack_.push_back(std::move(node));
        const Node& n = stack_.back();
        PageStyle::Element element{n.tag, n.id, {}};
        // The lists of classes are kept from element to element: a page
        // opens hundreds of thousands.
        if (!spareClasses_.empty()) {
            element.classes = std::move(spareClasses_.back());
            spareClasses_.pop_back();
            element.classes.clear();
        }
        for (const std::u16string& c : n.classes)
            element.classes.push_back(c);
        elements_.push_back(std::move(element));
    }

    void pop() {
        Node& node = stack_.back();
        const Kind kind = node.kind;
        // An empty cell or item still makes its paragraph.
        if (!hidden() && ((kind == Kind::cell && started_ == node.paragraphsAtOpen) ||
                          (kind == Kind::listItem && marker_ && markerDepth_ == stack_.size() - 1)))
            openParagraph();
        if (kind != Kind::inlineElement) closeParagraph();
        if (kind == Kind::listItem && markerDepth_ == stack_.size() - 1) marker_.reset();
        if (kind == Kind::hidden) --hiddenDepth_;
        stack_.pop_back();
        if (elements_.back().classes.capacity() > 0)
            spareClasses_.push_back(std::move(elements_.back().classes));
        elements_.pop_back();
        composedFor_ = nullptr;
        // A table is followed by a paragraph of its own.
        if (kind == Kind::table && !hidden()) {
            openParagraph();
            closeParagraph();
        }
    }

    Node* nearest(Kind kind) {
        for (std::size_t k = stack_.size(); k-- > 1;) {
            if (stack_[k].kind == kind) return &stack_[k];
            if (kind == Kind::list && stack_[k].kind == Kind::table) return nullptr;
        }
        return nullptr;
    }

    int unorderedLevel() const {
        int level = 0;
        for (const Node& n : stack_)
            if (n.kind == Kind::list && std::u16string_view(n.tag) != u"ol") ++level;
        return level;
    }

    std::u16string resolved(const std::u16string& href) const {
        // Without a folder, or to a place in the page, a link stays as
        // written: a page links to every heading, and a URL costs a parse.
        if (!directory_ || href.starts_with(u'#')) return href;
        const QString h = QString::fromStdU16String(href);
        const QUrl url(h);
        // Relative links point into the document's folder, as they did in the page.
        if (url.isRelative())
            return QUrl::fromLocalFile(QString::fromStdU16String(*directory_) + u'/')
                .resolved(url)
                .toString()
                .toStdU16String();
        return href;
    }

    // --- Paragraphs ---

    RichParagraphStyle paragraphStyle() const {
        RichParagraphStyle s;
        double indent = 0;
        const Node* block = nullptr;
        for (const Node& n : stack_) {
            indent += n.indent;
            if (n.cell) s.cells.push_back(*n.cell);
            if (n.kind != Kind::inlineElement) block = &n;
        }
        if (block) {
            s.spacingBefore = block->top * pointsPerPixel;
            s.spacingAfter = block->bottom * pointsPerPixel;
        }
        s.headIndent = s.firstLineHeadIndent = indent * pointsPerPixel;
        s.alignment = stack_.back().alignment.value_or(Alignment::natural);
        return s;
    }

    void openParagraph() {
        if (open_) return;
        if (ending_) out_.append(u"\n", *ending_);
        style_ = paragraphStyle();
        // The paragraph's own attributes are those of its block, not of the
        // inline element its first text sits in: an item that begins with a
        // link has a plain marker, outside the link.
        const Node* block = &stack_.front();
        for (const Node& n : stack_)
            if (n.kind != Kind::inlineElement) block = &n;
        blockAttributes_ = block->chars;
        blockAttributes_.paragraph = style_;
        emitted_ = false;
        if (marker_) {
            if (!marker_->empty()) put(u"\t" + *marker_ + u"\t", blockAttributes_);
            marker_.reset();
        }
        open_ = true;
        ++started_;
        composedFor_ = nullptr;
    }

    void closeParagraph() {
        if (!open_) return;
        // The line feed carries the paragraph's last attributes, so that an
        // empty paragraph keeps its style and its cell.
        ending_ = emitted_ ? out_.runs().back().attributes : std::move(blockAttributes_);
        open_ = false;
        pendingSpace_ = false;
        pendingBreaks_ = 0;
        composedFor_ = nullptr;
    }

    // The attributes of text in the innermost element, inside the open paragraph.
    const RichAttributes& composed() {
        const Node* top = &stack_.back();
        if (composedFor_ != top || composedDepth_ != stack_.size()) {
            composed_ = top->chars;
            composed_.paragraph = style_;
            composedFor_ = top;
            composedDepth_ = stack_.size();
        }
        return composed_;
    }

    void put(std::u16string_view piece, const RichAttributes& attributes) {
        out_.append(piece, attributes);
        emitted_ = true;
    }

    void lineBreak() {
        if (hidden()) return;
        openParagraph();
        pendingSpace_ = false;
        flushBreaks();
        put(u"\u2028", composed());
    }

    void flushBreaks() {
        for (; pendingBreaks_ > 0; --pendingBreaks_)
            put(u"\u2028", breakAttributes_);
    }

    // White space collapsed to single spaces, none at a paragraph's start
    // or end. A space between two elements takes the first one's attributes.
    void text(std::u16string_view raw) {
        if (hidden()) return;
        // Most text holds no reference and is read where it stands.
        std::u16string_view units = raw;
        if (findUnit(raw, u'&') != std::u16string_view::npos) {
            decoded_.clear();
            decodeInto(decoded_, raw);
            units = decoded_;
        }
        piece_.clear();
        if (stack_.back().preformatted) {
            preformatted(units);
            return;
        }
        const auto dropped = [](char16_t c) {
            return c == u'\uFFFC' || c == u'\uFDD0' || c == u'\uFDD1' || c == u'\u2029';
        };
        bool space = false; // seen in this text, not yet written
        for (std::size_t i = 0; i < units.size();) {
            const char16_t c = units[i];
            if (isSpace(c)) {
                space = space || open_ || !piece_.empty();
                ++i;
                continue;
            }
            if (dropped(c)) {
                ++i;
                continue;
            }
            if (!open_) openParagraph();
            if (pendingSpace_ && piece_.empty()) {
                put(u" ", spaceAttributes_);
                space = false;
            } else if (space) {
                piece_ += u' ';
                space = false;
            }
            pendingSpace_ = false;
            // The word this unit starts, at once.
            std::size_t end = i + 1;
            while (end < units.size() && !isSpace(units[end]) && !dropped(units[end]))
                ++end;
            piece_.append(units.substr(i, end - i));
            i = end;
        }
        if (!piece_.empty()) put(piece_, composed());
        if (space && open_ && !pendingSpace_) {
            pendingSpace_ = true;
            spaceAttributes_ = composed();
        }
    }

    // White space kept; line ends become line separators, the one right
    // after the start tag and those before the block's end dropped.
    void preformatted(std::u16string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'\r') {
                if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
                c = u'\n';
            }
            if (c == u'\uFFFC' || c == u'\uFDD0' || c == u'\uFDD1') continue;
            if (c == u'\n' || c == u'\u2029') {
                if (!open_) {
                    openParagraph(); // the line end right after <pre> is no line
                    continue;
                }
                if (!piece_.empty()) {
                    put(piece_, composed());
                    piece_.clear();
                }
                if (pendingBreaks_++ == 0) breakAttributes_ = composed();
                continue;
            }
            if (!open_) openParagraph();
            if (pendingBreaks_) {
                flushBreaks();
            }
            piece_ += c;
        }
        if (!piece_.empty()) put(piece_, composed());
    }

    std::u16string_view html_;
    std::optional<std::u16string> directory_;
    PageStyle::Sheet sheet_;
    std::vector<Node> stack_;
    std::vector<PageStyle::Element> elements_; // views into `stack_`, which never moves
    std::size_t sheetTexts_ = 0;               // the style elements read
    std::vector<std::vector<std::u16string_view>> spareClasses_;
    PageStyle::Element self_;
    int hiddenDepth_ = 0;

    AttributedText out_;
    bool open_ = false;
    std::size_t started_ = 0;
    std::size_t startedHere_ = 0;
    RichShared<RichParagraphStyle> style_; // the open paragraph's, shared by its runs
    RichAttributes blockAttributes_;
    bool emitted_ = false;
    std::optional<RichAttributes> ending_;
    std::optional<std::u16string> marker_;
    std::size_t markerDepth_ = 0;
    bool pendingSpace_ = false;
    RichAttributes spaceAttributes_;
    int pendingBreaks_ = 0;
    RichAttributes breakAttributes_;
    RichAttributes composed_;
    const Node* composedFor_ = nullptr;
    std::size_t composedDepth_ = 0;
    std::u16string decoded_, piece_;
    std::u16string attributeName_, attributeValue_, endName_;
};

// Where a heading's start tag begins a line at or after `from` ("<h1" to
// "<h7" after a line feed): between two sections a page's reader stands
// where it stood before the first one.
std::size_t headingLineAt(std::u16string_view html, std::size_t from) {
    for (std::size_t feed = findUnit(html, u'\n', from > 0 ? from - 1 : 0); feed != std::u16string_view::npos;
         feed = findUnit(html, u'\n', feed + 1)) {
        const std::size_t at = feed + 1;
        if (at + 2 < html.size() && html[at] == u'<' && (html[at + 1] | 0x20) == u'h' &&
            html[at + 2] >= u'1' && html[at + 2] <= u'7')
            return at;
    }
    return std::u16string_view::npos;
}

// The stretches a long page is read in: from its first heading's line, then
// from the first heading's line after every size / pieces units, to the end.
std::vector<std::size_t> cutsOf(std::u16string_view html, std::size_t pieces) {
    std::vector<std::size_t> at;
    const std::size_t first = headingLineAt(html, 0);
    if (first == std::u16string_view::npos) return at;
    at.push_back(first);
    for (std::size_t k = 1; k < pieces; ++k) {
        const std::size_t target = first + (html.size() - first) / pieces * k;
        const std::size_t cut = headingLineAt(html, std::max(target, at.back() + 1));
        if (cut == std::u16string_view::npos) break;
        at.push_back(cut);
    }
    at.push_back(html.size());
    return at;
}

// The most threads a page is read on, this one included.
std::size_t readers() {
    return std::min<std::size_t>(coreCount(), 8);
}

} // namespace

AttributedText read(std::u16string_view html, const std::optional<std::u16string>& directory) {
    // A page of a few hundred kilobytes reads in less time than threads take to start.
    constexpr std::size_t unitsPerPiece = std::size_t(1) << 18;
    constexpr std::size_t maxPieces = 32;
    if (html.size() < 2 * unitsPerPiece) return Reader(html, directory, html.size()).read();
    return readInPieces(html, directory, std::min(html.size() / unitsPerPiece, maxPieces));
}

AttributedText readInPieces(std::u16string_view html, const std::optional<std::u16string>& directory,
                            std::size_t pieces) {
    const std::vector<std::size_t> at = cutsOf(html, std::max<std::size_t>(pieces, 1));
    if (at.size() < 3) return Reader(html, directory, html.size()).read();
    // The page up to its first heading, alone: every piece starts from the
    // state the reader has there, and is right if the reader of the piece
    // before it ends in that state where the piece starts.
    Reader first(html, directory, at[1]);
    const std::size_t landed = first.readPart(0, at[0]);
    if (landed != at[0] || !first.canStartPiece()) {
        first.readPart(landed, html.size());
        return first.finish();
    }
    const Reader start(first, 0);
    const std::size_t n = at.size() - 1;
    std::vector<std::unique_ptr<Reader>> others(n);
    std::vector<std::size_t> stopped(n);
    std::vector<std::exception_ptr> failures(n);
    const auto reader = [&](std::size_t k) -> Reader& { return k == 0 ? first : *others[k]; };
    forEachOnThreads(n, readers(), [&](std::size_t k) {
        try {
            if (k > 0) others[k] = std::make_unique<Reader>(start, at[k + 1] - at[k]);
            stopped[k] = reader(k).readPart(at[k], at[k + 1]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    // The pieces that are right, in order; the reader of the last of them
    // reads on alone from where it stopped when one is not.
    std::size_t right = 1;
    while (right < n && !failures[right - 1] && stopped[right - 1] == at[right] &&
           reader(right - 1).standsAs(start))
        ++right;
    if (failures[right - 1]) std::rethrow_exception(failures[right - 1]);
    if (right < n) reader(right - 1).readPart(stopped[right - 1], html.size());
    // A piece's first paragraph starts with the line feed that ends the
    // paragraph before it, which only the pieces before it know.
    std::vector<AttributedText> parts;
    parts.reserve(right);
    std::optional<RichAttributes> ending;
    for (std::size_t k = 0; k < right; ++k) {
        Reader& r = reader(k);
        if (k > 0 && r.began() && ending) parts.back().append(u"\n", *ending);
        if (r.ending()) ending = r.ending();
        parts.push_back(k + 1 == right ? r.finish() : r.taken());
    }
    others.clear();
    return AttributedText::joined(std::move(parts));
}

} // namespace quivane::PageReader
