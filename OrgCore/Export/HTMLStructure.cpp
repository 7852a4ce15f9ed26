#include <unicode/uchar.h>

#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLRenderer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

HTMLRenderer::HTMLRenderer(OrgSettings settings, ExportOptions options)
    : settings(std::move(settings)), options(std::move(options)) {
    // The table of contents owns these two ids; a heading titled "Table of
    // Contents" takes the next free one.
    ids.insert(u"table-of-contents");
    ids.insert(u"text-table-of-contents");
}

namespace {
// Whether a title holds objects that render differently in the table of
// contents (links, anchors, footnote marks, citations, results).
bool holdsAnchors(const GreenNode& title) {
    std::vector<const GreenNode*> stack{&title};
    while (!stack.empty()) {
        const GreenNode* n = stack.back();
        stack.pop_back();
        for (const auto c : n->children()) {
            if (!c.isNode()) continue;
            switch (c.node->kind()) {
            case SyntaxKind::link:
            case SyntaxKind::radioTarget:
            case SyntaxKind::target:
            case SyntaxKind::footnoteReference:
            case SyntaxKind::citation:
            case SyntaxKind::macro:
            case SyntaxKind::inlineSourceBlock:
            case SyntaxKind::inlineBabelCall: return true;
            default: stack.push_back(c.node);
            }
        }
    }
    return false;
}

// Whether a title may read "COMMENT" at its start once blanks are trimmed:
// false only when its first token already shows another first unit.
bool mayBeComment(const GreenNode& title) {
    for (const auto c : title.children()) {
        if (c.isNode()) return true;
        const auto rest = trimBlanks(c.text);
        if (rest.empty()) return true; // blanks only: the next piece decides
        return rest.front() == u'C';
    }
    return false;
}

} // namespace

bool HTMLRenderer::mayCarryTag(std::u16string_view text, const std::vector<std::u16string>& tags) {
    for (const auto& t : tags) {
        const auto needle = u":" + t + u":";
        // The vector scan, blind to ASCII case, rules out most texts first.
        const bool ascii = std::all_of(needle.begin(), needle.end(), [](char16_t c) { return c < 0x80; });
        if (ascii && !containsCaseless(text, needle)) continue;
        if (text.find(needle) != std::u16string_view::npos) return true;
    }
    return false;
}

std::u16string HTMLRenderer::document(std::u16string_view text) {
    std::u16string out;
    TextFacts facts;
    // Pages run about a third longer than their text, and hardly any is
    // shorter than its text.
    const auto reserve = [&] { reserveLarge(out, text.size() + text.size() / 2, text.size()); };
    std::optional<OrgTree> parsed;
    {
        // A text large enough for the walk in runs is scanned for what the
        // walk asks, and its page's buffer mapped, while it is parsed: each
        // is a pass over megabytes that would otherwise wait for the parse.
        bool scanned = false;
        std::exception_ptr failure;
        std::jthread aside;
        const bool inRuns = threadsFor(text.size()) > 1;
        if (inRuns) {
            try {
                aside = std::jthread([&] {
                    try {
                        facts = textFacts(text, true);
                        reserve();
                        scanned = true;
                    } catch (...) {
                        failure = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                // No thread to be had: the scans are made after the parse.
            }
        }
        // The parse takes as many threads as the walk after it; left to
        // itself it would give a megabyte of text one fewer.
        Parser parser(text, settings);
        parsed.emplace(parser.build(threadsFor(text.size())), parser.sharedSettings());
        if (aside.joinable()) aside.join();
        if (failure) std::rethrow_exception(failure);
        if (!scanned) {
            facts = textFacts(text, inRuns);
            reserve();
        }
    }
    const OrgTree& tree = *parsed;
    documentTree = tree;
    collectBlocksAndDefinitions(tree);
    selected = facts.mayCarrySelectTags ? selection(tree, options.selectTags) : std::nullopt;
    if (!walkInRuns(tree, text, facts, out)) {
        runsRendered = 1;
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{text}, true));
        // The top-level elements as every run of elements is walked, read
        // from the green tree without a list of views.
        elementsOf(tree.root(), out);
    }
    out += footnoteSection();
    return out;
}

std::u16string HTMLRenderer::render(const CiteProcessor::Pieces& pieces) {
    return CiteProcessor::render(
        pieces, [](std::u16string_view s) { return escape(s); },
        [](std::u16string_view s) { return u"<i>" + escape(s) + u"</i>"; },
        [this](std::u16string_view s) { return inlineString(s); });
}

std::u16string HTMLRenderer::inlineString(std::u16string_view s) {
    const auto tree = OrgParser::parse(s, settings);
    std::optional<SyntaxNode> paragraph;
    // The first paragraph in document order, found without listing every node.
    std::vector<SyntaxNode> stack{tree.root()};
    while (!stack.empty() && !paragraph) {
        auto node = stack.back();
        stack.pop_back();
        if (node.kind() == SyntaxKind::paragraph) {
            paragraph = node;
            break;
        }
        auto children = node.children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (!paragraph) return escape(s);
    std::u16string h;
    {
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, ExportSource::Borrowed{s}, true));
        h = inlineHTML(*paragraph);
    }
    return std::u16string(trimSpace(h));
}

