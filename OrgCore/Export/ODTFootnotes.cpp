/*
 * Numbers the footnotes and renders them. A hidden renderer first goes through the body and then
 * through the definitions it met there, which settles each note's number and the place of its
 * first reference; the visible render looks these up by id. footnote() serves both: while
 * footnotePass is set it records and returns no text for a note, otherwise it writes the note or a
 * pointer to it. The two renders agree through positions, a node's offset plus `base`, so `base`
 * must be set whenever a piece of text is parsed by itself. Scans of the labels let the hidden
 * render skip definitions that can bring nothing new.
 */
#include <algorithm>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

using namespace ExportText;

// Parses the definition as a text of its own. `base` is set to where it stands, so that notes
// inside it get their position in the whole text, and is put back afterwards. The depth limit ends
// definitions nested too deeply. Text without a paragraph is escaped as it is.
std::u16string ODTRenderer::inlineDefinition(std::u16string_view text, std::int64_t at) {
    if (depth >= HTMLExport::maxNesting) {
        fail(u"Nesting too deep to export");
        return u"";
    }
    const auto savedBase = base;
    base = at;
    ++depth;
    const auto tree = OrgParser::parse(text, settings);
    std::u16string body;
    if (const auto paragraph = firstParagraph(tree)) {
        SourceScope scope(*this, std::make_shared<ExportSource>(tree, std::u16string(text), false));
        body = trimSpace(inlineContent(*paragraph));
    } else {
        body = escape(text, false);
    }
    --depth;
    base = savedBase;
    return u"\n<text:p text:style-name=\"Footnote\">" + body + u"</text:p>";
}

// A label is looked up first, because footnote() has already stored a labelled inline text under
// it. An empty result means that there is no definition.
std::optional<std::u16string> ODTRenderer::definition(const std::optional<std::u16string>& label,
                                                      const std::optional<InlineDefinition>& inlineText) {
    if (label) {
        const auto found = definitions.find(*label);
        if (found == definitions.end()) return std::nullopt;
        // This is a copy, because rendering the definition can meet other notes that change the
        // map.
        const auto d = found->second;
        if (d.isInline) return inlineDefinition(d.text, d.base);
        return std::u16string(trimSpace(blocks(d.text, d.base)));
    }
    if (!inlineText) return std::nullopt;
    return inlineDefinition(inlineText->text, inlineText->base);
}

