/*
 * Turns an Org document into plain text for one of three character sets. ASCIIExport::document
 * prepares and parses the source, walks the tree once for keyword lines and node kinds, and hands
 * both to an ASCIIRenderer. The constructor throws Unsupported for input it will not write, then
 * builds the parallel lists of exported headings, levels, numbers and outcomes that headline() and
 * tableOfContents() share by index. The body is written first, section by section into a single
 * string, with footnotes at its end; the title block and contents are then put in front. Marks for
 * hard line breaks stay in the text until all layout is done.
 */
#include "OrgCore/Export/ASCIIExport.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "OrgCore/Export/ASCIIText.h"
#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using LaTeXExport::trimLaTeXSpace;
using LaTeXExport::Unsupported;

namespace ASCIIExport {

std::u16string_view rawValue(Charset charset) {
    switch (charset) {
    case Charset::ascii: return u"ascii";
    case Charset::latin1: return u"latin1";
    case Charset::utf8: return u"utf-8";
    }
    return u"ascii";
}

// Matches exactly one of the strings rawValue() gives, so the two directions cannot drift apart.
// The comparison is case-sensitive: "utf-8" is found, while "UTF-8" gives nullopt.
std::optional<Charset> charsetFromRawValue(std::u16string_view raw) {
    for (const auto c : {Charset::ascii, Charset::latin1, Charset::utf8})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

std::u16string document(std::u16string_view text, const OrgSettings& settings, const std::optional<std::u16string>& path,
                        std::chrono::system_clock::time_point now, Charset charset, bool bodyOnly,
                        std::u16string_view author, std::u16string_view language, bool file) {
    // CR LF files read as their LF form: a carriage return left inside a
    // paragraph would be filled into the middle of a line.
    std::u16string decoded = ExportPreprocess::decodedLineEnds(std::u16string(text));
    auto [prepared, parsed] = LaTeXExport::expandedAndParsedOwned(std::move(decoded), settings, path, now);
    // When the preparation already holds a tree for the prepared text, that tree is reused;
    // otherwise the text is parsed here. Tree and text must belong together, as the renderer reads
    // the text by node offsets.
    auto tree = parsed ? std::move(*parsed) : OrgParser::parse(prepared, settings);
    // Setup lines come first and the document's own keywords after them. The constructor takes
    // LANGUAGE from the back of its list, so this order matters.
    std::vector<std::u16string> keywords;
    for (const auto line : splitLines(settings.setupKeywords))
        if (!line.empty()) keywords.emplace_back(line);
    ASCIIRenderer::Census census;
    // One walk serves both the keyword lines and the census. It has to finish before the tree is
    // moved into the renderer.
    LaTeXExport::forEachGreenNode(*tree.green(), [&](const GreenNode& node) {
        if (node.kind() == SyntaxKind::keyword) keywords.emplace_back(trimLineEnds(node.text()));
        census.count(node);
    });
    ASCIIRenderer renderer(std::move(tree), std::move(prepared), settings, keywords, std::u16string(language), charset,
                           &census);
    std::u16string out = renderer.body();
    if (!bodyOnly) renderer.documentTemplate(out, author);
    // Done last, since a plain line end put in earlier would be open to the filling and
    // normalising that the mark is there to survive.
    replaceAll(out, ASCIIRenderer::hardNewline, u"\n");
    // A file ends in a line end, but an empty result stays empty.
    if (file && !out.empty() && out.back() != u'\n') out += u'\n';
    return out;
}

} // namespace ASCIIExport

using ASCIIExport::Charset;

namespace {

bool isUnicode(Charset c) { return c == Charset::utf8; }

std::u16string_view titleRule(Charset c) { return isUnicode(c) ? u"\u2501" : u"_"; }
std::u16string_view contentsUnderline(Charset c) { return isUnicode(c) ? u"\u2500" : u"_"; }

// Levels count from 1. Beyond the table there is no underline at all: level 4 has none in ASCII or
// Latin-1 but gets the fourth mark, U+2504, in UTF-8, which stops after level 5.
std::optional<std::u16string_view> headingUnderline(Charset c, std::int64_t level) {
    static const std::u16string_view plain[] = {u"=", u"~", u"-"};
    static const std::u16string_view unicode[] = {u"\u2550", u"\u2500", u"\u254C", u"\u2504", u"\u2508"};
    if (level < 1) return std::nullopt;
    const auto i = static_cast<std::size_t>(level - 1);
    if (isUnicode(c)) return i < 5 ? std::optional(unicode[i]) : std::nullopt;
    return i < 3 ? std::optional(plain[i]) : std::nullopt;
}

// headline() picks from this list modulo its size, so no list may be empty.
const std::vector<std::u16string_view>& bullets(Charset c) {
    static const std::vector<std::u16string_view> ascii = {u"*", u"+", u"-"};
    static const std::vector<std::u16string_view> latin1 = {u"\u00A7", u"\u00B6"};
    static const std::vector<std::u16string_view> utf8 = {u"\u25CA"};
    return c == Charset::ascii ? ascii : c == Charset::latin1 ? latin1 : utf8;
}

// LaTeXRenderer::normalize, then ASCIIRenderer::spaced when asked, on the
// end of the string from `from` on, as if that part were the whole string:
// sections are written into the output of the whole document, and each level
// would otherwise copy them twice.
void normalizeTail(std::u16string& s, std::size_t from, bool thenSpaced) {
    if (s.size() <= from) return;
    LaTeXRenderer::normalizeTail(s, from);
    if (!thenSpaced) return;
    std::size_t end = s.size();
    // Walking backwards, this ends up at the first line end of the trailing blank run. Everything
    // from there is replaced by three line ends, while blanks before it stay: "ab \n\n" is cut at
    // index 3 and becomes "ab \n\n\n".
    std::size_t firstLineEnd = std::u16string::npos;
    while (end > from && (s[end - 1] == u' ' || s[end - 1] == u'\t' || s[end - 1] == u'\n')) {
        if (s[end - 1] == u'\n') firstLineEnd = end - 1;
        --end;
    }
    // A tail that does not end in a line end gets no blank lines added.
    if (firstLineEnd == std::u16string::npos) return;
    s.resize(firstLineEnd);
    s += u"\n\n\n";
}

} // namespace

ASCIIRenderer::Nesting::Nesting(ASCIIRenderer& renderer) : r(renderer) {
    if (++r.depth_ > maxDepth) {
        // The destructor does not run for an object whose constructor throws, so the increment has
        // to be taken back here.
        --r.depth_;
        throw Unsupported(u"Nesting too deep to export");
    }
}

// ---- Construction

void ASCIIRenderer::Census::count(const GreenNode& node) {
    kinds[static_cast<std::uint8_t>(node.kind())] = true;
    if (node.kind() != SyntaxKind::link || radioLink) return;
    bool hasPath = false;
    for (const auto child : node.children())
        hasPath = hasPath || (!child.isNode() && child.kind == SyntaxKind::linkPath);
    if (hasPath) return;
    const auto raw = node.text();
    if (!(!raw.empty() && raw[0] == u'<') && raw.find(u':') == std::u16string::npos) radioLink = true;
}

// Without a census the main constructor takes its own, at the cost of one more walk over the tree.
ASCIIRenderer::ASCIIRenderer(OrgTree tree_, std::u16string text_, OrgSettings settings_,
                             const std::vector<std::u16string>& keywordLines, std::u16string fallbackLanguage,
                             Charset charset_)
    : ASCIIRenderer(std::move(tree_), std::move(text_), std::move(settings_), keywordLines,
                    std::move(fallbackLanguage), charset_, nullptr) {}

ASCIIRenderer::ASCIIRenderer(OrgTree tree_, std::u16string text_, OrgSettings settings_,
                             const std::vector<std::u16string>& keywordLines, std::u16string fallbackLanguage,
                             Charset charset_, const Census* given)
    : tree(std::move(tree_)), source(std::move(text_)), settings(std::move(settings_)), charset(charset_) {
    // The document is read in place and modelled at most once, on first
    // need, for the renderer and for every reader of the source.
    exportSource = std::make_shared<ExportSource>(tree, ExportSource::Borrowed{source}, true);
    // exportSource is swapped while small fragments are rendered; this second pointer keeps hold
    // of the source of the whole document.
    documentSource_ = exportSource;

    keywords = ElementWalk::keywordValues(keywordLines);
    options = ExportOptions::parse(join(keywordLines, u"\n"), ExportOptions::org());
    const auto lang = keywords.find(u"LANGUAGE");
    language = (lang != keywords.end() && !lang->second.empty()) ? lang->second.back() : std::move(fallbackLanguage);

    static const std::vector<std::pair<std::u16string, std::u16string>> fixed = {
        {u"\\n", u"nil"}, {u":", u"t"},         {u"*", u"t"},        {u"e", u"t"},
        {u"f", u"t"},     {u"|", u"t"},         {u"p", u"nil"},      {u"c", u"nil"},
        {u"prop", u"nil"}, {u"stat", u"t"},     {u"tasks", u"t"},    {u"inline", u"t"},
        {u"arch", u"headline"}, {u"email", u"nil"}, {u"creator", u"nil"}, {u"broken-links", u"nil"},
        {u"'", u"nil"},   {u"d", u"(not \"LOGBOOK\")"}, {u"expand-links", u"t"},
    };
    const auto depths = LaTeXExport::readSettings(options, keywords, fixed,
                                                  {u"CITE_EXPORT", u"BIBLIOGRAPHY", u"PRINT_BIBLIOGRAPHY", u"CALL"});
    numbered = depths.numbered;
    num = depths.num;
    withTOC = depths.withTOC;
    toc = depths.toc;

    // The kinds in the document, read over its green nodes.
    Census own;
    if (!given) {
        LaTeXExport::forEachGreenNode(*tree.green(), [&](const GreenNode& node) { own.count(node); });
        given = &own;
    }
    if (given->radioLink) throw Unsupported(u"Radio targets");
    const auto& kinds = given->kinds;
    if (auto reason = ElementWalk::unwritableKind(kinds)) throw Unsupported(std::move(*reason));

    if (wideOrCombining(source)) throw Unsupported(u"Wide or combining characters");

    // The blocks and the footnote definitions in document order, as views;
    // what holds no block holds no footnote definition either and is not
    // entered. The same walk gathers the look-ups of links and footnotes.
    std::vector<SyntaxNode> definitions;
    lookups_ = gatherLookups(&blocks_, &definitions);
    // Matches a block's first line in either case and with leading blanks. The word boundary keeps
    // "#+begin_srcx" from passing as a source block.
    static const Regex code(u"^[ \\t]*#\\+(?i:begin_(?:src|example))\\b");
    std::vector<TextRange> codeRanges;
    // Only tabs need the code ranges.
    if (source.find(u'\t') != std::u16string::npos)
        for (const auto& node : blocks_)
            if (code.matchAt(HTMLRenderer::firstLine(*node.green()), 0)) codeRanges.push_back(node.range());
    // Blocks come in document order and do not overlap, so one pass over
    // the tabs and the ranges together will do.
    std::size_t range = 0;
    for (std::size_t i = 0; (i = findCaseless(source, u"\t", i)) != std::u16string::npos; ++i) {
        const auto at = std::int64_t(i);
        while (range < codeRanges.size() && codeRanges[range].end <= at) ++range;
        if (range == codeRanges.size() || !codeRanges[range].contains(at)) throw Unsupported(u"Tabs outside code");
    }

    // Each container holding a definition is read once.
    std::unordered_set<std::int64_t> containers;
    for (const auto& node : definitions) {
        const auto parent = node.parent();
        // Start and kind are packed into one key, because a container and its first child can
        // start at the same offset. A start of 5 with kind 3 gives 643. Keys stay distinct as long
        // as kind values are below 128.
        if (!parent || !containers.insert(parent->range().start * 128 + std::int64_t(parent->kind())).second) continue;
        const auto siblings = parent->children();
        // The last child is never tested, as nothing follows it that could belong to the
        // definition.
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
            if (siblings[i].kind() != SyntaxKind::footnoteDefinition) continue;
            const auto& next = siblings[i + 1];
            if (next.kind() == SyntaxKind::section || next.kind() == SyntaxKind::footnoteDefinition) continue;
            const auto between = std::u16string_view(source).substr(
                static_cast<std::size_t>(siblings[i].range().start),
                static_cast<std::size_t>(next.range().start - siblings[i].range().start));
            // Three line ends, that is two blank lines, close a definition. With fewer, the
            // sibling that follows is a further part of the same note, and the export is refused.
            if (between.size() < 3 || between.substr(between.size() - 3) != u"\n\n\n")
                throw Unsupported(u"Footnote definitions of several paragraphs");
        }
    }

