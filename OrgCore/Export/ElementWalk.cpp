/*
 * Walks a list of sibling syntax nodes and turns them into export text through an `ElementWriter`,
 * which supplies what differs between back-ends. The walk holds affiliated keywords back until the
 * element after them, settles whether results belong to a source block, and then keeps count of
 * the blank lines written so far. Running text takes a second path: tokens and child nodes are fed
 * in document order to a gatherer, which merges texts and recurses into the contents of objects.
 * Around these two stand readers for blocks, keywords, headings, drawers and listings, which work
 * from the green nodes or their text. Apart from patterns compiled once, state between calls is
 * held by the caller, as with `lastExports` in `admitted`, so those calls must follow document
 * order.
 */
#include "OrgCore/Export/ElementWalk.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

namespace {

bool isTeXSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

std::u16string_view trimTeXSpace(std::u16string_view s) {
    while (!s.empty() && isTeXSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isTeXSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The parser reads "#+CAPTION[short]:" and "#+RESULTS[hash]:" as keywords of
// their own; they are affiliated keywords with an option all the same.
bool isBracketedAffiliated(const SyntaxNode& node) {
    // The pattern stops at the opening bracket, so it tells the kind of line without checking that
    // the bracket is closed or that a value follows. `readAffiliated` does that later and records
    // nothing if the line does not fit.
    static const Regex bracketed(u"^[ \\t]*#\\+(CAPTION|RESULTS|NAME|HEADER|PLOT|ATTR_[A-Za-z_]*)\\[",
                                 Regex::caseInsensitive);
    return node.kind() == SyntaxKind::keyword && bracketed.matchAt(node.text(), 0).has_value();
}

bool isComment(const SyntaxNode& node) {
    return node.kind() == SyntaxKind::comment ||
           (node.kind() == SyntaxKind::block && ElementWalk::blockType(*node.green()) == u"comment");
}

// Reads one affiliated keyword line into `affiliated`.
void readAffiliated(const SyntaxNode& node, ElementWriter& writer, ExportAffiliated& affiliated) {
    // Anchored at `#+` with no room for indentation, so the text has to be trimmed first.
    // `#+CAPTION[a]: b` gives the groups `CAPTION`, `[a]` and `b`.
    static const Regex affiliatedLine(u"^#\\+([A-Za-z_]+)(\\[[^\\]]*\\])?:[ \\t]*(.*)$");
    const std::u16string raw(writer.unicodeTrim ? trimSpace(node.text()) : trimTeXSpace(node.text()));
    const auto m = affiliatedLine.matchAt(raw, 0);
    // The match must cover the whole trimmed text; otherwise the node leaves `affiliated` as it
    // was.
    if (!m || m->end() != std::int64_t(raw.size())) return;
    const auto key = asciiUpper(m->group(raw, 1));
    std::u16string value(m->group(raw, 3));
    // RESULTS is the one key whose bracket is accepted, and the bracket's content is not kept. A
    // bracketed caption reaches its own reason before the general one.
    if (m->matched(2)) {
        if (key == u"CAPTION") writer.refuse(u"Short captions");
        if (key != u"RESULTS") writer.refuse(u"#+" + key + u"[\u2026]");
    }
    // Captions and attribute lines pile up in document order, while a later NAME or RESULTS
    // replaces an earlier one. A key that fits no branch, such as an attribute line for another
    // back-end, is dropped.
    if (key == u"CAPTION")
        affiliated.caption.push_back(std::move(value));
    else if (key == u"NAME")
        affiliated.name = std::move(value);
    else if (key == writer.attributeKey)
        affiliated.attr.push_back(std::move(value));
    else if (key == u"RESULTS")
        affiliated.results = std::move(value);
}

} // namespace

namespace ElementWalk {

// Appends to `out` and leaves what it already holds alone. `end` stands in for the start of a next
// node after the last one, so that the blank lines behind the last element can be counted too.
void write(const std::vector<SyntaxNode>& nodes, std::int64_t end, ElementWriter& writer,
           std::u16string& out) {
    ExportAffiliated affiliated;
    // The last node that was rendered, or that gave no text but is not transparent. It goes to
    // `render` together with `pending`, so the writer can judge what stands before the new
    // element.
    std::optional<SyntaxNode> previous;
    // The blank lines written after `previous`, and whether it wrote text.
    std::int64_t pending = 0;
    bool produced = false;
    // Whether the last element was a source block, whose results are its own.
    bool afterSource = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        const std::int64_t next = i + 1 < nodes.size() ? nodes[i + 1].range().start : end;
        // Keywords are collected until another kind of node comes. Those at the very end of the
        // list have no element to go to and are dropped with `affiliated`.
        if (node.kind() == SyntaxKind::affiliatedKeyword || isBracketedAffiliated(node)) {
            readAffiliated(node, writer, affiliated);
            continue;
        }
        // The keywords belong to this node alone, even if it is skipped below. The reset is needed
        // because a moved-from value has no content to rely on.
        ExportAffiliated current = std::move(affiliated);
        affiliated = ExportAffiliated{};
        // A block with `:exports none` writes nothing but still sets `afterSource`, so the results
        // behind it are dropped as well. With `code` the block is written and its results are
        // dropped.
        if (node.kind() == SyntaxKind::block && ElementWalk::blockType(*node.green()) == u"src") {
            const auto exports = writer.exportsOf(node);
            afterSource = true;
            if (exports == u"none") continue;
            if (exports != u"code") writer.refuse(u":exports " + exports);
        } else if (!current.results) {
            // An element without RESULTS ends the pairing. This holds for a comment too, since
            // comments are dealt with further down: results count as the source block's own when
            // nothing but affiliated keywords stands between them.
            afterSource = false;
        } else if (afterSource) {
            // The pairing is used up by one results element. A second one right after it is
            // treated as results without a source block.
            afterSource = false;
            continue;
        } else {
            // Results with a value but no source block are kept as an ordinary element. If the
            // writer asks for it, the value serves as the element's name, unless a NAME line gave
            // one already.
            if (current.results->empty()) writer.refuse(u"#+RESULTS without a source block");
            if (writer.resultsName && !current.name) current.name = current.results;
            afterSource = false;
        }
        if (isComment(node)) {
            if (previous) {
                // A comment writes no text but must keep its neighbours apart, so at least one
                // blank line remains. Only the difference is appended: with none pending and two
                // blank lines after the comment, two are added; with one pending and none after
                // it, nothing is added. A comment before the first element leaves no trace.
                const std::int64_t n =
                    std::max({writer.blankLinesAfter(node, next), pending, std::int64_t(1)});
                if (produced) out.append(static_cast<std::size_t>(n - pending), u'\n');
                pending = n;
            }
            continue;
        }
        auto rendered = writer.render(node, current, previous, pending);
        if (rendered) {
            const std::int64_t blanks = writer.blankLinesAfter(node, next);
            // The order matters to the writer: `rendered` is called before the tail is settled,
            // `finish` once the text ends in one line end plus its blank lines.
            writer.rendered(node, *rendered);
            std::u16string& piece = *rendered;
            normalizeTail(piece, 0);
            piece.append(static_cast<std::size_t>(blanks), u'\n');
            writer.finish(node, piece);
            out += piece;
            pending = blanks;
            produced = true;
            previous = node;
        } else if (!writer.transparent(node)) {
            // A node that gave no text still becomes `previous`, with its blank lines counted but
            // not written; `produced` records that, so a following comment adds none either. A
            // transparent node changes neither, and the elements around it see each other as
            // neighbours.
            pending = writer.blankLinesAfter(node, next);
            produced = false;
            previous = node;
        }
    }
}

// Makes the text from `from` onwards end in exactly one line end. Going backwards, `cut` moves to
// the earliest line end that has only blanks and line ends after it, so `ab  \n \n` becomes `ab
// \n`: blanks on the last line with text are kept. Nothing is added if there is no text past
// `from`.
void normalizeTail(std::u16string& text, std::size_t from) {
    if (text.size() <= from) return;
    std::size_t cut = text.size();
    for (std::size_t i = text.size(); i > from; --i) {
        const char16_t c = text[i - 1];
        if (c == u' ' || c == u'\t') continue;
        if (c == u'\n') {
            cut = i - 1;
            continue;
        }
        break;
    }
    text.resize(cut);
    text += u'\n';
}

namespace {
bool isSpaceTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// One gathering of a node's running text. The items come merged as they are
// made: a text after a text goes on the end of it, and an empty text before
// anything else is left out.
class InlineGatherer {
  public:
    using Inline = ExportInline;
    // `remaining` starts as the length of the whole node. `passed` must be called for a child
    // before that child is read, so that the count covers only what comes after it.
    InlineGatherer(bool trimmed, ExportOptions::Scripts scripts, AfterLineBreak afterLineBreak,
                   std::size_t remaining)
        : trimmed_(trimmed), scripts_(scripts), afterLineBreak_(afterLineBreak), remaining_(remaining) {}

    std::vector<Inline> out;

    // A child of the node read: `length` units long.
    void passed(std::int64_t length) { remaining_ -= static_cast<std::size_t>(length); }

    // A token's text, after a line break with its blanks and line end
    // dealt with as `afterLineBreak` says.
    void token(std::u16string_view t) {
        // `lineBreak_` can outlast one token: a token of blanks alone is swallowed and leaves it
        // set, because the line end may come in the next token.
        if (!lineBreak_) {
            addText(t);
            return;
        }
        std::size_t i = 0;
        while (i < t.size() && isSpaceTab(t[i]))
            ++i;
        // In this mode `  text` after a break becomes `text`. In the others the blanks are dropped
        // only if a line end follows them, so `  text` keeps its blanks while `  \n  text` loses
        // its first three units.
        if (afterLineBreak_ == AfterLineBreak::blanksDropped) {
            // The blanks go, then one line end; blanks alone wait for more.
            t.remove_prefix(i);
            if (!t.empty() && t.front() == u'\n') t.remove_prefix(1);
            if (t.empty()) return;
            addText(t);
            lineBreak_ = false;
        } else if (i < t.size() && t[i] == u'\n') {
            const auto rest = t.substr(i + 1);
            if (!rest.empty()) addText(rest);
            lineBreak_ = false;
        } else if (i == t.size()) {
            // only blanks: the line end may still follow
        } else {
            addText(t);
            lineBreak_ = false;
        }
    }

    // An object, with the items of its contents gathered alike.
    void object(SyntaxKind kind, SyntaxNode& n) {
        // Under `asWritten` an object ends the wait for the line end, so the text after it is kept
        // whole. In the other modes the wait goes on past the object.
        if (afterLineBreak_ == AfterLineBreak::asWritten) lineBreak_ = false;
        switch (kind) {
        case SyntaxKind::bold:
        case SyntaxKind::italic:
        case SyntaxKind::underline:
        case SyntaxKind::strikeThrough:
        case SyntaxKind::linkDescription: {
            // The contents must be gathered before the node is moved into the item.
            auto children = gather(n);
            addObject(Inline::makeObject(std::move(n), std::move(children)));
            break;
        }
        case SyntaxKind::link: {
            // The item holds the link itself, but its children come from the description. A link
            // without a description has no children, which lets a writer tell the two apart.
            const auto description = n.firstChild(SyntaxKind::linkDescription);
            auto children = description ? gather(*description) : std::vector<Inline>{};
            addObject(Inline::makeObject(std::move(n), std::move(children)));
            break;
        }
        case SyntaxKind::lineBreak:
            // A trimmed run keeps the break as its source text and merges it with the text around
            // it. `lineBreak_` stays unset then, so the next token is taken as it is.
            if (trimmed_) {
                addText(n.text());
            } else {
                addObject(Inline::makeObject(n, {}));
                lineBreak_ = true;
            }
            break;
        case SyntaxKind::superscript:
        case SyntaxKind::subscript: script(n); break;
        default: addObject(Inline::makeObject(std::move(n), {})); break;
        }
    }

    // The items, the blanks at the end of a trimmed run taken off.
    std::vector<Inline> finish() {
        // Only the last text added is trimmed, not the whole merged text. After `a ` and a further
        // blank, `lastStart_` is 2, so one blank goes and `a ` remains. An item trimmed to nothing
        // is removed.
        if (trimmed_ && lastIsText_ && !out.empty() && out.back().isText()) {
            auto& t = out.back().text;
            while (t.size() > lastStart_ && isSpaceTab(t.back()))
                t.pop_back();
            if (t.empty()) out.pop_back();
        }
        return std::move(out);
    }

  private:
    std::vector<Inline> gather(const SyntaxNode& n) const {
        // Nested contents are gathered untrimmed and by a new gatherer, so the state after a line
        // break passes neither into an object nor out of it.
        return inlineItems(n, false, scripts_, afterLineBreak_);
    }

    // Scripts the options leave as text stay text.
    void script(const SyntaxNode& n) {
        const auto raw = n.text();
        // The first unit is the script mark, so the node's text must not be empty. Under `braces`,
        // `_b` stays text and `_{b}` becomes an object with gathered contents; an unbraced script
        // that is kept gets its raw text as a single child.
        const auto rest = raw.substr(1);
        const bool braced = !rest.empty() && rest[0] == u'{';
        if (scripts_ == ExportOptions::Scripts::off || (scripts_ == ExportOptions::Scripts::braces && !braced))
            addText(raw);
        else if (!braced)
            addObject(Inline::makeObject(n, {Inline::makeText(rest)}));
        else
            addObject(Inline::makeObject(n, gather(n)));
    }

    void addText(std::u16string_view t) {
        // Blanks are cut from the first item alone. `first_` is cleared even if nothing is left of
        // it, so after a text of blanks only, the next text keeps its own leading blanks.
        if (first_ && trimmed_) {
            std::size_t i = 0;
            while (i < t.size() && isSpaceTab(t[i]))
                ++i;
            t.remove_prefix(i);
        }
        first_ = false;
        lastIsText_ = true;
        if (!out.empty() && out.back().isText()) {
            lastStart_ = out.back().text.size();
            out.back().text += t;
        } else {
            lastStart_ = 0;
            if (!t.empty()) {
                // The texts after this one up to the next object go on its
                // end: room for a few lines saves most of the growing.
                std::u16string s;
                s.reserve(t.size() + std::min<std::size_t>(remaining_, 256));
                s.append(t);
                out.push_back(Inline::makeText(std::move(s)));
            } else {
                lastIsText_ = false; // nothing to trim
            }
        }
    }

    void addObject(Inline item) {
        first_ = false;
        lastIsText_ = false;
        out.push_back(std::move(item));
    }

    bool trimmed_;
    ExportOptions::Scripts scripts_;
    AfterLineBreak afterLineBreak_;
    // The length of the children after the one being read.
    std::size_t remaining_;
    bool lineBreak_ = false;
    // Whether the last item made was a text, and where it starts in the
    // merged text at the end: a trimmed run trims that item alone.
    bool lastIsText_ = false;
    std::size_t lastStart_ = 0;
    bool first_ = true;
};
} // namespace

std::vector<ExportInline> inlineItems(const SyntaxNode& node, bool trimmed, ExportOptions::Scripts scripts,
                                      AfterLineBreak afterLineBreak) {
    // Tokens are read in place from the green node; views are made only of
    // the child nodes.
    const GreenNode& green = *node.green();
    InlineGatherer gatherer(trimmed, scripts, afterLineBreak, static_cast<std::size_t>(green.length()));
    // Views only when there are objects to hold them.
    bool holdsNodes = false;
    for (const auto child : green.children())
        if (child.isNode()) {
            holdsNodes = true;
            break;
        }
    auto views = holdsNodes ? node.children() : std::vector<SyntaxNode>{};
    // Views exist for child nodes only, so they are counted apart from the green children. The
    // pairing relies on both lists giving the nodes in the same order.
    std::size_t nextView = 0;
    // Neighbouring texts are merged, so n objects have at most n + 1 texts around them, 2n + 1
    // items in all.
    gatherer.out.reserve(views.size() * 2 + 1);
    for (const auto child : green.children()) {
        gatherer.passed(child.length);
        if (!child.isNode()) {
            if (!isMarkupToken(child.kind)) gatherer.token(child.text);
            continue;
        }
        gatherer.object(child.kind, views[nextView++]);
    }
    return gatherer.finish();
}

// The lower-cased word after `#+begin_`, or an empty string if the first line is no begin line.
// Callers compare it with lower-case names such as `src` and `comment`.
std::u16string blockType(const GreenNode& node) {
    static const Regex type(u"^[ \\t]*#\\+(?i:begin)_(\\S+)");
    const auto line = HTMLRenderer::firstLine(node);
    // A begin line of printable ASCII, nearly every one, is read by hand.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    // `#+begin_` takes 8 units. For `#+BEGIN_SRC c` the word starts at 8 and `end` stops at 11,
    // which gives `src`. Setting bit 0x20 folds the case of the letters.
    if (line.size() >= i + 8 && line[i] == u'#' && line[i + 1] == u'+' && line[i + 7] == u'_') {
        std::size_t k = 0;
        while (k < 5 && (line[i + 2 + k] | 0x20) == u"begin"[k])
            ++k;
        std::size_t end = i + 8;
        while (end < line.size() && line[end] > u' ' && line[end] < 0x7F)
            ++end;
        // The short way holds only if the word ends at a blank or at the end of the line. Stopping
        // at a control or non-ASCII unit leaves the line to the pattern, whose result is
        // lower-cased by the full Unicode rules.
        if (k == 5 && end > i + 8 && (end == line.size() || line[end] == u' ' || line[end] == u'\t')) {
            std::u16string out(line.substr(i + 8, end - i - 8));
            for (auto& c : out)
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            return out;
        }
    }
    const auto m = type.matchAt(line, 0);
    return m ? toLowerFull(m->group(line, 1)) : u"";
}

std::optional<BlockParts> blockParts(const SyntaxNode& block) {
    static const Regex begin(u"^[ \\t]*#\\+(?i:begin)_(\\S+)[ \\t]*(.*)$");
    // Takes one escaping comma off: `,* a` becomes `* a`, `,,x` becomes `,x` and `,#+end` becomes
    // `#+end`. A line such as `, a` stays as it is.
    static const Regex comma(u"^([ \\t]*),([,*]|#\\+)");
    BlockParts parts;
    parts.lines = linesOf(block.text());
    const auto& lines = parts.lines;
    if (lines.empty()) return std::nullopt;
    const auto m = begin.matchAt(lines.front(), 0);
    if (!m) return std::nullopt;
    // `word` keeps the spelling of the begin line, while `type` is the form to compare with.
    parts.word = std::u16string(m->group(lines.front(), 1));
    parts.type = toLowerFull(parts.word);
    parts.parameters = std::u16string(m->group(lines.front(), 2));
    // The first and last lines are the block's delimiters and stay out of the body. The last is
    // taken as the closing line without being checked, and a block of one or two lines has an
    // empty body.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // Only a line whose first unit after its blanks is a comma can be escaped.
        const auto& line = lines[i];
        std::size_t k = 0;
        while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
            ++k;
        parts.body.push_back(k < line.size() && line[k] == u',' ? comma.replaceAll(line, u"$1$2") : line);
    }
    return parts;
}

bool admitted(const SyntaxNode& node, bool underResults, std::u16string& lastExports, ExportSource* source) {
    // Results follow the exports value left by the last source block or call. It is used up here:
    // after `results` the first results element is admitted, and a second finds `code` and is
    // turned away.
    if (underResults) {
        const bool wanted = lastExports == u"results" || lastExports == u"both";
        lastExports = u"code";
        if (!wanted) return false;
    }
    if (!source) return true;
    // The source is told which element is current before it is asked for an exports value, since
    // this is set for elements of other kinds too.
    source->element = node.offset();
    // Only source blocks and call lines have an exports value.
    if (node.kind() == SyntaxKind::block || node.kind() == SyntaxKind::keyword) {
        // The value is stored even when the element itself is turned away. With `results` the code
        // is left out here, and the stored value admits its results on a later call.
        if (const auto value = source->exports(*node.green(), node.offset())) {
            lastExports = *value;
            if (*value == u"results" || *value == u"none") return false;
        }
    }
    return true;
}

std::map<std::u16string, std::vector<std::u16string>>
keywordValues(const std::vector<std::u16string>& lines) {
    // A value needs a blank after the colon, so `#+title:x` is passed over, while `#+title:` gives
    // an empty value. Keys are stored upper-cased, and repeated keys collect their values in line
    // order.
    static const Regex line(u"^[ \\t]*#\\+([^:\\s]+):(?:[ \\t]+(.*?))?[ \\t]*$");
    std::map<std::u16string, std::vector<std::u16string>> out;
    for (const auto& l : lines)
        if (const auto m = line.matchAt(l, 0); m && m->end() == std::int64_t(l.size()))
            out[toUpperFull(m->group(l, 1))].emplace_back(m->matched(2) ? m->group(l, 2) : u"");
    return out;
}

// `present` is indexed by the numeric value of a syntax kind. With several such kinds present, the
// order of the table decides which reason is given.
std::optional<std::u16string> unwritableKind(const std::array<bool, 256>& present) {
    static const std::vector<std::pair<SyntaxKind, std::u16string_view>> refused = {
        {SyntaxKind::radioTarget, u"Radio targets"},
        {SyntaxKind::citation, u"Citations"},
        {SyntaxKind::inlineTask, u"Inline tasks"},
        {SyntaxKind::inlineSourceBlock, u"Inline source blocks"},
        {SyntaxKind::inlineBabelCall, u"Inline calls"},
        {SyntaxKind::tableEl, u"table.el tables"},
        {SyntaxKind::diarySexp, u"Diary sexps"},
    };
    for (const auto& [kind, reason] : refused)
        if (present[static_cast<std::size_t>(kind)]) return std::u16string(reason);
    return std::nullopt;
}

std::optional<std::pair<bool, std::optional<std::int64_t>>> depthOption(const ExportOptions& options,
                                                                        const std::u16string& key) {
    using Depth = std::pair<bool, std::optional<std::int64_t>>;
    // The answer has three layers: no result means the value cannot be read, false means switched
    // off, and true without a number means on with no limit. A missing option counts as `t`.
    const auto it = options.items.find(key);
    if (it == options.items.end() || it->second == u"t") return Depth{true, std::nullopt};
    if (it->second == u"nil") return Depth{false, std::nullopt};
    std::string ascii;
    for (const char16_t c : it->second) {
        if (c > 0x7F) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    // `from_chars` takes a minus but no plus, so a leading plus is skipped by hand. The check on
    // the next unit keeps `+-3` from being read as -3. The number must also fill the whole value,
    // so `3x` is refused.
    const std::size_t from = (!ascii.empty() && ascii[0] == '+') ? 1 : 0;
    std::int64_t value = 0;
    if (from < ascii.size() && !(from == 1 && ascii[1] == '-')) {
        const auto [ptr, ec] = std::from_chars(ascii.data() + from, ascii.data() + ascii.size(), value);
        if (ec == std::errc() && ptr == ascii.data() + ascii.size()) return Depth{true, value};
    }
    return std::nullopt;
}

std::u16string fixedWidthText(const SyntaxNode& node) {
    std::vector<std::u16string> lines;
    const auto raw = node.text();
    for (const auto piece : splitLines(raw)) {
        if (piece.empty()) continue;
        std::u16string_view line = piece;
        while (!line.empty() && (line.front() == u' ' || line.front() == u'\t'))
            line.remove_prefix(1);
        // The colon goes along with one blank after it: `:   a` keeps two of its three blanks, and
        // a bare `:` gives an empty line. The bound by the line's size covers a line of blanks
        // only.
        line.remove_prefix(std::min<std::size_t>(line.substr(0, 2) == u": " ? 2 : 1, line.size()));
        lines.emplace_back(line);
    }
    return join(lines, u"\n");
}

std::optional<std::u16string> snippetFor(const GreenNode& snippet, std::u16string_view backend, bool caseless) {
    // The tokens are read as views into the green node.
    std::u16string out;
    bool first = true;
    for (const auto t : snippet.children()) {
        if (t.isNode()) continue;
        if (first) {
            // The first token has to hold the opening and the back-end name: `@@html:` has 7
            // units, and the 4 from index 2 are `html`. With `caseless` only this side is
            // lower-cased, so `backend` must be given in lower case.
            if (t.text.size() < 3) return std::nullopt;
            const auto name = t.text.substr(2, t.text.size() - 3);
            if (caseless ? asciiLower(name) != backend : name != backend) return std::nullopt;
            first = false;
        }
        if (t.kind != SyntaxKind::marker) out += t.text;
    }
    // No result means there was no token or the snippet is for another back-end. A matching
    // snippet without contents gives an empty string instead.
    if (first) return std::nullopt;
    return out;
}

std::optional<std::u16string> macroText(const SyntaxNode& macro, ExportSource& source) {
    auto result = source.resultsMacro(macro);
    if (result.kind != ExportSource::ResultsMacro::Kind::text) return std::nullopt;
    return std::move(result.text);
}

std::optional<std::u16string> coderefText(std::u16string_view label,
                                          const std::optional<std::u16string>& description,
                                          const std::vector<std::vector<std::u16string>>& blocks) {
    const auto resolved = Coderef::resolve(label, blocks);
    if (!resolved) return std::nullopt;
    // A description may hold the label in parentheses. With label `sc` resolved to `3`, `see (sc)`
    // first becomes `see %s` and then `see 3`; the 2 added to the label's length covers the
    // parentheses. Without a description the resolved text stands alone.
    std::u16string t = description.value_or(u"%s");
    const std::u16string written = u"(" + std::u16string(label) + u")";
    if (const auto at = t.find(written); at != std::u16string::npos) t.replace(at, label.size() + 2, u"%s");
    replaceAll(t, u"%s", *resolved);
    replaceAll(t, u"%%", u"%");
    return t;
}

std::u16string timestampSuffix(const Timestamp& ts) {
    // Each part brings its own leading blank, so the suffix can be put straight behind a date, as
    // in ` +1w/2w -3d`. With neither repeater nor warning it is empty.
    const auto unit = [](Timestamp::Unit u) { return Timestamp::rawValue(u); };
    std::u16string suffix;
    if (ts.repeater) {
        suffix += u" " + Timestamp::rawValue(ts.repeater->kind) + decimal(ts.repeater->interval.value) +
                  unit(ts.repeater->interval.unit);
        if (ts.repeater->habitDeadline)
            suffix +=
                u"/" + decimal(ts.repeater->habitDeadline->value) + unit(ts.repeater->habitDeadline->unit);
    }
    if (ts.warning)
        suffix += std::u16string(u" ") + (ts.warning->firstOccurrenceOnly ? u"--" : u"-") +
                  decimal(ts.warning->interval.value) + unit(ts.warning->interval.unit);
    return suffix;
}

std::u16string entityName(std::u16string_view raw) {
    // Drops the leading backslash and any `{}`, so `\alpha{}` gives `alpha`.
    auto name = std::u16string(raw.substr(raw.empty() ? 0 : 1));
    replaceAll(name, u"{}", u"");
    return name;
}

HeadlineParts headlineParts(const GreenNode& heading) {
    HeadlineParts parts;
    for (const auto c : heading.children()) {
        if (c.isNode()) {
            if (c.kind == SyntaxKind::title && !parts.title) parts.title = c.node;
            continue;
        }
        std::optional<std::u16string_view>* slot = c.kind == SyntaxKind::stars         ? &parts.stars
                                                    : c.kind == SyntaxKind::todoKeyword ? &parts.todo
                                                    : c.kind == SyntaxKind::priority    ? &parts.priority
                                                    : c.kind == SyntaxKind::tags        ? &parts.tags
                                                                                        : nullptr;
        // The first token of a kind wins. The parts are views, so they may be used only as long as
        // the text behind them exists.
        if (slot && !*slot) *slot = c.text;
    }
    return parts;
}

std::int64_t starCount(std::u16string_view stars) {
    // Plain asterisks are counted by their units, which also gives 0 for an empty text. Anything
    // else is counted in graphemes.
    if (std::all_of(stars.begin(), stars.end(), [](char16_t c) { return c == u'*'; }))
        return static_cast<std::int64_t>(stars.size());
    return graphemeCount(stars);
}

std::int64_t levelOffset(const OrgTree& tree, const ExportOptions& options,
                         const std::optional<std::unordered_set<std::int64_t>>& selected) {
    std::optional<std::int64_t> fewest;
    for (const auto& sec : tree.root().children()) {
        if (sec.kind() != SyntaxKind::section) continue;
        const auto heading = sec.firstChild(SyntaxKind::heading);
        if (!heading ||
            HTMLRenderer::sectionExport(*heading, options, selected) == HTMLRenderer::SectionExport::skipped)
            continue;
        for (const auto t : heading->green()->children())
            if (!t.isNode() && t.kind == SyntaxKind::stars) {
                const auto count = starCount(t.text);
                fewest = fewest ? std::min(*fewest, count) : count;
                break;
            }
    }
    // Brings the shallowest exported section at the top of the tree to level 1: if the fewest
    // stars are 3, the offset is -2. Skipped sections have no say, and with none left the levels
    // stay as they are.
    return fewest ? 1 - *fewest : 0;
}

// The first line alone is read: the pattern ends before the first line end,
// and drawers are asked far more often than their whole text is needed.
std::u16string drawerName(const SyntaxNode& drawer) {
    static const Regex name(u"^[ \\t]*:([\\w-]+):");
    const auto line = HTMLRenderer::firstLine(*drawer.green());
    const auto m = name.matchAt(line, 0);
    return m ? std::u16string(m->group(line, 1)) : u"";
}

bool isLogbook(const SyntaxNode& drawer) {
    return asciiUpper(drawerName(drawer)) == u"LOGBOOK";
}

bool transparent(const SyntaxNode& node, const ExportOptions& options) {
    switch (node.kind()) {
    case SyntaxKind::planning:
    case SyntaxKind::propertyDrawer:
    case SyntaxKind::clock: return true;
    case SyntaxKind::drawer: return isLogbook(node);
    case SyntaxKind::latexEnvironment: return !options.tex;
    default: return false;
    }
}

SectionOutcome sectionOutcome(const SyntaxNode& section, const ExportOptions& options,
                              const std::optional<std::unordered_set<std::int64_t>>& selected) {
    SectionOutcome out;
    out.heading = section.firstChild(SyntaxKind::heading);
    // A section without a heading keeps the default outcome.
    if (out.heading) out.outcome = HTMLRenderer::sectionExport(*out.heading, options, selected);
    return out;
}

SectionParts sectionParts(const SyntaxNode& section) {
    SectionParts parts;
    for (auto& c : section.children()) {
        if (c.kind() == SyntaxKind::heading) continue;
        // The start has to be read before the node is moved away. It belongs to the first child
        // that is not a heading, which can be a subsection.
        if (!parts.bodyStart) parts.bodyStart = c.range().start;
        (c.kind() == SyntaxKind::section ? parts.subsections : parts.own).push_back(std::move(c));
    }
    // The section's own elements end where the first subsection starts. This offset bounds the
    // blank lines after the last of them.
    parts.ownEnd = parts.subsections.empty() ? section.range().end : parts.subsections.front().range().start;
    return parts;
}

void readKeyword(const SyntaxNode& node, std::map<std::u16string, std::u16string>& affiliated) {
    static const Regex keyword(uR"re(^#\+([A-Za-z_]+):[ \t]*(.*)$)re");
    const auto text = node.text();
    const auto t = trimSpace(text);
    // A later line with the same key replaces the earlier value. The pattern wants the colon right
    // after the name, so `#+RESULTS[hash]:` is not read here but by `readHashedResults`.
    if (const auto m = keyword.matchAt(t, 0)) affiliated[asciiUpper(m->group(t, 1))] = std::u16string(m->group(t, 2));
}

std::optional<std::u16string> listingText(std::u16string_view code, const Coderef::Switches& switches,
                                           std::optional<std::int64_t> start) {
    // The lines are read in place; only a listing that may hold a label is
    // copied for the unravelling.
    const std::vector<std::u16string_view> views = splitLines(code);
    const std::u16string_view format = switches.labelFormat;
    std::optional<Coderef::Unravelled> unravelled;
    if (Coderef::mayHoldLabel(views, format))
        unravelled = Coderef::unravel(std::vector<std::u16string>(views.begin(), views.end()), format);
    const std::size_t count = unravelled ? unravelled->code.size() : views.size();
    const auto lineAt = [&](std::size_t i) -> std::u16string_view {
        return unravelled ? std::u16string_view(unravelled->code[i]) : views[i];
    };
    // `start` is the number before the first line: 0 numbers the listing from 1, and 9 with three
    // lines gives 10 to 12.
    const bool isNumbered = switches.numberLines && start;
    std::int64_t digits = 0;
    if (isNumbered) {
        // A line number past the 64-bit range would be no number at all.
        std::int64_t last = 0;
        // The last number is the largest, so this one check covers the numbers worked out for the
        // single lines below.
        if (__builtin_add_overflow(std::int64_t(count), *start, &last)) return std::nullopt;
        digits = std::int64_t(decimal(last).size());
    }
    const bool labels = switches.retainLabels && unravelled && !unravelled->refs.empty();
    std::int64_t column = 0;
    if (labels) {
        std::int64_t longest = 0;
        for (std::size_t i = 0; i < count; ++i) longest = std::max(longest, graphemeCount(lineAt(i)));
        // Labels line up six columns behind the longest line. With a longest line of 10 graphemes
        // that is column 16, or 20 when two-digit numbers and their two blanks come first.
        column = (isNumbered ? digits + 2 : 0) + longest + 6;
    }
    std::u16string out;
    out.reserve(code.size() + 1 + (isNumbered ? count * static_cast<std::size_t>(digits + 2) : 0));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += u'\n';
        const std::size_t lineStart = out.size();
        if (isNumbered) {
            const auto number = decimal(std::int64_t(i) + *start + 1);
            // Numbers are set flush right to the width of the last one. After a negative start an
            // early number can be wider, as -9 is before a last 0, so the padding is held at zero.
            out.append(static_cast<std::size_t>(std::max<std::int64_t>(digits - std::int64_t(number.size()), 0)), u' ');
            out += number;
            out += u"  ";
        }
        out += lineAt(i);
        // The labels are keyed by line numbers counted from 1 within the listing, whatever `start`
        // is.
        if (labels)
            if (const auto it = unravelled->refs.find(std::int64_t(i) + 1); it != unravelled->refs.end()) {
                const auto have = graphemeCount(std::u16string_view(out).substr(lineStart));
                if (have < column) out.append(static_cast<std::size_t>(column - have), u' ');
                out += u"(" + it->second + u")";
            }
    }
    out += u'\n';
    return out;
}

bool isResultsLine(const SyntaxNode& node) {
    static constexpr std::u16string_view opening = u"#+RESULTS";
    // Only the opening is compared, without regard to case, so both `#+results:` and
    // `#+RESULTS[ab12]:` count.
    const auto text = node.text();
    const auto line = trimBlanks(text);
    return line.size() >= opening.size() && asciiUpper(line.substr(0, opening.size())) == opening;
}

bool readHashedResults(const SyntaxNode& node, std::map<std::u16string, std::u16string>& affiliated) {
    static constexpr std::u16string_view opening = u"#+RESULTS[";
    const auto text = node.text();
    const auto line = trimBlanks(text);
    if (line.size() < opening.size() || asciiUpper(line.substr(0, opening.size())) != opening) return false;
    // The value follows the first `]:`, so `#+RESULTS[ab12]: out` stores `out`. A line without it
    // still counts as read and stores an empty value.
    const auto close = line.find(u"]:");
    affiliated[u"RESULTS"] =
        close == std::u16string_view::npos ? std::u16string() : std::u16string(trimSpace(line.substr(close + 2)));
    return true;
}

void HeadingKeys::add(std::size_t index, std::u16string_view title,
                      std::span<const Property> properties) {
    // Matches progress cookies such as `[2/5]`, `[40%]` and the empty `[/]`. Each is replaced by a
    // blank so that the words beside it do not run together: `Plan [2/5] now` and `plan  NOW` get
    // the same key.
    static const Regex cookie(u"\\[[0-9]*(?:%|/[0-9]*)\\]");
    // A cookie is bracketed: a title without "[" holds none.
    const std::u16string words =
        toUpperFull(title.find(u'[') == std::u16string_view::npos ? std::u16string(title) : cookie.replaceAll(title, u" "));
    // Words never hold a line feed, so it can join them.
    byTitle.emplace(join(ExportText::words(words), u"\n"), index);
    // Property names are compared without regard to case, but their values are stored as written.
    for (const auto& p : properties) {
        const auto key = toUpperFull(p.key);
        if (key == u"CUSTOM_ID") byCustomID.emplace(p.value, index);
        else if (key == u"ID") byID.emplace(p.value, index);
    }
}

std::vector<SyntaxNode> topLevel(const OrgTree& tree) {
    std::vector<SyntaxNode> out;
    for (const auto& c : tree.root().children()) {
        // The elements before the first heading lie one level deeper, inside the zeroth section.
        // They are lifted out so that they stand in one list with the sections.
        if (c.kind() == SyntaxKind::zerothSection)
            for (const auto& g : c.children())
                out.push_back(g);
        else
            out.push_back(c);
    }
    return out;
}

const Regex& resultsKeyword() {
    static const Regex results(u"^[ \\t]*#\\+(?i:results)[\\[:]");
    return results;
}

bool isResults(const SyntaxNode& node) {
    const auto parent = node.parent();
    if (!parent) return false;
    const auto siblings = parent->children();
    std::size_t index = siblings.size();
    // The node is looked up among its parent's children by range and kind together, because the
    // siblings are separate views of the same tree. `holdsResults` then needs its index to look at
    // the neighbours.
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].range() == node.range() && siblings[i].kind() == node.kind()) {
            index = i;
            break;
        }
    if (index == siblings.size()) return false;
    return holdsResults(index, [&](std::size_t i) -> const GreenNode& { return *siblings[i].green(); });
}