std::u16string HTMLRenderer::slugOnly(std::u16string_view text) {
    std::u16string out;
    bool gap = false;
    // Letters and digits are kept; any run of other characters between two
    // kept pieces becomes one hyphen.
    const auto take = [&](std::u16string_view piece, bool kept) {
        if (!kept) {
            gap = true;
            return;
        }
        if (gap && !out.empty()) out += u'-';
        out += piece;
        gap = false;
    };
    // The two loops below keep single units, and a hyphen stands for at
    // least one unit dropped before it: the slug is never longer than the
    // text, and they write into a buffer of that length.
    std::size_t used = 0;
    const auto keep = [&](char16_t c) {
        if (gap && used) out[used++] = u'-';
        out[used++] = c;
        gap = false;
    };
    const auto asciiKept = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        out.resize(text.size());
        for (char16_t c : text) {
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            if (asciiKept(c)) keep(c);
            else gap = true;
        }
        out.resize(used);
        return out;
    }
    // Latin letters below U+0180 (Western European titles) are each one
    // character of one code unit, before and after lower-casing (U+0130 is the
    // one that grows), and their full lower case in the root locale is the
    // simple one of each unit alone: no segmentation needed, nor a mapping of
    // the whole text. Lower-cased ASCII units are letters or digits exactly
    // when they are a to z or 0 to 9.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x180 && c != 0x130; })) {
        out.resize(text.size());
        for (char16_t c : text) {
            bool kept = false;
            if (c < 0x80) {
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
                kept = asciiKept(c);
            } else {
                c = static_cast<char16_t>(u_tolower(c));
                kept = isAlphabeticScalar(c) || isNumberScalar(c);
            }
            if (kept) keep(c);
            else gap = true;
        }
        out.resize(used);
        return out;
    }
    const auto lower = toLowerFull(text);
    forEachGrapheme(lower, [&](std::int64_t a, std::int64_t b) {
        const auto cluster = std::u16string_view(lower).substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
        const char32_t first = scalarAt(cluster, 0);
        take(cluster, isAlphabeticScalar(first) || isNumberScalar(first));
        return true;
    });
    return out;
}

std::u16string HTMLRenderer::slug(std::u16string_view title) { return uniqueSlug(slugBase(title)); }

std::u16string HTMLRenderer::slugBase(std::u16string_view title) {
    auto base = slugOnly(title);
    if (base.empty()) base = u"section";
    return base;
}

std::u16string HTMLRenderer::uniqueSlug(std::u16string base) {
    std::u16string out;
    appendUniqueSlug(std::move(base), out);
    return out;
}