    // The test on the raw text comes first, since model() is costly and most documents need no
    // look at their properties. Keys are upper-cased, so any spelling of the two names is caught.
    if (LaTeXExport::mayHoldNumberingProperties(source))
        for (const auto& h : model().headings)
            for (const auto& p : h.properties()) {
                const auto key = toUpperFull(p.key);
                if (key == u"UNNUMBERED" || key == u"ALT_TITLE")
                    throw Unsupported(u"UNNUMBERED and ALT_TITLE properties");
            }

    // `selected` stays unset unless the source may carry a select tag. Being set has a second
    // effect: body() then leaves out the text before the first heading.
    if (HTMLRenderer::mayCarryTag(source, options.selectTags))
        selected = HTMLRenderer::selection(model(), options.selectTags);
    // Has to be known before collectHeadings(), because level() adds it to each heading's star
    // count.
    levelOffset = ElementWalk::levelOffset(tree, options, selected);
    collectHeadings();
    // Runs parallel to `exported`, with null for a heading without a number. The pointers lead
    // into `numbers`, so its entries must not be removed while they are in use.
    exportedNumbers_.reserve(exported.size());
    for (const auto& [start, lvl] : exported) {
        const auto it = numbers.find(start);
        exportedNumbers_.push_back(it == numbers.end() ? nullptr : &it->second);
    }
    // Sized now and filled by titleText() on first use. As it is not resized later, a reference to
    // one title stays valid while others are filled in.
    exportedTitles_.resize(exported.size());
}