bool hasContents(const std::vector<SyntaxNode>& nodes, ElementWriter& writer) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        if (writer.transparent(n)) continue;
        switch (n.kind()) {
        case SyntaxKind::comment:
            continue;
        case SyntaxKind::block: {
            const auto type = blockType(*n.green());
            if (type == u"comment") continue;
            // What the export leaves out does not count as contents: comments, source blocks with
            // `:exports none` and blocks that are results.
            if (type == u"src" && writer.exportsOf(n) == u"none") continue;
            if (!isResults(n)) return true;
            continue;
        }
        case SyntaxKind::affiliatedKeyword: {
            std::size_t j = i;
            // Finds the end of a run of keywords that follow each other without a gap. If an
            // element starts right there, that element decides in a later round; a run standing
            // alone counts as contents.
            while (j + 1 < nodes.size() && nodes[j + 1].kind() == SyntaxKind::affiliatedKeyword &&
                   nodes[j + 1].range().start == nodes[j].range().end)
                ++j;
            if (j + 1 >= nodes.size() || nodes[j + 1].range().start != nodes[j].range().end) return true;
            continue;
        }
        default:
            return true;
        }
    }
    return false;
}

std::int64_t blankLines(std::u16string_view text, std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, std::int64_t(text.size()));
    if (from >= to) return 0;
    // The lines of spaces and tabs that end with a line feed, counted back
    // from the last line feed of the range.
    const auto s = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    // Text after the last line feed is not looked at. For `ab\n \n\n` the count is 2: the empty
    // line, then the line with one blank, and the walk stops at `b`.
    std::size_t lineEnd = s.rfind(u'\n');
    if (lineEnd == std::u16string_view::npos) return 0;
    std::int64_t count = 0;
    for (;;) {
        std::size_t i = lineEnd;
        while (i > 0 && (s[i - 1] == u' ' || s[i - 1] == u'\t'))
            --i;
        if (i > 0 && s[i - 1] != u'\n') break;
        ++count;
        // The start of the range counts as the start of a line. A range that begins at the line
        // feed closing a line of text therefore counts that line feed as a blank line.
        if (i == 0) break;
        lineEnd = i - 1;
    }
    return count;
}

} // namespace ElementWalk