void HTMLRenderer::appendUniqueSlug(std::u16string base, std::u16string& out) {
    // The base goes into the set itself; a taken one is read from the set.
    // Its elements stay where they are when the set grows.
    const auto [it, fresh] = ids.insert(std::move(base));
    const std::u16string& taken = *it;
    if (fresh) {
        out += taken;
        return;
    }
    // Repeated titles continue from the last suffix handed out for their base
    // instead of probing from 1 again.
    auto& k = nextSuffix_[taken];
    std::u16string candidate;
    do candidate = taken + u"-" + decimal(++k);
    while (!ids.insert(candidate).second);
    out += candidate;
}

namespace {
// The tags of a tag list (":a:b:"), empty pieces dropped, as views into it.
std::vector<std::u16string_view> tagsOf(std::optional<std::u16string_view> tags) {
    std::vector<std::u16string_view> out;
    if (!tags) return out;
    std::size_t start = 0;
    for (;;) {
        const auto colon = tags->find(u':', start);
        const auto piece = tags->substr(start, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - start);
        if (!piece.empty()) out.push_back(piece);
        if (colon == std::u16string_view::npos) break;
        start = colon + 1;
    }
    return out;
}
} // namespace

void HTMLRenderer::heading(const SyntaxNode& node, std::u16string& out) {
    const auto section = node.parent();
    heading(*node.green(), section ? section->green().get() : nullptr, out);
}

namespace {

// The CUSTOM_ID property of a section's property drawer. It is looked for
// only in properties that mention one; each property's text is written into
// one buffer, kept by the thread, instead of a string apiece.
std::optional<std::u16string> customIdOf(const GreenNode* section) {
    if (!section) return std::nullopt;
    const GreenNode* drawer = nullptr;
    for (const auto c : section->children())
        if (c.isNode() && c.kind == SyntaxKind::propertyDrawer) {
            drawer = c.node;
            break;
        }
    if (!drawer) return std::nullopt;
    static const Regex custom(uR"re(^[ \t]*:CUSTOM_ID:[ \t]*(\S+))re");
    std::optional<std::u16string> customId;
    thread_local std::u16string t;
    for (const auto p : drawer->children())
        if (p.isNode() && p.kind == SyntaxKind::nodeProperty) {
            t.clear();
            p.node->write(t);
            if (t.find(u":CUSTOM_ID:") == std::u16string::npos) continue;
            if (const auto m = custom.matchAt(t, 0)) customId = std::u16string(m->group(t, 1));
        }
    return customId;
}

} // namespace

void HTMLRenderer::appendSectionDigits(std::u16string& out, std::vector<std::int64_t>& numbers, std::int64_t level) {
    if (static_cast<std::int64_t>(numbers.size()) < level) numbers.resize(static_cast<std::size_t>(level), 0);
    numbers.resize(static_cast<std::size_t>(level));
    ++numbers.back();
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (k) out += u'.';
        out += decimal(numbers[k]);
    }
}