// Finds a heading's index in the parallel lists by its start offset. A correct hint answers at
// once; the index over all headings is built only when a hint is missing or wrong. A heading that
// is not exported gives nullopt.
std::optional<std::size_t> ASCIIRenderer::exportedPlace(const SyntaxNode& heading, std::optional<std::size_t> hint) {
    const auto start = heading.range().start;
    if (hint && *hint < exported.size() && exported[*hint].first == start) return hint;
    if (!exportedIndex_) {
        exportedIndex_.emplace();
        exportedIndex_->reserve(exported.size());
        for (std::size_t i = 0; i < exported.size(); ++i) exportedIndex_->emplace(exported[i].first, i);
    }
    if (const auto it = exportedIndex_->find(start); it != exportedIndex_->end()) return it->second;
    return std::nullopt;
}

std::int64_t ASCIIRenderer::headlineLevels() const {
    // Far past any real outline, and small enough for the arithmetic on it.
    return std::clamp<std::int64_t>(options.headlineLevels, -1000, 1000);
}

// The length is compared first, so the title's text is only built when it could match. The match
// is exact: "footnotes" in lower case is an ordinary heading.
bool ASCIIRenderer::isFootnoteSection(const SyntaxNode& heading) const {
    static constexpr std::u16string_view name = u"Footnotes";
    const auto title = heading.firstChild(SyntaxKind::title);
    return title && title->green()->length() == std::int64_t(name.size()) && title->text() == name;
}