std::u16string ODTRenderer::footnote(const SyntaxNode& node) {
    // "[fn:a]" has a label, "[fn::text]" only a definition and "[fn:a:text]" both. The dot also
    // matches line feeds, so an inline definition may run over several lines.
    static const Regex reference(uR"re(^\[fn:([^:\]]*)(?::(.*))?\]$)re", Regex::dotAll);
    const auto text = node.text();
    const auto m = reference.matchAt(text, 0);
    if (!m || m->end() != static_cast<std::int64_t>(text.size())) return plain(text);
    const auto key = node.offset() + base;
    const auto group = std::u16string(m->group(text, 1));
    const std::optional<std::u16string> label = group.empty() ? std::nullopt : std::optional(group);
    // An anonymous note is known by its position, such as "@120". In "[fn::text]" the definition
    // starts 5 units in, so its base is 125.
    const auto id = label ? *label : u"@" + decimal(key);
    std::optional<InlineDefinition> inlineText;
    if (m->matched(2)) inlineText = InlineDefinition{std::u16string(m->group(text, 2)), key + m->start(2)};
    if (label && inlineText) {
        const auto existing = definitions.find(*label);
        // Of several inline definitions for one label, the one furthest on in the text wins, in
        // whatever order they are rendered.
        if (existing == definitions.end() || existing->second.base < inlineText->base)
            definitions[*label] = {inlineText->text, inlineText->base, true};
    }
    // Each reference is recorded, but a label's definition is followed once, which also ends
    // labels that refer to each other. The body pass queues definitions for later, while the
    // definitions pass renders them on the spot.
    if (footnotePass) {
        referencesMet.push_back({id, key});
        if (label && !labelsSeen.insert(*label).second) return u"";
        if (*footnotePass == FootnotePass::definitions)
            definition(label, inlineText);
        else
            definitionsWaiting.push_back({label, inlineText});
        return u"";
    }
    if (!footnoteNumbers.count(id)) {
        // The largest number is kept between references: a render that
        // numbers its notes as it meets them would otherwise read all the
        // numbers before each new one.
        if (largestOver_ != footnoteNumbers.size()) {
            largestFootnote_ = 0;
            for (const auto& [k, n] : footnoteNumbers)
                largestFootnote_ = std::max(largestFootnote_, n);
        }
        footnoteNumbers[id] = ++largestFootnote_;
        largestOver_ = footnoteNumbers.size();
        firstReferences[id] = key;
    }
    const auto n = decimal(footnoteNumbers[id]);
    const auto first = firstReferences.find(id);
    // Only the first reference, told by its position, carries the note itself. Later ones with the
    // same label point to its number.
    if (label && (first == firstReferences.end() || first->second != key))
        return u"<text:span text:style-name=\"OrgSuperscript\"><text:note-ref text:note-class=\"footnote\" "
               u"text:reference-format=\"text\" text:ref-name=\"fn" +
               n + u"\">" + n + u"</text:note-ref></text:span>";
    // The note's text is rendered in the middle of a paragraph, so the surrounding styles,
    // container and frames are put aside and restored. Otherwise the rest of that paragraph would
    // go on in the footnote's setting.
    const auto savedStyles = paragraphStyles;
    const auto savedContainer = container;
    auto savedFrames = std::move(frames);
    const auto savedAfter = afterFootnote;
    paragraphStyles = {u"Footnote", u"OrgFootnoteCenter", u"OrgFootnoteQuotations"};
    container.reset();
    frames.clear();
    const auto body = definition(label, inlineText);
    paragraphStyles = savedStyles;
    container = savedContainer;
    frames = std::move(savedFrames);
    afterFootnote = savedAfter;
    if (!body) {
        fail(u"Definition not found for footnote " + group);
        return u"";
    }
    return u"<text:note text:id=\"fn" + n + u"\" text:note-class=\"footnote\"><text:note-citation>" + n +
           u"</text:note-citation><text:note-body>" + *body + u"</text:note-body></text:note>";
}

// "[fn:a] [fn:b] [fn:a]" gives three places and two labels. The places come out in ascending
// order, which meetsNoNewLabel() needs for its search. The labels are views, so the text must
// outlive the result. A label that is written but never met just keeps allLabelsMet() false, and
// the definitions are then rendered.
std::optional<ODTRenderer::Notes> ODTRenderer::referenceLabels(std::u16string_view text) {
    // A reference is a footnote node whose text is "[fn:" and its label up
    // to "]": every one the render meets is written in the text, since each
    // text it renders is a piece of it.
    Notes notes;
    std::unordered_set<std::u16string_view> labels;
    for (std::size_t at = findUnit(text, u'['); at != std::u16string_view::npos;
         at = findUnit(text, u'[', at + 1)) {
        if (text.substr(at + 1, 3) != u"fn:") continue;
        std::size_t end = at + 4;
        while (end < text.size() && text[end] != u':' && text[end] != u']')
            ++end;
        if (end == text.size()) break; // no reference can begin here or later
        // An inline or anonymous note brings a definition and a number of
        // its own at each place.
        if (text[end] == u':') return std::nullopt;
        const auto label = text.substr(at + 4, end - at - 4);
        notes.places.push_back({at, label});
        labels.insert(label);
    }
    notes.labels = labels.size();
    return notes;
}

bool ODTRenderer::allLabelsMet() const {
    return footnotePass && notes_ && labelsSeen.size() >= notes_->labels;
}

// Looks at the places from `from` up to but not including `to`. False also covers the cases where
// it cannot tell, and the caller then renders the piece.
bool ODTRenderer::meetsNoNewLabel(std::size_t from, std::size_t to) {
    if (!footnotePass || !notes_ || !linksRenderNoNotes) return false;
    const auto& places = notes_->places;
    auto at = std::lower_bound(places.begin(), places.end(), from,
                               [](const Notes::Place& p, std::size_t f) { return p.at < f; });
    for (; at != places.end() && at->at < to; ++at)
        if (!labelsSeen.count(std::u16string(at->label))) return false;
    return true;
}