void HTMLRenderer::heading(const GreenNode& node, const GreenNode* section, std::u16string& out) {
    const auto parts = ElementWalk::headlineParts(node);
    const std::int64_t level = parts.stars ? static_cast<std::int64_t>(parts.stars->size()) : 1;
    const GreenNode* titleNode = parts.title;
    // The title's source goes into a buffer kept from heading to heading:
    // a document has thousands of them.
    std::u16string titleWhole = std::move(titleScratch_);
    titleWhole.clear();
    if (titleNode) titleNode->write(titleWhole);
    const std::u16string_view titleText = trimBlanks(titleWhole);

    std::u16string id;
    if (auto customId = customIdOf(section)) {
        if (deferred_) {
            defer({Deferred::Kind::customId, std::move(*customId)}, id);
        } else {
            id = std::move(*customId);
            ids.insert(id);
        }
    } else if (deferred_) {
        // The slug's letters are the run's to find; only its suffix
        // depends on the headings before it.
        defer({Deferred::Kind::headingId, slugBase(titleText)}, id);
    } else {
        id = slug(titleText);
    }
    const bool hasTitle = titleNode && !titleText.empty();
    titleScratch_ = std::move(titleWhole);
    const auto n = std::min<std::int64_t>(level + 1, 6);
    const char16_t tag = static_cast<char16_t>(u'0' + n);

    out += u"<h"sv;
    out += tag;
    out += u" id=\""sv;
    appendEscaped(out, id);
    out += u"\">"sv;
    // The pieces are written in place, a space between any two (an empty
    // title still takes its place between them): the lead (number, keyword,
    // priority, joined by spaces), the title and the tags. The table of
    // contents copies them from the page.
    const auto leadStart = out.size();
    bool hasLead = false;
    const auto startLead = [&] {
        if (hasLead) out += u' ';
        hasLead = true;
    };
    if (options.num && level <= *options.num) {
        startLead();
        // The section number of a heading at `level`, counted in `numbers`.
        out += u"<span class=\"section-number-"sv;
        out += tag;
        out += u"\">"sv;
        if (deferred_) defer({Deferred::Kind::sectionNumber, {}, level}, out);
        else appendSectionDigits(out, numbers, level);
        out += u".</span>"sv;
    }
    if (options.todo && parts.todo) {
        startLead();
        out += u"<span class=\"todo "sv;
        if (isDone(*parts.todo)) out += u"done "sv;
        appendEscaped(out, *parts.todo);
        out += u"\">"sv;
        appendEscaped(out, *parts.todo);
        out += u"</span>"sv;
    }
    if (options.priority && parts.priority) {
        startLead();
        out += u"<span class=\"priority\">"sv;
        appendEscaped(out, *parts.priority);
        out += u"</span>"sv;
    }
    const auto leadEnd = out.size();
    if (hasTitle && hasLead) out += u' ';
    const auto titleStart = out.size();
    if (hasTitle) {
        inlineHTML(*titleNode, out);
        const auto added = std::u16string_view(out).substr(titleStart);
        const auto kept = trimBlanks(added);
        const auto blanks = static_cast<std::size_t>(kept.data() - added.data());
        out.resize(titleStart + blanks + kept.size());
        out.erase(titleStart, blanks);
    }
    const auto titleEnd = out.size();
    bool hasTags = false;
    std::size_t tagsStart = titleEnd;
    if (options.tags)
        for (const auto t : tagsOf(parts.tags)) {
            if (!hasTags && (hasLead || hasTitle)) out += u' ';
            if (!hasTags) tagsStart = out.size();
            else out += u' ';
            hasTags = true;
            out += u"<span class=\"tag\">"sv;
            appendEscaped(out, t);
            out += u"</span>"sv;
        }
    const auto tagsEnd = out.size();

    if (options.toc && level <= *options.toc) {
        TocEntry entry{level, {}, {}};
        const std::u16string_view page(out);
        // The pieces in order, a space between any two.
        bool any = false;
        const auto add = [&](std::u16string_view p) {
            if (any) entry.html += u' ';
            entry.html += p;
            any = true;
        };
        if (hasLead) add(page.substr(leadStart, leadEnd - leadStart));
        if (hasTitle) {
            if (holdsAnchors(*titleNode)) {
                linkFree_ = true;
                std::u16string inner;
                inlineHTML(*titleNode, inner);
                linkFree_ = false;
                add(trimBlanks(inner));
            } else {
                add(page.substr(titleStart, titleEnd - titleStart));
            }
        }
        if (options.tagsInTOC && hasTags) add(page.substr(tagsStart, tagsEnd - tagsStart));
        entry.id = std::move(id);
        tocEntries.push_back(std::move(entry));
    }
    out += u"</h"sv;
    out += tag;
    out += u">\n"sv;
}

bool HTMLRenderer::isDone(std::u16string_view keyword) {
    for (const auto& [known, done] : doneKeywords_)
        if (known == keyword) return done;
    const bool done = settings.isDone(keyword);
    doneKeywords_.emplace_back(keyword, done);
    return done;
}