// Three stars with an offset of -1 give level 2. A heading without stars counts as one star. The
// result can fall below 1, which is why headingUnderline() and the numbering both test for that.
std::int64_t ASCIIRenderer::level(const SyntaxNode& heading) const {
    const auto stars = ElementWalk::headlineParts(*heading.green()).stars;
    return (stars ? graphemeCount(*stars) : 1) + levelOffset;
}

void ASCIIRenderer::collectHeadings() {
    // An explicit work list: outlines can be deeper than the stack allows.
    const auto isSection = [](SyntaxKind k) { return k == SyntaxKind::section; };
    std::vector<SyntaxNode> work;
    auto top = tree.root().children(isSection);
    // Pushed in reverse, here and for sub-sections below, so that popping yields document order.
    // headline() relies on `exported` having that order.
    for (auto it = top.rbegin(); it != top.rend(); ++it) work.push_back(std::move(*it));
    std::vector<std::int64_t> counters;
    while (!work.empty()) {
        const SyntaxNode node = work.back();
        work.pop_back();
        if (node.kind() != SyntaxKind::section) continue;
        const auto heading = node.firstChild(SyntaxKind::heading);
        // Leaving a section here also leaves out everything beneath it, since its children are
        // pushed only at the end of the loop.
        if (!heading || isFootnoteSection(*heading)) continue;
        const auto outcome = HTMLRenderer::sectionExport(*heading, options, selected);
        if (outcome == HTMLRenderer::SectionExport::skipped) continue;
        const std::int64_t h = level(*heading);
        // These three lists must grow together: an index into one is used for the others.
        exported.emplace_back(heading->range().start, h);
        exportedHeadings_.push_back(*heading);
        exportedOutcomes_.push_back(outcome);
        // The upper bound on the level also bounds the counters, which get one entry per level.
        if (numbered && (!num || *num >= h) && h >= 1 && h <= 100000) {
            while (std::int64_t(counters.size()) < h) counters.push_back(0);
            // Raises this level's counter and clears the deeper ones. With counters 1, 2, 1 a new
            // level 2 heading leaves 1, 3, 0 and is numbered 1.3; the next level 3 heading is then
            // 1.3.1.
            ++counters[static_cast<std::size_t>(h - 1)];
            for (std::size_t k = static_cast<std::size_t>(h); k < counters.size(); ++k) counters[k] = 0;
            numbers[heading->range().start] =
                std::vector<std::int64_t>(counters.begin(), counters.begin() + static_cast<std::ptrdiff_t>(h));
        }
        // An archived heading is listed and numbered itself, but its sub-sections are not.
        if (outcome == HTMLRenderer::SectionExport::full) {
            auto children = node.children(isSection);
            for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(std::move(*it));
        }
    }
}

std::optional<SyntaxNode> ASCIIRenderer::headingAt(std::int64_t start) const {
    const auto& headings = headingNodes();
    if (const auto it = headings.find(start); it != headings.end()) return it->second;
    return std::nullopt;
}

ExportDictionary::Encoding ASCIIRenderer::encoding() const {
    switch (charset) {
    case Charset::ascii: return ExportDictionary::Encoding::ascii;
    case Charset::latin1: return ExportDictionary::Encoding::latin1;
    case Charset::utf8: return ExportDictionary::Encoding::utf8;
    }
    return ExportDictionary::Encoding::ascii;
}

std::u16string ASCIIRenderer::translate(std::u16string_view text) const {
    return ExportDictionary::translate(text, language, encoding());
}

// Renders nodes of a separately parsed fragment. Their offsets count from the start of that
// fragment, so the source they are read from is swapped for the duration of render(). With
// `current` set, currentSource follows too; otherwise it stays as it was. The tree is only
// borrowed and must live until render() returns.
std::u16string ASCIIRenderer::withSource(const OrgTree& small, std::u16string_view text, bool current,
                                         const std::function<std::u16string()>& render) {
    ScopedValue<std::shared_ptr<ExportSource>> swapSource(
        exportSource, std::make_shared<ExportSource>(small, std::u16string(text), true));
    ScopedValue<std::optional<std::u16string>> swapText(currentSource,
                                                        current ? std::optional(std::u16string(text)) : currentSource);
    return render();
}

// ---- Body and template

std::u16string ASCIIRenderer::body() {
    std::u16string out;
    // The text comes out a little shorter than its source.
    out.reserve(source.size());
    for (const auto& child : tree.root().children()) {
        if (child.kind() == SyntaxKind::section) {
            headline(child, out);
        } else if (child.kind() == SyntaxKind::zerothSection && !selected) {
            // Marks how many links had been noted so far, so that describeLinks() can tell this
            // part's links from earlier ones.
            const std::size_t remembered = noted.size();
            std::u16string text = elements(child.children(), child.range().end, Context{textWidth, Justify::left});
            const auto links = describeLinks(remembered, textWidth);
            if (!links.empty()) text = LaTeXRenderer::normalize(text) + u"\n\n" + links;
            out += spaced(LaTeXRenderer::normalize(text));
        }
    }
    normalizeTail(out, 0, false);
    // Comes after every section has been written, so the notes stand together at the end of the
    // body.
    const std::u16string notes = footnotes();
    if (!notes.empty()) {
        const auto title = translate(u"Footnotes");
        out += u"\n\n\n" + title + u"\n" + repeated(contentsUnderline(charset), width(title)) + u"\n\n" + notes;
    }
    normalizeTail(out, 0, false);
    return out;
}