void ODTRenderer::numberFootnotes(std::u16string_view text) {
    ODTRenderer hidden(settings, options, directory);
    hidden.language = language;
    hidden.author = author;
    hidden.dated = dated;
    hidden.numbered = numbered;
    hidden.preserveBreaks = preserveBreaks;
    hidden.withTables = withTables;
    hidden.withEntities = withEntities;
    hidden.drawers = drawers;
    hidden.footnotePass = FootnotePass::body;
    hidden.lightNumbering = lightNumbering;
    hidden.linksRenderNoNotes = lightNumbering && notesOnlyInBody(text);
    // The hidden renderer starts from what this one has prepared, which is
    // what it would prepare itself from the same tree: the collected facts
    // are lent to it (rendering only reads them), while the listing queue
    // and the definitions, which rendering changes, are copied.
    hidden.documentTree = documentTree;
    hidden.blockLocs = blockLocs;
    hidden.definitions = definitions;
    hidden.references = references;
    // Swapping twice puts everything back, so the same function lends and returns. Until then this
    // renderer's own members hold what the hidden one had and must not be relied on.
    const auto lend = [&] {
        std::swap(hidden.absorbed, absorbed);
        std::swap(hidden.selected, selected);
        std::swap(hidden.headings, headings);
        std::swap(hidden.headingOrder, headingOrder);
        std::swap(hidden.targets, targets);
        std::swap(hidden.names, names);
        std::swap(hidden.labels, labels);
        std::swap(hidden.enumerables, enumerables);
    };
    lend();
    // Returns the loan even when the render throws. It is declared after `hidden`, so it runs
    // while that renderer still exists.
    struct Return {
        const decltype(lend)& back;
        ~Return() { back(); }
    } giveBack{lend};
    if (lightNumbering) hidden.notes_ = referenceLabels(text);
    hidden.body(*documentTree, text);
    // Notes in the body get their numbers before those met in definitions: with a and b in the
    // body and c inside a's definition, a is 1, b is 2 and c is 3.
    hidden.footnotePass = FootnotePass::definitions;
    // Rendering a waiting definition may queue no more: the pass is set.
    const auto waiting = hidden.allLabelsMet() ? std::vector<Waiting>() : hidden.definitionsWaiting;
    for (const auto& w : waiting) {
        if (!w.label) {
            if (w.inlineDefinition)
                hidden.inlineDefinition(w.inlineDefinition->text, w.inlineDefinition->base);
            continue;
        }
        const auto d = hidden.definitions.find(*w.label);
        // A missing definition is passed over here; footnote() reports it in the visible render.
        if (d == hidden.definitions.end()) continue;
        const auto definition = d->second;
        const auto from = static_cast<std::size_t>(definition.base);
        if (!definition.isInline && hidden.meetsNoNewLabel(from, from + definition.text.size())) continue;
        if (definition.isInline)
            hidden.inlineDefinition(definition.text, definition.base);
        else
            hidden.blocks(definition.text, definition.base);
    }
    for (const auto& r : hidden.referencesMet) {
        if (footnoteNumbers.count(r.id)) continue;
        // The right side is evaluated first, so the size does not yet count the new entry and the
        // first note gets 1.
        footnoteNumbers[r.id] = static_cast<std::int64_t>(footnoteNumbers.size()) + 1;
        firstReferences[r.id] = r.key;
    }
    // The visible render needs the inline definitions found on the way, since "[fn:a]" may stand
    // before the "[fn:a:text]" that defines it.
    definitions = hidden.definitions;
}

// Hands CiteProcessor three writers: one for plain text, one that puts plain text in an Emphasis
// span, and one that renders its piece as Org markup.
std::u16string ODTRenderer::render(const CiteProcessor::Pieces& pieces) {
    return CiteProcessor::render(
        pieces, [this](std::u16string_view s) { return plain(s); },
        [this](std::u16string_view s) { return span(u"Emphasis", plain(s)); },
        [this](std::u16string_view s) { return inlineString(s); });
}

} // namespace quivane