std::u16string HTMLRenderer::tableOfContents() {
    if (!options.toc || tocEntries.empty()) return u"";
    std::u16string out = u"<div id=\"table-of-contents\" role=\"doc-toc\">\n<h2>" +
                         ExportDictionary::translate(u"Table of Contents", language, ExportDictionary::Encoding::html) +
                         u"</h2>\n<div id=\"text-table-of-contents\" role=\"doc-toc\">\n";
    std::int64_t base = tocEntries.front().level;
    std::size_t size = out.size();
    for (const auto& e : tocEntries) {
        base = std::min(base, e.level);
        size += e.id.size() + e.html.size() + 40; // the markup around an entry, escapes aside
    }
    out.reserve(size);
    std::int64_t depth = 0;
    for (const auto& e : tocEntries) {
        const auto target = e.level - base + 1;
        if (depth < target) {
            // A jump of several levels opens an item for each skipped level,
            // so that every list sits inside an item.
            out += u"\n<ul>\n"sv;
            for (std::int64_t k = depth + 1; k < target; ++k) out += u"<li>\n<ul>\n"sv;
            depth = target;
        } else {
            out += u"</li>\n"sv;
            for (; depth > target; --depth) out += u"</ul>\n</li>\n"sv;
        }
        out += u"<li><a href=\"#"sv;
        appendEscaped(out, e.id);
        out += u"\">"sv;
        out += e.html;
        out += u"</a>"sv;
    }
    out += u"</li>\n"sv;
    for (; depth > 1; --depth) out += u"</ul>\n</li>\n"sv;
    out += u"</ul>\n</div>\n</div>\n"sv;
    return out;
}

std::optional<std::unordered_set<std::int64_t>> HTMLRenderer::selection(const OrgTree& tree,
                                                                        const std::vector<std::u16string>& tags) {
    if (tags.empty()) return std::nullopt;
    return selection(DocumentModel(tree), tags);
}

std::optional<std::unordered_set<std::int64_t>> HTMLRenderer::selection(const DocumentModel& model,
                                                                        const std::vector<std::u16string>& tags) {
    if (tags.empty()) return std::nullopt;
    const auto& hs = model.headings;
    std::unordered_set<std::int64_t> result;
    bool any = false;
    for (std::size_t i = 0; i < hs.size(); ++i) {
        const bool tagged = std::any_of(hs[i].localTags.begin(), hs[i].localTags.end(), [&](std::u16string_view t) {
            return std::find(tags.begin(), tags.end(), t) != tags.end();
        });
        if (!tagged) continue;
        any = true;
        result.insert(hs[i].headingRange.start);
        for (auto a : model.ancestors(static_cast<std::int64_t>(i)))
            result.insert(hs[static_cast<std::size_t>(a)].headingRange.start);
        for (std::size_t j = i + 1; j < hs.size() && hs[j].level > hs[i].level; ++j) result.insert(hs[j].headingRange.start);
    }
    if (!any) return std::nullopt;
    return result;
}

HTMLRenderer::SectionExport HTMLRenderer::sectionExport(const SyntaxNode& heading, const ExportOptions& options,
                                                        const std::optional<std::unordered_set<std::int64_t>>& selected) {
    const auto parts = ElementWalk::headlineParts(*heading.green());
    const GreenNode* titleNode = parts.title;
    const auto tags = tagsOf(parts.tags);
    for (const auto& t : tags)
        if (std::find(options.excludeTags.begin(), options.excludeTags.end(), t) != options.excludeTags.end())
            return SectionExport::skipped;
    if (titleNode && mayBeComment(*titleNode)) {
        const std::u16string title(trimBlanks(titleNode->text()));
        if (title == u"COMMENT" || title.rfind(u"COMMENT ", 0) == 0) return SectionExport::skipped;
    }
    if (selected && !selected->count(heading.offset())) return SectionExport::skipped;
    if (std::find(tags.begin(), tags.end(), u"ARCHIVE") != tags.end()) return SectionExport::archived;
    return SectionExport::full;
}