// Puts the head in front of a finished body, so it has to be called after body() and only once on
// a given text.
void ASCIIRenderer::documentTemplate(std::u16string& bodyText, std::u16string_view author) {
    std::u16string head = titleBlock(author);
    if (withTOC) head += tableOfContents(toc, textWidth) + u"\n\n\n";
    bodyText.insert(0, head);
}

// Has four layouts. With a title, everything is centred between rules. Without one, author and
// date share a line, a lone date goes to the right, and a lone author stays on the left. With none
// of them the block is empty.
std::u16string ASCIIRenderer::titleBlock(std::u16string_view authorArgument) {
    ScopedValue<bool> noNotes(linksToNotes, false);
    auto values = [&](std::u16string_view key) -> std::optional<std::u16string> {
        const auto it = keywords.find(std::u16string(key));
        if (it == keywords.end()) return std::nullopt;
        return parsed(it->second);
    };
    std::u16string title, subtitle;
    if (options.title) {
        title = values(u"TITLE").value_or(u"");
        subtitle = values(u"SUBTITLE").value_or(u"");
    }
    std::optional<std::u16string> author, date;
    if (options.author) {
        // The argument counts only when there is no AUTHOR keyword at all. A keyword with a blank
        // value still wins and leaves the author out.
        if (auto a = values(u"AUTHOR")) author = std::move(a);
        else if (!authorArgument.empty()) author = inlineString(authorArgument);
    }
    if (options.date) date = values(u"DATE");
    const bool showAuthor = author && hasNonSpace(*author);
    const bool showDate = date && hasNonSpace(*date);

    if (!title.empty()) {
        std::int64_t w = 0;
        const std::u16string both = title + u"\n" + subtitle;
        for (const auto l : splitLines(both)) w = std::max(w, graphemeCount(l));
        // The longest line of title and subtitle sets the width, up to 48; longer titles are
        // filled to several lines.
        w = std::min<std::int64_t>(w, 48);
        const std::u16string filledTitle = toUpperFull(ASCIIText::fill(title, w));
        const std::optional<std::u16string> filledSubtitle =
            hasNonSpace(subtitle) ? std::optional(ASCIIText::fill(subtitle, w)) : std::nullopt;
        // The rule is two wider than the title or the author, whichever is longer, but no wider
        // than the text. A 12 character title with a 20 character author gives a rule of 22.
        const std::int64_t ruleLength =
            std::min<std::int64_t>(std::max(w, author ? graphemeCount(*author) : 0) + 2, textWidth);
        const std::u16string rule = repeated(titleRule(charset), ruleLength);
        std::u16string out = rule + u"\n";
        if (!isUnicode(charset)) out += u"\n";
        out += filledTitle;
        if (filledSubtitle) out += u"\n" + *filledSubtitle;
        if (showAuthor) out += u"\n\n" + *author;
        out += u"\n" + rule;
        if (showDate) out += u"\n\n\n" + *date;
        out += u"\n\n\n";
        return justifyLines(out, textWidth, Justify::center, false);
    }
    if (showAuthor && showDate) {
        // With a text width of 72 and 10 characters each for author and date, 52 spaces push the
        // date to the right edge. If the two are too long to fit, the gap is 0, not negative.
        const std::int64_t gap = textWidth - graphemeCount(*author) - graphemeCount(*date);
        return *author + std::u16string(static_cast<std::size_t>(std::max<std::int64_t>(gap, 0)), u' ') + *date +
               u"\n\n\n";
    }
    if (showDate) return justifyLines(*date, textWidth, Justify::right, false) + u"\n\n\n";
    if (showAuthor) return *author + u"\n\n\n";
    return u"";
}

// Repeated keywords are joined with a space, so "A" and "B" read as "A B". One empty value on its
// own is accepted, but not among several.
std::u16string ASCIIRenderer::parsed(const std::vector<std::u16string>& values) {
    if (values.size() > 1 && std::any_of(values.begin(), values.end(), [](const auto& v) { return v.empty(); }))
        throw Unsupported(u"Repeated keywords with an empty value");
    return inlineString(join(values, u" "));
}

// Parses the string as a small document of its own and renders its first paragraph only. A string
// that gives no paragraph is written through plainText() instead. A footnote reference anywhere in
// the fragment stops the export.
std::u16string ASCIIRenderer::inlineString(std::u16string_view string) {
    const auto small = OrgParser::parse(string, settings);
    std::optional<SyntaxNode> paragraphNode;
    bool footnote = false;
    for (const auto& n : small.root().descendants()) {
        if (n.kind() == SyntaxKind::paragraph && !paragraphNode) paragraphNode = n;
        if (n.kind() == SyntaxKind::footnoteReference) footnote = true;
    }
    if (!paragraphNode) return plainText(string);
    if (footnote) throw Unsupported(u"Footnotes in keywords and captions");
    return withSource(small, string, false, [&] {
        return std::u16string(trimLaTeXSpace(transcode(inlineItems(*paragraphNode, false))));
    });
}

// ---- Headlines