// ---- Affiliated keywords

std::optional<std::u16string> ExportAffiliated::value(std::u16string_view raw) {
    if (raw.empty() || raw == u"nil") return std::nullopt;
    // A value of nothing but quotes loses one at each end, so `""` stands for an empty string, as
    // opposed to no value. Quotes around other text are kept.
    if (raw.size() >= 2 && std::all_of(raw.begin(), raw.end(), [](char16_t c) { return c == u'"'; }))
        return std::u16string(raw.substr(1, raw.size() - 2));
    return std::u16string(raw);
}

ExportAffiliated::Attribute ExportAffiliated::attribute(std::u16string_view key) const {
    if (attr.empty()) return std::nullopt;
    static const Regex keyPattern(u"(?:^|[ \\t]+)(:[-a-zA-Z0-9_]+)(?:[ \\t]+|$)");
    // The lines are read as one, so a value can run on from one attribute line into the next.
    const std::u16string all = join(attr, u" ");
    std::vector<std::pair<std::u16string, std::optional<std::u16string>>> pairs;
    std::optional<std::u16string> pending;
    std::int64_t from = 0;
    while (true) {
        const std::u16string_view rest = std::u16string_view(all).substr(static_cast<std::size_t>(from));
        const auto m = keyPattern.search(rest);
        if (!m) break;
        // A value ends where the next key starts, so a key is stored once its successor is found.
        // In `:width 5 :alt`, the match for `:alt` stores `:width` with `5`. `:alt` itself is
        // stored after the loop, with no value. Text before the first key is ignored.
        if (pending)
            pairs.emplace_back(*pending, value(rest.substr(0, static_cast<std::size_t>(m->start()))));
        pending = std::u16string(m->group(rest, 1));
        if (m->end() == m->start()) break;
        from += m->end();
    }
    if (pending)
        pairs.emplace_back(*pending, value(std::u16string_view(all).substr(static_cast<std::size_t>(from))));
    const std::u16string wanted = u":" + std::u16string(key);
    // The earliest pair wins if a key is given more than once.
    for (const auto& [k, v] : pairs)
        if (k == wanted) return Attribute(v);
    return std::nullopt;
}

} // namespace quivane