namespace {
// A block's lines as the listing rules read them: a final line end makes no
// line of its own.
std::vector<std::u16string> listingLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    for (auto l : ExportText::splitLines(text)) lines.emplace_back(l);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}
} // namespace

namespace {

// What the walk over a part of the tree finds, in document order.
struct Collected {
    std::vector<const GreenNode*> listings;
    // Listings whose lines are numbered, with their texts: only they have a
    // first line number to hand out, and a listing's switches (read from its
    // begin line) are the same wherever its text is the same.
    std::vector<Coderef::Block> numbered;
    std::vector<std::u16string> numberedTexts;
    // Labels and texts; a later definition of a label replaces an earlier one.
    std::vector<std::pair<std::u16string, std::u16string>> definitions;
    std::exception_ptr failure;
};

// Parts of a large document's top-level elements for each thread that
// reads them.
constexpr unsigned partsPerThread = 4;

// The blocks and definitions of the subtree at `top`, in document order.
// Paragraphs, headings, tables, keywords, objects and the one-line elements
// (planning, clocks, properties, comments) hold neither blocks nor
// definitions and are never entered; a block is read whole. A definition is
// read whole and entered only for its blocks.
void collectFrom(const GreenNode* top, Collected& found) {
    struct Step {
        const GreenNode* node;
        bool inDefinition;
    };
    std::vector<Step> stack{{top, false}};
    std::vector<const GreenNode*> children;
    // A definition's text is written into this buffer, and only the part
    // that is kept becomes a string of its own.
    std::u16string scratch;
    while (!stack.empty()) {
        const auto [n, inDefinition] = stack.back();
        stack.pop_back();
        const auto kind = n->kind();
        if (kind == SyntaxKind::block) {
            const auto switches = Coderef::switchesOf(HTMLRenderer::firstLine(*n));
            if (!switches) continue;
            found.listings.push_back(n);
            if (!switches->numberLines) continue;
            auto lines = listingLines(n->text());
            if (auto b = Coderef::block(lines)) {
                found.numbered.push_back(std::move(*b));
                found.numberedTexts.push_back(join(lines, u"\n"));
            }
            continue;
        }
        const bool definition = kind == SyntaxKind::footnoteDefinition;
        if (definition && !inDefinition) {
            // "[fn:LABEL]" and the blanks after it open the definition; the
            // label runs to the first closing bracket.
            scratch.clear();
            n->write(scratch);
            const std::u16string_view view(scratch);
            if (view.starts_with(u"[fn:"))
                if (const auto close = view.find(u']', 4); close != std::u16string_view::npos && close > 4)
                    found.definitions.emplace_back(view.substr(4, close - 4), trimSpace(view.substr(close + 1)));
        }
        children.clear();
        for (const auto c : n->children()) {
            if (!c.isNode()) continue;
            if (mayHoldBlocks(c.node->kind())) children.push_back(c.node);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, inDefinition || definition});
    }
}

} // namespace