const std::u16string& ASCIIRenderer::titleText(const SyntaxNode& heading) {
    return titleText(heading, exportedPlace(heading, std::nullopt));
}

// Renders each title once and keeps it, as the body and the table of contents both ask for it.
// Exported headings are kept by place, others by start offset. A heading without a title gives an
// empty string.
const std::u16string& ASCIIRenderer::titleText(const SyntaxNode& heading, std::optional<std::size_t> place) {
    if (place) {
        auto& kept = exportedTitles_[*place];
        if (!kept) {
            std::u16string out;
            if (const auto title = heading.firstChild(SyntaxKind::title))
                out = std::u16string(trimLaTeXSpace(transcode(inlineItems(*title, false))));
            kept = std::move(out);
        }
        return *kept;
    }
    const auto start = heading.range().start;
    if (const auto it = titles.find(start); it != titles.end()) return it->second;
    std::u16string out;
    if (const auto title = heading.firstChild(SyntaxKind::title))
        out = std::u16string(trimLaTeXSpace(transcode(inlineItems(*title, false))));
    return titles[start] = std::move(out);
}

std::u16string ASCIIRenderer::buildTitle(const SyntaxNode& heading, std::int64_t width, bool underline, bool notags,
                                         bool tocEntry) {
    return buildTitle(heading, width, underline, notags, tocEntry, exportedPlace(heading, std::nullopt));
}

