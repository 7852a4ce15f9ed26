/*
 * Writes the headed sections of the exported document and its table of contents as OpenDocument
 * XML. A section finds its entry in headings, which must be filled beforehand, renders the
 * headline and passes its other children to appendElement. The entry decides the form: a text:h
 * heading, or a list item whose list is shared with neighbouring sections of the same kind. The
 * contents list walks the same entries and links to the references that sections place at their
 * titles. Meanwhile headingStack, frames and tocEntry tell nested rendering where it stands.
 */
#include <algorithm>

#include "OrgCore/Export/ElementWalk.h"
#include "OrgCore/Export/ExportDictionary.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Support/Regex.h"

namespace quivane {

using namespace ExportText;
using namespace std::string_view_literals;

// The title comes back as rendered markup, while keyword, priority and tags are plain text that
// callers still have to escape. A part that is absent or switched off in the options stays unset
// or empty, so callers test the part and not the option.
ODTRenderer::HeadlineParts ODTRenderer::headlineParts(const SyntaxNode& heading) {
    HeadlineParts parts;
    const auto read = ElementWalk::headlineParts(*heading.green());
    const auto& todo = read.todo;
    const auto& priority = read.priority;
    const auto& tags = read.tags;
    if (options.todo && todo) parts.todo = std::u16string(trimSpacesTabs(*todo));
    if (options.priority && priority) {
        // The greedy group takes what lies between "[#" and the last "]", so "[#A]" gives "A";
        // text of another form leaves the priority unset.
        static const Regex cookie(uR"re(\[#(.+)\])re");
        if (const auto m = cookie.search(*priority)) parts.priority = std::u16string(m->group(*priority, 1));
    }
    if (const auto title = heading.firstChild(SyntaxKind::title))
        parts.title = trimSpacesTabs(inlineContent(*title));
    if (options.tags && tags) {
        std::u16string_view rest = trimSpace(*tags);
        std::size_t at = 0;
        // ":work:home:" splits into "", "work", "home" and "", and the empty pieces are dropped.
        // After the closing colon `at` equals the size, a position substr still accepts, and that
        // last pass ends the loop.
        while (at <= rest.size()) {
            const auto colon = rest.find(u':', at);
            const auto piece =
                rest.substr(at, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - at);
            if (!piece.empty()) parts.tags.emplace_back(piece);
            if (colon == std::u16string_view::npos) break;
            at = colon + 1;
        }
    }
    return parts;
}

// The tags "work" and "home" read "[work : home]", each in a span of its own inside the outer one.
// An empty vector would still give the brackets, so both callers test for tags first.
std::u16string ODTRenderer::tagsSpan(const std::vector<std::u16string>& tags) const {
    std::vector<std::u16string> each;
    for (const auto& t : tags)
        each.push_back(span(u"OrgTag", escape(t, false)));
    return span(u"OrgTags", u"[" + join(each, u" : ") + u"]");
}

namespace {
// With `alwaysOpen` a finished keyword takes the style of an open one; the contents list passes
// its `templateTitle` here. The trailing space stays outside the span and so outside its style.
std::u16string keywordSpan(const ODTRenderer& r, const std::u16string& todo, bool alwaysOpen) {
    const bool done = !alwaysOpen && r.settings.isDone(todo);
    return r.span(done ? u"OrgDone" : u"OrgTodo", ODTRenderer::escape(todo, false)) + u" ";
}
std::u16string prioritySpan(const ODTRenderer& r, const std::u16string& priority) {
    // The letter is part of a style name and an element's text here.
    const auto escaped = ODTRenderer::escape(priority, true);
    return r.span(u"OrgPriority-" + escaped, u"[#" + escaped + u"]") + u" ";
}
} // namespace

std::u16string ODTRenderer::headline(const SyntaxNode& heading) {
    const auto parts = headlineParts(heading);
    std::u16string out;
    if (parts.todo) out += keywordSpan(*this, *parts.todo, false);
    if (parts.priority) out += prioritySpan(*this, *parts.priority);
    // Added without escaping, because the title is already markup.
    out += parts.title;
    if (!parts.tags.empty()) out += u"<text:tab/>" + tagsSpan(parts.tags);
    return out;
}

// Appends one section to `out`, or nothing when its heading has no entry; with `contents` false
// just the headline is written. `h` stays valid while nested sections render, since std::map keeps
// references to its elements across insertions.
void ODTRenderer::section(std::u16string& out, const SyntaxNode& node, const SyntaxNode& heading,
                          bool contents) {
    const auto key = heading.offset() + base;
    const auto found = headings.find(key);
    if (found == headings.end()) return;
    const Heading& h = found->second;
    if (sketching()) {
        // The numbering render keeps nothing it writes: what counts is the
        // references the title and the body meet, with the same frames.
        const auto title = heading.firstChild(SyntaxKind::title);
        if (!(title && passesBy(*title))) headline(heading);
        // Pushed after the title and popped in reverse order, as in the full render below, so that
        // the body meets the same state in both.
        headingStack.push_back(key);
        if (h.lowLevel) frames.push_back({h.number ? u"OrgNumberedList" : u"OrgBulletedList", true, false});
        if (contents)
            for (const auto& c : node.children())
                if (c.kind() != SyntaxKind::heading) appendElement(out, c);
        if (h.lowLevel) frames.pop_back();
        headingStack.pop_back();
        return;
    }
    std::u16string idMark;
    // A heading with an ID gets a mark named after it besides the one named by its reference, so
    // either name can serve as a link's destination.
    if (h.info)
        if (const auto id = h.info->id()) idMark = target(u"", u"ID-" + escape(*id, true));
    const auto title = heading.firstChild(SyntaxKind::title);
    // Rendered before the body, so footnotes in a title are met ahead of those in the text under
    // it.
    const auto titleMark = target(title && passesBy(*title) ? u"" : headline(heading), h.reference);
    headingStack.push_back(key);
    const auto body = [&](std::u16string& into) {
        if (!contents) return;
        for (const auto& c : node.children())
            if (c.kind() != SyntaxKind::heading) appendElement(into, c);
    };
    // Relative level 2 without a number gives the style "Heading_20_2_unnumbered" and a list
    // header, which OpenDocument leaves without a number.
    if (!h.lowLevel) {
        const auto level = decimal(h.relative);
        out += u"\n<text:h text:style-name=\"Heading_20_" + level + (h.number ? u"" : u"_unnumbered") +
               u"\" text:outline-level=\"" + level + u"\" text:is-list-header=\"" +
               (h.number ? u"false" : u"true") + u"\">" + idMark + titleMark + u"</text:h>";
        body(out);
    } else {
        // The exported sibling sections, each with whether it is written as
        // a list item. A list opens before a run of such siblings and closes
        // after it, so siblings on both sides of the headline levels still
        // give well-formed lists.
        // Only the exported siblings next to this one matter; they are read
        // from the parent's green children, with no view made of each.
        std::optional<bool> before, after;
        bool found = false;
        if (const auto parent = node.parent()) {
            const auto self = node.range();
            std::int64_t at = parent->offset();
            for (const auto c : parent->green()->children()) {
                const auto start = at;
                // Green children carry a length but no position, so offsets are summed from the
                // parent's start. This has to come before the skips below, or later siblings would
                // be looked up under wrong keys.
                at += c.length;
                if (!c.isNode() || c.kind != SyntaxKind::section) continue;
                std::optional<bool> low;
                std::int64_t headingAt = start;
                for (const auto h : c.node->children()) {
                    if (h.isNode() && h.kind == SyntaxKind::heading) {
                        if (const auto e = headings.find(headingAt + base); e != headings.end())
                            low = e->second.lowLevel;
                        break;
                    }
                    headingAt += h.length;
                }
                if (!low) continue;
                // `before` is overwritten until this section is reached, so it ends as the nearest
                // exported sibling ahead; `after` takes the first one behind and ends the scan.
                if (found) {
                    after = low;
                    break;
                }
                if (start == self.start && at == self.end)
                    found = true;
                else
                    before = low;
            }
        }
        const std::u16string style = h.number ? u"OrgNumberedList" : u"OrgBulletedList";
        // Among siblings written as heading, item, item, the first item opens the list and the
        // second closes it. A section not located under a parent does both, which keeps the tags
        // paired.
        const bool opens = !found || !before || !*before;
        const bool closes = !found || !after || !*after;
        if (opens) {
            // Numbering continues when the last ancestor is itself a list item; under a regular
            // heading it starts afresh.
            bool continues = false;
            if (!h.ancestors.empty())
                if (const auto p = headings.find(h.ancestors.back()); p != headings.end())
                    continues = p->second.lowLevel;
            out += u"\n<text:list text:style-name=\"" + style + u"\" text:continue-numbering=\"" +
                   (continues ? u"true" : u"false") + u"\">";
        }
        frames.push_back({style, true, false});
        out += u"\n<text:list-item>\n\n<text:p text:style-name=\"Text_20_body\">"sv;
        out += idMark;
        out += titleMark;
        out += u"</text:p>"sv;
        body(out);
        // Rendering the body may have changed the frame's `header` flag, and the closing tag must
        // match the element open at this point. The copy is taken because pop_back destroys the
        // frame.
        const auto frame = frames.back();
        frames.pop_back();
        out += u"\n"sv;
        out += frame.header ? u"</text:list-header>"sv : u"</text:list-item>"sv;
        if (closes) out += u"</text:list>"sv;
    }
    headingStack.pop_back();
}

// The depth counts from the scope heading when that is known: a scope at relative level 2 with
// depth 1 lists down to level 3, within the headline levels. The result is empty when no heading
// qualifies, and `local` drops the title from both template and body.
std::u16string ODTRenderer::toc(std::int64_t depthLimit, std::optional<std::int64_t> scope, bool local,
                                bool templateTitle) {
    std::int64_t limit = depthLimit;
    if (scope)
        if (const auto s = headings.find(*scope); s != headings.end())
            limit = s->second.relative + depthLimit;
    limit = std::min(limit, options.headlineLevels);
    std::vector<const Heading*> entries;
    for (const auto key : headingOrder) {
        const auto& h = headings.at(key);
        if (h.lowLevel || h.unnumbered == u"notoc" || h.relative > limit) continue;
        // The document-wide depth caps this list too, whatever depth was asked for.
        if (options.toc && h.relative > *options.toc) continue;
        // Testing the ancestors leaves out the scope heading itself.
        if (scope && std::find(h.ancestors.begin(), h.ancestors.end(), *scope) == h.ancestors.end()) continue;
        entries.push_back(&h);
    }
    if (entries.empty()) return u"";
    std::optional<std::u16string> title;
    if (!local)
        title = escape(
            ExportDictionary::translate(u"Table of Contents", language, ExportDictionary::Encoding::utf8),
            false);
    std::u16string out =
        u"\n<text:table-of-content text:style-name=\"OrgIndexSection\" text:protected=\"true\" "
        u"text:name=\"Table of Contents\">\n  <text:table-of-content-source text:outline-level=\"" +
        decimal(depthLimit) + u"\">";
    if (title)
        out += u"\n    <text:index-title-template text:style-name=\"Contents_20_Heading\">" + *title +
               u"</text:index-title-template>\n";
    // Templates for ten levels are written whatever the depth, and entries deeper than level 10
    // use the tenth style.
    for (int n = 1; n <= 10; ++n) {
        const auto k = decimal(n);
        out += u"\n      <text:table-of-content-entry-template text:outline-level=\"" + k +
               u"\" text:style-name=\"Contents_20_" + k +
               u"\">\n       <text:index-entry-link-start text:style-name=\"Internet_20_link\"/>\n       "
               u"<text:index-entry-chapter/>\n       <text:index-entry-text/>\n       "
               u"<text:index-entry-link-end/>\n"
               u"      </text:table-of-content-entry-template>\n";
    }
    out += u"\n  </text:table-of-content-source>\n  <text:index-body>"sv;
    if (title)
        out += u"\n    <text:index-title text:style-name=\"Sect1\" text:name=\"Table of Contents1_Head\">\n  "
               u"    <text:p "
               u"text:style-name=\"Contents_20_Heading\">" +
               *title + u"</text:p>\n    </text:index-title>\n";
    // Set around the loop because headlineParts renders each title again, and that rendering has
    // to know it is inside the contents list.
    tocEntry = true;
    std::vector<std::u16string> lines;
    for (const auto* h : entries) {
        const auto parts = headlineParts(*h->node);
        std::u16string text;
        // The number 1, 2 is written as "1.2. " before the keyword.
        if (h->number) {
            std::vector<std::u16string> digits;
            for (const auto c : *h->number)
                digits.push_back(decimal(c));
            text += join(digits, u".") + u". ";
        }
        if (parts.todo) text += keywordSpan(*this, *parts.todo, templateTitle);
        if (parts.priority) text += prioritySpan(*this, *parts.priority);
        text += parts.title;
        if (options.tagsInTOC && !parts.tags.empty()) text += u" " + tagsSpan(parts.tags);
        lines.push_back(u"\n<text:p text:style-name=\"Contents_20_" +
                        decimal(std::min<std::int64_t>(h->relative, 10)) +
                        u"\"><text:a xlink:type=\"simple\" xlink:href=\"#" + h->reference + u"\">" + text +
                        u"</text:a></text:p>");
    }
    tocEntry = false;
    out += join(lines, u"\n");
    out += u"\n  </text:index-body>\n</text:table-of-content>"sv;
    return out;
}

} // namespace quivane