void HTMLRenderer::collectBlocksAndDefinitions(const OrgTree& tree) {
    listings_.clear();
    coderefBlocks_.reset();
    // The walk waits on a cache miss for nearly every node it reads: a large
    // document's top-level elements are read in parts of about equal size
    // by the threads its sections are rendered by, and the parts' findings
    // joined in order. Each thread takes the next part when it is done with
    // one, so that on a busy machine a thread that starts late leaves its
    // parts to the others.
    const GreenNode& root = *tree.green();
    const unsigned threads = threadsFor(static_cast<std::size_t>(root.length()));
    std::vector<std::vector<const GreenNode*>> parts(threads > 1 ? std::size_t{threads} * partsPerThread : 1);
    const std::size_t share = static_cast<std::size_t>(root.length()) / parts.size() + 1;
    std::size_t units = 0;
    for (const auto c : root.children()) {
        if (c.isNode() && mayHoldBlocks(c.kind)) parts[std::min(units / share, parts.size() - 1)].push_back(c.node);
        units += static_cast<std::size_t>(c.length);
    }
    std::vector<Collected> found(parts.size());
    // On the process's workers, each taking the next part in turn, as the
    // runs are rendered after it.
    forEachOnThreads(parts.size(), threads, [&](std::size_t k) {
        try {
            for (const auto* node : parts[k]) collectFrom(node, found[k]);
        } catch (...) {
            found[k].failure = std::current_exception();
        }
    });
    std::vector<Coderef::Block> numbered;
    std::vector<std::u16string> numberedTexts;
    for (auto& part : found) {
        if (part.failure) std::rethrow_exception(part.failure);
        listings_.insert(listings_.end(), part.listings.begin(), part.listings.end());
        std::move(part.numbered.begin(), part.numbered.end(), std::back_inserter(numbered));
        std::move(part.numberedTexts.begin(), part.numberedTexts.end(), std::back_inserter(numberedTexts));
        for (auto& [label, text] : part.definitions) definitions[std::move(label)] = std::move(text);
    }
    const auto locs = Coderef::locs(numbered);
    for (std::size_t i = 0; i < numberedTexts.size() && i < locs.size(); ++i)
        blockLocs[std::move(numberedTexts[i])].push_back(locs[i]);
}

const std::vector<std::vector<std::u16string>>& HTMLRenderer::coderefBlocks() {
    if (!coderefBlocks_) {
        coderefBlocks_.emplace();
        for (const auto* n : listings_) coderefBlocks_->push_back(listingLines(n->text()));
    }
    return *coderefBlocks_;
}

void HTMLRenderer::footnote(std::u16string_view text, std::u16string& out) {
    // "[fn:LABEL]" or "[fn:LABEL:TEXT]": the label holds no colon or bracket,
    // the inline text anything, and the closing bracket ends the reference.
    if (!text.starts_with(u"[fn:") || text.back() != u']') return appendEscaped(out, text);
    std::size_t end = 4;
    while (text[end] != u':' && text[end] != u']') ++end;
    if (text[end] == u']' && end + 1 != text.size()) return appendEscaped(out, text);
    if (linkFree_) return;
    if (deferred_) return defer({Deferred::Kind::footnote, std::u16string(text), 0, inLinkDescription_}, out);
    std::u16string label(text.substr(4, end - 4));
    const std::optional<std::u16string> inlineText =
        text[end] == u':' ? std::optional<std::u16string>(text.substr(end + 1, text.size() - end - 2)) : std::nullopt;
    if (label.empty()) label = u"anonymous-" + decimal(++anonymous);
    std::int64_t n = 0;
    bool repeated = false;
    if (const auto it = footnoteNumbers.find(label); it != footnoteNumbers.end()) {
        n = it->second;
        repeated = true;
    } else {
        FootnoteContent content;
        if (inlineText) content = {FootnoteContent::Kind::inlineText, *inlineText};
        else if (const auto d = definitions.find(label); d != definitions.end())
            content = {FootnoteContent::Kind::definition, d->second};
        else return appendEscaped(out, text);
        footnoteOrder.emplace_back(label, std::move(content));
        n = static_cast<std::int64_t>(footnoteOrder.size());
        footnoteNumbers[label] = n;
    }
    const auto num = decimal(n);
    if (inLinkDescription_) return appendAll(out, u"<sup class=\"footnote-ref\">"sv, num, u"</sup>"sv);
    // Only the first mark of a footnote carries the id its back link targets.
    out += u"<sup class=\"footnote-ref\"><a"sv;
    if (!repeated) appendAll(out, u" id=\"fnr-"sv, num, u"\""sv);
    appendAll(out, u" href=\"#fn-"sv, num, u"\">"sv, num, u"</a></sup>"sv);
}