// Joins number, keyword, priority and title, then sets the tags to the right and adds the
// underline. `width` only matters for placing the tags; a long title is not filled.
std::u16string ASCIIRenderer::buildTitle(const SyntaxNode& heading, std::int64_t width, bool underline, bool notags,
                                         bool tocEntry, std::optional<std::size_t> place) {
    std::u16string text;
    const std::vector<std::int64_t>* number = nullptr;
    if (place) {
        number = exportedNumbers_[*place];
    } else if (const auto it = numbers.find(heading.range().start); it != numbers.end()) {
        number = &it->second;
    }
    if (number) {
        // The contents list shows the last counter only: a heading numbered 1.3 is "3. " there and
        // "1.3 " in the body.
        if (tocEntry) {
            text += decimal(number->back());
            text += u". ";
        } else {
            for (std::size_t k = 0; k < number->size(); ++k) {
                if (k > 0) text += u'.';
                text += decimal((*number)[k]);
            }
            text += u' ';
        }
    }
    const auto parts = ElementWalk::headlineParts(*heading.green());
    const auto& todoKeyword = parts.todo;
    const auto& priority = parts.priority;
    const auto& tags = parts.tags;
    if (options.todo && todoKeyword) text += plainText(*todoKeyword) + u" ";
    // Turns a priority cookie such as "[#A]" into "(#A) ".
    static const Regex cookie(u"\\[#(.+)\\]");
    if (options.priority && priority)
        if (const auto m = cookie.search(*priority)) text += u"(#" + std::u16string(m->group(*priority, 1)) + u") ";
    // A footnote reference is written "[fn:...]": most titles hold none and
    // are not walked.
    if (const auto title = heading.firstChild(SyntaxKind::title)) {
        bool footnote = false;
        LaTeXExport::forEachGreenNode(*title->green(), [&](const GreenNode& n) {
            footnote = footnote || n.kind() == SyntaxKind::footnoteReference;
        });
        if (footnote) throw Unsupported(u"Footnotes in headings");
    }
    text += titleText(heading, place);
    // Measured before the tags are added, so the underline spans the title and not the tags.
    const std::int64_t length = graphemeCount(text);
    std::u16string out = std::move(text);
    if (!notags && options.tags && tags) {
        // The names between colons, empty ones dropped, each closed by a colon.
        std::u16string tagString;
        // For ":a::b:" the pieces are empty, a, empty and b, which gives ":a:b:".
        std::u16string_view rest = *tags;
        while (!rest.empty()) {
            const auto colon = rest.find(u':');
            const auto piece = rest.substr(0, colon);
            if (!piece.empty()) {
                if (tagString.empty()) tagString += u':';
                tagString += piece;
                tagString += u':';
            }
            if (colon == std::u16string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!tagString.empty()) {
            const std::int64_t tagLength = graphemeCount(tagString);
            // Fills up so that the tags end at `width`. With width 72, a title of 10 and tags of 5
            // this is 56, and 10 + 1 + 56 + 5 makes 72. If the title leaves too little room the
            // result is 0, and a single space separates the two.
            const std::int64_t extra = std::max(width - (length + 1), tagLength) - tagLength;
            out += u' ';
            out.append(static_cast<std::size_t>(extra), u' ');
            out += tagString;
        }
    }
    if (underline)
        if (const auto mark = headingUnderline(charset, level(heading))) {
            const auto count = static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
            out.reserve(out.size() + 1 + mark->size() * count);
            out += u'\n';
            if (mark->size() == 1)
                out.append(count, mark->front());
            else
                for (std::size_t k = 0; k < count; ++k)
                    out += *mark;
        }
    return out;
}

// Writes one section with its sub-sections to the end of `out`. It returns false, with nothing
// written, for a section that has no heading, is skipped, or is the footnote section. The
// recursion through headlineContent() is bounded by Nesting.
bool ASCIIRenderer::headline(const SyntaxNode& sec, std::u16string& out) {
    Nesting nesting(*this);
    std::optional<SyntaxNode> heading;
    HTMLRenderer::SectionExport outcome = HTMLRenderer::SectionExport::full;
    std::int64_t h = 0;
    std::optional<std::size_t> place;
    // Headlines are written in the order of `exported`: the next exported
    // heading, when it opens this section, comes with what the first walk
    // found out about it.
    if (nextHeadline_ < exportedHeadings_.size() &&
        exportedHeadings_[nextHeadline_].offset() == sec.offset()) {
        place = nextHeadline_;
        heading = exportedHeadings_[*place];
        outcome = exportedOutcomes_[*place];
        h = exported[*place].second;
    } else {
        auto chosen = ElementWalk::sectionOutcome(sec, options, selected);
        if (!chosen.heading || isFootnoteSection(*chosen.heading)) return false;
        if (chosen.outcome == HTMLRenderer::SectionExport::skipped) return false;
        heading = std::move(chosen.heading);
        outcome = chosen.outcome;
        h = level(*heading);
        place = exportedPlace(*heading, nextHeadline_);
    }
    // Keeps the shortcut above in step. After a section that is not exported it stays where it is,
    // still pointing at the next exported heading.
    if (place) nextHeadline_ = *place + 1;
    const std::int64_t limit = headlineLevels();
    // `a` is how far the heading lies past the headline levels. With a limit of 3, a level 5
    // heading has a = 2, and a text width of 72 shrinks to 68.
    const std::int64_t a = h > limit ? h - limit : 0;
    const std::int64_t w = textWidth - 2 * a;
    // Taken before the title is built, so links in the title are described below this heading as
    // well.
    const std::size_t remembered = noted.size();
    const std::u16string title = buildTitle(*heading, w, h <= limit, false, false, place);

    const std::size_t start = out.size();
    if (h <= limit) {
        // The section and its sub-sections are written in place, after the
        // title: only the end of what this heading wrote is normalised.
        out += title;
        out += u"\n\n";
        headlineContent(sec, outcome, h, w, remembered, out);
    } else {
        // Past the headline levels a heading is a list item, its contents
        // indented under the bullet.
        std::u16string content;
        headlineContent(sec, outcome, h, w, remembered, content);
        const auto& marks = bullets(charset);
        // The first level past the limit takes the first mark, and the list starts over when it
        // runs out: in ASCII, a = 4 gives index 0 again.
        out += marks[static_cast<std::size_t>((a - 1) % std::int64_t(marks.size()))];
        out += u" ";
        out += title;
        out += u"\n\n";
        ASCIIText::indent(out, content, 2);
    }
    normalizeTail(out, start, true);
    return true;
}

void ASCIIRenderer::headlineContent(const SyntaxNode& sec, HTMLRenderer::SectionExport outcome, std::int64_t h,
                                    std::int64_t w, std::size_t remembered, std::u16string& out) {
    if (outcome == HTMLRenderer::SectionExport::archived) {
        // Of an archived heading only the title is written. Links noted in that title are still
        // worked through so they do not turn up under a later heading, but the text is dropped. A
        // link that cannot be described must therefore not stop the export, and the list is cut
        // back by hand.
        try {
            describeLinks(remembered, w);
        } catch (const Unsupported&) {
            noted.resize(std::min(noted.size(), remembered));
        }
        return;
    }
    const auto parts = ElementWalk::sectionParts(sec);
    const std::size_t start = out.size();
    if (!parts.own.empty()) section(parts.own, parts.ownEnd, h, out);
    const std::u16string links = describeLinks(remembered, w);
    // After own text the links need a blank line in front. Without any, they directly follow the
    // title, which already ends in one.
    if (!links.empty()) {
        if (!parts.own.empty()) {
            normalizeTail(out, start, false);
            out += u"\n\n";
        }
        out += links;
    }
    for (const auto& s : parts.subsections) headline(s, out);
}

void ASCIIRenderer::section(const std::vector<SyntaxNode>& nodes, std::int64_t end, std::int64_t h,
                            std::u16string& out) {
    const std::int64_t limit = headlineLevels();
    const std::size_t start = out.size();
    // Within the limit the text is indented here, so it is filled two columns narrower. Past the
    // limit headline() does the indenting, and only the width is reduced here, by the same amount
    // as there.
    if (h <= limit)
        ASCIIText::indent(out, elements(nodes, end, Context{textWidth - 2, Justify::left}), 2);
    else out += elements(nodes, end, Context{textWidth - 2 * (h - limit), Justify::left});
    normalizeTail(out, start, true);
}

// Goes through the parallel lists instead of the tree, so it does not disturb the place kept for
// headline(). Neither `depth` nor the headline levels can be exceeded.
std::u16string ASCIIRenderer::tableOfContents(std::optional<std::int64_t> depth, std::int64_t width) {
    const auto title = translate(u"Table of Contents");
    std::u16string out = title + u"\n" + repeated(contentsUnderline(charset), ASCIIRenderer::width(title)) + u"\n\n";
    const std::int64_t limit = headlineLevels();
    const std::int64_t deepest = depth ? std::min(limit, *depth) : limit;
    bool first = true;
    for (std::size_t place = 0; place < exported.size(); ++place) {
        const auto lvl = exported[place].second;
        if (lvl > deepest) continue;
        const SyntaxNode* heading = &exportedHeadings_[place];
        if (!first) out += u'\n';
        first = false;
        if (lvl > 1) {
            // Level 2 gets two dots and a space, level 3 five dots and a space, so each level
            // starts three columns further in. The width passed on shrinks by the same three
            // columns, which keeps tags aligned on the right.
            out.append(static_cast<std::size_t>(std::max<std::int64_t>(3 * (lvl - 1) - 1, 0)), u'.');
            out += u' ';
        }
        out += buildTitle(*heading, width - 3 * (lvl - 1), false, !(options.tags && options.tagsInTOC), true, place);
    }
    return out;
}

std::u16string ASCIIRenderer::footnotes() {
    ScopedValue<bool> noNotes(linksToNotes, false);
    ScopedValue<bool> inside(inFootnote, true);
    std::vector<std::u16string> entries;
    // The size is read anew on each turn and the entry is copied, so a note that is added while
    // another is rendered still gets its turn.
    for (std::size_t i = 0; i < footnoteOrder.size(); ++i) {
        const auto [label, inlineText] = footnoteOrder[i];
        const std::u16string prefix = u"[" + decimal(std::int64_t(i) + 1) + u"] ";
        std::u16string entry;
        if (inlineText) {
            auto t = prefix + inlineObjects(*inlineText);
            // Changes the renderer's mark for a hard line break into the one ASCIIText uses,
            // before the text is filled.
            replaceAll(t, hardNewline, std::u16string(1, ASCIIText::hardNewline));
            entry = ASCIIText::fill(t, textWidth);
        } else if (label) {
            const auto found = definition(*label);
            // A label without a definition is left out, but its number stays used, as numbers
            // follow the place in footnoteOrder. References to later notes thus stay correct.
            if (!found) continue;
            // Named copies, not a structured binding: lambdas below capture them.
            const auto& definitionText = found->first;
            const auto w = found->second;
            const auto small = OrgParser::parse(definitionText, settings);
            const auto top = ElementWalk::topLevel(small);
            const std::int64_t end = std::int64_t(definitionText.size());
            // The definition was parsed on its own, so blankLines() and the element code must
            // count offsets in definitionText; hence `current` is true.
            entry = withSource(small, definitionText, true, [&] {
                const Context context{w, Justify::left};
                // A leading paragraph takes the number into its first line and is filled together
                // with it. When the note starts with anything else, or is empty, the number gets a
                // line of its own.
                if (!top.empty() && top.front().kind() == SyntaxKind::paragraph) {
                    std::u16string text = LaTeXRenderer::normalize(paragraph(top.front(), context, true, prefix));
                    const std::int64_t next = top.size() > 1 ? top[1].range().start : end;
                    // Normalising loses count of the blank lines after the paragraph, so they are
                    // taken from the definition and added again before the remaining elements.
                    text.append(static_cast<std::size_t>(blankLines(top.front().range().end, next)), u'\n');
                    std::vector<SyntaxNode> rest(top.begin() + 1, top.end());
                    return text + elements(rest, end, context);
                }
                return prefix + u"\n" + elements(top, end, context);
            });
        }
        entries.emplace_back(trimLaTeXSpace(entry));
    }
    return join(entries, u"\n\n");
}

std::u16string ASCIIRenderer::box(std::u16string_view text) const {
    // A final line end followed by blanks only is dropped with them.
    std::u16string_view body = text;
    std::size_t end = body.size();
    while (end > 0 && (body[end - 1] == u' ' || body[end - 1] == u'\t')) --end;
    // "a\n  " is reduced to "a", but "a  " has no final line end and keeps its blanks.
    if (end > 0 && body[end - 1] == u'\n') body = body.substr(0, end - 1);
    const bool unicode = isUnicode(charset);
    const std::u16string_view top = unicode ? u"\u250C\u2500\u2500\u2500\u2500" : u",----";
    const std::u16string_view prefix = unicode ? u"\u2502 " : u"| ";
    const std::u16string_view bottom = unicode ? u"\u2514\u2500\u2500\u2500\u2500" : u"`----";
    std::u16string out;
    // An estimate based on lines of about eight characters. A wrong guess costs only a
    // reallocation.
    out.reserve(top.size() + bottom.size() + body.size() + 2 + prefix.size() * (1 + body.size() / 8));
    out += top;
    out += u'\n';
    // An empty text skips the loop and leaves one blank line without a side mark between top and
    // bottom.
    if (!body.empty())
        for (std::size_t at = 0;;) {
            const auto lineEnd = body.find(u'\n', at);
            out += prefix;
            // On the last line npos serves as the count, which takes everything that is left.
            out += body.substr(at, lineEnd == std::u16string_view::npos ? lineEnd : lineEnd - at);
            if (lineEnd == std::u16string_view::npos) break;
            out += u'\n';
            at = lineEnd + 1;
        }
    out += u'\n';
    out += bottom;
    return out;
}

// Both offsets must refer to what text() returns at that moment, which need not be the whole
// document while a fragment is rendered.
std::int64_t ASCIIRenderer::blankLines(std::int64_t from, std::int64_t to) const {
    return ElementWalk::blankLines(text(), from, to);
}

} // namespace quivane