void HTMLRenderer::resolve(Deferred&& piece, std::u16string& out) {
    switch (piece.kind) {
    case Deferred::Kind::footnote:
        inLinkDescription_ = piece.inLinkDescription;
        footnote(piece.text, out);
        inLinkDescription_ = false;
        return;
    case Deferred::Kind::headingId: appendUniqueSlug(std::move(piece.text), out); return;
    case Deferred::Kind::customId:
        out += piece.text;
        ids.insert(std::move(piece.text));
        return;
    case Deferred::Kind::sectionNumber: appendSectionDigits(out, numbers, piece.level); return;
    case Deferred::Kind::figure: out += decimal(++figures); return;
    }
}

std::u16string HTMLRenderer::footnoteSection() {
    if (footnoteOrder.empty()) return u"";
    std::u16string out = u"<section class=\"footnotes\" aria-label=\"" +
                         ExportDictionary::translate(u"Footnotes", language, ExportDictionary::Encoding::html) +
                         u"\">\n<hr>\n<ol>\n";
    const auto count = footnoteOrder.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto content = footnoteOrder[i].second;
        const auto d = decimal(static_cast<std::int64_t>(i + 1));
        const auto html = content.kind == FootnoteContent::Kind::inlineText
                              ? inlineString(content.text)
                              : std::u16string(trimLineEnds(blocks(content.text)));
        out += u"<li id=\"fn-" + d + u"\">" + html + u"\n <a class=\"footnote-back\" href=\"#fnr-" + d +
               u"\" aria-label=\"Back to reference " + d + u"\">&#8617;</a></li>\n";
    }
    out += u"</ol>\n</section>\n"sv;
    return out;
}

const std::unordered_map<std::u16string, std::u16string>& HTMLRenderer::idAnchors() {
    if (!idAnchors_) {
        // The page's own headings first: a heading is reached by its custom id
        // or the slug of its title, as its h element is named.
        idAnchors_.emplace();
        if (documentTree) {
            static const Regex idLine(uR"re(^[ \t]*:ID:[ \t]*(\S+))re", Regex::caseInsensitive);
            static const Regex custom(uR"re(^[ \t]*:CUSTOM_ID:[ \t]*(\S+))re");
            for (const auto& section : documentTree->root().descendants()) {
                if (section.kind() != SyntaxKind::section) continue;
                const auto heading = section.firstChild(SyntaxKind::heading);
                const auto drawer = section.firstChild(SyntaxKind::propertyDrawer);
                if (!heading || !drawer) continue;
                std::optional<std::u16string> own, customId;
                for (const auto& property : drawer->children()) {
                    if (property.kind() != SyntaxKind::nodeProperty) continue;
                    const auto t = property.text();
                    if (const auto m = idLine.matchAt(t, 0); m && !own) own = std::u16string(m->group(t, 1));
                    if (const auto m = custom.matchAt(t, 0)) customId = std::u16string(m->group(t, 1));
                }
                if (!own) continue;
                std::u16string title;
                if (const auto* node = ElementWalk::headlineParts(*heading->green()).title) node->write(title);
                idAnchors_->emplace(*own, customId ? *customId : anchorOf(trimBlanks(title)));
            }
        }
    }
    return *idAnchors_;
}

std::u16string HTMLRenderer::idTarget(std::u16string_view id) {
    const auto& anchors = idAnchors();
    if (const auto found = anchors.find(std::u16string(id)); found != anchors.end()) return u"#" + found->second;
    // A heading of another file: its page, beside this one's.
    if (headingWithID)
        if (const auto other = headingWithID(id)) {
            namespace fs = std::filesystem;
            fs::path page = fs::path(other->path);
            if (asciiLower(page.extension().u16string()) == u".org")
                page.replace_extension(".html");
            else
                page += ".html";
            fs::path shown = page;
            if (directory) {
                const auto relative = page.lexically_relative(fs::path(*directory));
                if (!relative.empty()) shown = relative;
            }
            return shown.u16string() + u"#" + anchorOf(trimBlanks(other->title));
        }
    return u"#" + std::u16string(id);
}

std::u16string HTMLRenderer::anchorOf(std::u16string_view title) {
    auto anchor = slugOnly(title);
    return anchor.empty() ? u"section" : anchor;
}

} // namespace quivane
