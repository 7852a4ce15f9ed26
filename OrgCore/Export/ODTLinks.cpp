/*
 * Turns one link node of the syntax tree into ODT XML. link() renders the description first and
 * then tries the path forms in a fixed order: a node without a path, a contents entry, a file, a
 * code reference, a typed link, and at last a search inside the document. That search matches the
 * path against the headings, names and targets the renderer has already collected, so these must
 * be filled before a link is rendered. A link that can't be resolved records a message through
 * fail(), which keeps the first one, and yields an empty string.
 */
#include <algorithm>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane {

using namespace ExportText;

namespace {
// The text before the first colon must equal an entry exactly, case included. "doi:10" is typed,
// while "Doi:10" and "chapter:one" are not, and link() then looks for them inside the document.
bool typedLink(std::u16string_view path) {
    static const std::u16string_view types[] = {
        u"attachment", u"id",         u"denote",  u"eww",    u"rmail",  u"mhe",   u"irc",
        u"info",       u"gnus",       u"docview", u"bibtex", u"bbdb",   u"w3m",   u"doi",
        u"file+sys",   u"file+emacs", u"shell",   u"news",   u"mailto", u"https", u"http",
        u"ftp",        u"shortdoc",   u"help",    u"file",   u"elisp"};
    const auto colon = path.find(u':');
    if (colon == std::u16string_view::npos) return false;
    const auto type = path.substr(0, colon);
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// Uppercasing comes before splitting, so two titles that differ only in case give equal vectors.
std::vector<std::u16string> upperWords(std::u16string_view text) {
    return ODTRenderer::words(toUpperFull(text));
}
} // namespace

std::optional<std::u16string> ODTRenderer::linkPath(const SyntaxNode& node) {
    if (auto p = node.linkPath()) return p;
    std::u16string text = node.text();
    // The size test also keeps front() and back() off an empty string.
    if (text.size() >= 2 && text.front() == u'<' && text.back() == u'>')
        text = text.substr(1, text.size() - 2);
    if (text.starts_with(u"file:")) return text;
    return std::nullopt;
}

// The description must already be rendered XML, since it goes in unescaped. The URL is raw and is
// escaped twice over: as an attribute for the href and, when there is no description, as text to
// show.
std::u16string ODTRenderer::external(std::u16string_view url,
                                     const std::optional<std::u16string>& description, bool picture) {
    const auto href = escape(url, true);
    if (description && picture)
        return u"\n<draw:a xlink:type=\"simple\" xlink:href=\"" + href + u"\">\n" + *description +
               u"\n</draw:a>";
    return u"<text:a xlink:type=\"simple\" xlink:href=\"" + href + u"\">" +
           (description ? *description : escape(url, false)) + u"</text:a>";
}

// Gives the words by which a heading is matched. The heading's info supplies the title when
// present, otherwise the title node does; with neither, the result comes from an empty title.
std::vector<std::u16string> ODTRenderer::titleWords(const Heading& heading) const {
    std::u16string title;
    if (heading.info)
        title = heading.info->title;
    else if (heading.node)
        if (const auto t = heading.node->firstChild(SyntaxKind::title)) title = t->text();
    // Progress counters such as "[2/5]", "[40%]" or the unfilled "[/]" take no part in the match.
    // A space replaces them, so that words on both sides don't run together.
    static const Regex cookie(uR"re(\[[0-9]*(%|/[0-9]*)\])re");
    return upperWords(cookie.replaceAll(title, u" "));
}

// Finds what an internal path points to. A leading "*" restricts the search to headings and a
// leading "#" to custom IDs; neither falls back to the other kinds. The lists are walked
// backwards, so of several equal matches within one step the last one wins.
std::optional<ODTRenderer::Destination> ODTRenderer::resolve(std::u16string_view path) const {
    std::vector<const Heading*> list;
    for (const auto key : headingOrder)
        list.push_back(&headings.at(key));
    if (path.starts_with(u'*')) {
        const auto wanted = upperWords(path.substr(1));
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (titleWords(**it) == wanted) return Destination{Destination::Kind::heading, **it, u"", 0};
        return std::nullopt;
    }
    if (path.starts_with(u'#')) {
        const auto id = path.substr(1);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (!(*it)->info) continue;
            const auto& properties = (*it)->info->properties();
            // The last CUSTOM_ID of a heading is the one that counts. The break below leaves the
            // heading even if its value differs, so an earlier duplicate can't match.
            for (auto p = properties.rbegin(); p != properties.rend(); ++p)
                if (asciiUpper(p->key) == u"CUSTOM_ID") {
                    if (p->value == id) return Destination{Destination::Kind::heading, **it, u"", 0};
                    break;
                }
        }
        return std::nullopt;
    }
    // The order of these four passes is the precedence: a name spelled as in the path beats a
    // target, a target beats a name that equals the uppercased path, and headings come last.
    const auto asWritten = words(path);
    const auto upper = upperWords(path);
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (it->words == asWritten) return Destination{Destination::Kind::element, {}, u"", it->key};
    for (auto it = targets.rbegin(); it != targets.rend(); ++it)
        if (it->words == upper) return Destination{Destination::Kind::target, {}, it->reference, 0};
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        if (it->words == upper) return Destination{Destination::Kind::element, {}, u"", it->key};
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (titleWords(**it) == upper) return Destination{Destination::Kind::heading, **it, u"", 0};
    return std::nullopt;
}

// With a description this is a plain hyperlink to the heading's bookmark. Without one it is a
// reference field that shows the section number or, for a heading without a number, a title.
std::u16string ODTRenderer::toHeading(const Heading& h, const std::optional<std::u16string>& description,
                                      const std::optional<std::u16string>&) {
    // A custom ID has no bookmark of its own: the hyperlink goes to the heading's.
    if (description)
        return u"<text:a xlink:type=\"simple\" xlink:href=\"#" + escape(h.reference, true) + u"\">" +
               *description + u"</text:a>";
    // Runs from the outermost known ancestor down to the heading itself, which is last. The
    // reverse walks below therefore start at the heading and move outwards.
    std::vector<const Heading*> chain;
    for (const auto key : h.ancestors)
        if (const auto found = headings.find(key); found != headings.end()) chain.push_back(&found->second);
    chain.push_back(&h);
    // The bound leaves out the heading itself: it may be lowLevel, its ancestors may not.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        if (chain[i]->lowLevel) {
            fail(u"ODT export doesn't number links to items under a heading deeper than H");
            return u"";
        }
    const auto ref = u"OrgXref." + h.reference;
    // The number shown is that of the nearest numbered heading that isn't lowLevel, while the
    // field still names h. A lowLevel item below section {2, 1} thus shows "2.1".
    if (h.number) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if ((*it)->number && !(*it)->lowLevel) {
                std::vector<std::u16string> digits;
                for (const auto c : *(*it)->number)
                    digits.push_back(decimal(c));
                return u"<text:bookmark-ref text:reference-format=\"chapter\" text:ref-name=\"" + ref +
                       u"\">" + join(digits, u".") + u"</text:bookmark-ref>";
            }
    }
    // The same rule for titles: a lowLevel heading shows the title of its nearest ancestor that
    // isn't lowLevel. There is no anchor if no such ancestor is known.
    const Heading* anchor = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!(*it)->lowLevel) {
            anchor = *it;
            break;
        }
    if (!anchor) {
        fail(u"FIXME?");
        return u"";
    }
    std::u16string title;
    if (anchor->node)
        if (const auto t = anchor->node->firstChild(SyntaxKind::title))
            title = trimSpacesTabs(inlineContent(*t));
    return u"<text:bookmark-ref text:reference-format=\"text\" text:ref-name=\"" + ref + u"\">" + title +
           u"</text:bookmark-ref>";
}

// One writer for each form of path. Descriptions arrive here as rendered XML and are inserted as
// they are, while paths and labels are raw and need escape() before they are written.
struct ODTRenderer::LinkWriters {
    using Description = std::optional<std::u16string>;

    // A bare "notes.org" is not taken as a file; it goes on to the search inside the document.
    static bool isFile(std::u16string_view p) {
        return p.starts_with(u"file:") || p.starts_with(u"/") || p.starts_with(u"./") || p.starts_with(u"../") ||
               p.starts_with(u"~/");
    }

    static std::u16string file(ODTRenderer& r, const std::u16string& p, const Description& description,
                               bool picture) {
        std::u16string file = p.starts_with(u"file:") ? p.substr(5) : p;
        // The search part is cut off, so "file:notes.org::*Plan" links to "notes.org" as a whole.
        if (const auto at = file.find(u"::"); at != std::u16string::npos) file.resize(at);
        static const Regex pictureName(uR"re(\.(jpeg|jpg|png|gif|svg))re", Regex::caseInsensitive);
        if (!description && pictureName.contains(file)) {
            // Embedded only when the resolved name still ends as a picture;
            // "x.png/../secret" is a link to a file like any other.
            if (r.picturePath(u"file:" + file)) return r.image(file);
        }
        std::u16string url;
        if (file.starts_with(u"/") || file.starts_with(u"~")) {
            std::u16string resolved = file;
            // Dropping just the tilde keeps the slash: with the home "/h", "~/a.txt" becomes
            // "/h/a.txt".
            if (resolved == u"~" || resolved.starts_with(u"~/")) resolved = OrgPaths::home() + resolved.substr(1);
            resolved = OrgPaths::expandingTilde(resolved, OrgPaths::home());
            url = u"file://" + resolved;
        } else {
            // Relative references in an ODT file are resolved inside its package, so "../" is
            // needed to step out to the folder that holds the document.
            url = u"../" + file;
        }
        return r.external(url, description, picture);
    }

    // link() has checked both parentheses and a length of at least two, so the substr can't
    // underflow; "()" gives an empty label.
    static std::u16string coderef(ODTRenderer& r, const std::u16string& p, const Description& description) {
        const auto label = p.substr(1, p.size() - 2);
        std::optional<std::u16string> shown;
        if (r.documentTree) shown = Coderef::resolve(label, Coderef::blocks(*r.documentTree));
        if (!shown) {
            r.fail(u"Unable to resolve code reference: " + ExportText::shownInMessage(label));
            return u"";
        }
        // all_of is true for an empty string, hence the separate test. Text other than ASCII
        // digits can't stand in a field of the "number" format.
        if (shown->empty() ||
            !std::all_of(shown->begin(), shown->end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            r.fail(u"ODT export only resolves code references to numbered lines: " +
                   ExportText::shownInMessage(label));
            return u"";
        }
        const auto reference =
            u"<text:bookmark-ref text:reference-format=\"number\" text:ref-name=\"OrgXref.coderef-" +
            escape(label, true) + u"\">" + *shown + u"</text:bookmark-ref>";
        if (!description) return reference;
        // "%s" marks where the line number goes, as in "see line %s". A description without it is
        // returned alone, with no reference field.
        if (description->find(u"%s") == std::u16string::npos) return *description;
        auto out = *description;
        replaceAll(out, u"%s", reference);
        return out;
    }

    // Here the headings are walked forwards, so the first one with the ID wins, unlike in
    // resolve(). Within a heading the last ID property that isn't additive decides.
    static std::u16string id(ODTRenderer& r, const std::u16string& p, const Description& description) {
        const auto id = p.substr(3);
        for (const auto key : r.headingOrder) {
            const auto& h = r.headings.at(key);
            if (!h.info) continue;
            const auto& properties = h.info->properties();
            for (auto it = properties.rbegin(); it != properties.rend(); ++it)
                if (asciiUpper(it->key) == u"ID" && !it->additive) {
                    if (it->value == id) return r.toHeading(h, description, std::nullopt);
                    break;
                }
        }
        r.fail(u"Unable to resolve link: \"" + ExportText::shownInMessage(id) + u"\"");
        return u"";
    }

    static std::u16string internal(ODTRenderer& r, const std::u16string& p, const Description& description) {
        const auto destination = r.resolve(p);
        if (!destination) {
            r.fail(u"Unable to resolve link: \"" + ExportText::shownInMessage(p) + u"\"");
            return u"";
        }
        switch (destination->kind) {
        case Destination::Kind::heading:
            return r.toHeading(destination->heading, description,
                               p.starts_with(u'#') ? std::optional<std::u16string>(p.substr(1)) : std::nullopt);
        case Destination::Kind::target:
            if (!description) {
                r.fail(u"ODT export doesn't number links to targets without a description: " +
                       ExportText::shownInMessage(p));
                return u"";
            }
            return u"<text:a xlink:type=\"simple\" xlink:href=\"#" + destination->target + u"\">" + *description +
                   u"</text:a>";
        case Destination::Kind::element: {
            // An element can be found by name and still have no reference to point at; that is a
            // failure as well.
            const auto l = r.labels.find(destination->element);
            if (l == r.labels.end() || !l->second.reference) {
                r.fail(u"FIXME: Unable to resolve " + ExportText::shownInMessage(p));
                return u"";
            }
            if (description)
                return u"<text:a xlink:type=\"simple\" xlink:href=\"#" + *l->second.reference + u"\">" +
                       *description + u"</text:a>";
            return u"<text:sequence-ref text:reference-format=\"value\" text:ref-name=\"" + *l->second.reference +
                   u"\">" + l->second.sequence + u"</text:sequence-ref>";
        }
        }
        return u"";
    }

    // A link with no path: a radio link's words or a plain URL.
    static std::u16string unparsed(ODTRenderer& r, const SyntaxNode& node) {
        std::u16string x = node.text();
        // Text with neither a leading "<" nor a colon is taken as the words of a radio link. If no
        // target has these words, the text is written plainly and no failure is recorded.
        if (!x.starts_with(u'<') && x.find(u':') == std::u16string::npos) {
            const auto text = r.plain(x);
            if (r.tocEntry) return text;
            const auto wanted = upperWords(x);
            for (const auto& t : r.targets)
                if (t.words == wanted)
                    return u"<text:bookmark-ref text:reference-format=\"text\" text:ref-name=\"OrgXref." +
                           t.reference + u"\">" + text + u"</text:bookmark-ref>";
            return text;
        }
        if (x.size() >= 2 && x.front() == u'<' && x.back() == u'>') x = x.substr(1, x.size() - 2);
        if (r.tocEntry) return r.plain(x);
        return u"<text:a xlink:type=\"simple\" xlink:href=\"" + escape(x, true) + u"\">" + escape(x, false) +
               u"</text:a>";
    }
};

std::u16string ODTRenderer::link(const SyntaxNode& node) {
    const auto path = linkPath(node);
    std::optional<std::u16string> description;
    bool picture = false;
    if (const auto d = node.firstChild(SyntaxKind::linkDescription)) {
        // The counter is raised just while the description is rendered, so that nested rendering
        // can tell where it is. Both steps must stay paired around the call.
        ++descriptions_;
        auto rendered = inlineContent(*d);
        --descriptions_;
        // A description that renders to nothing counts as absent, so the writers fall back to
        // their own text.
        if (!rendered.empty()) description = std::move(rendered);
        if (const auto p = describedImage(*d); p && !tocEntry) {
            description = image(*p);
            picture = true;
        }
    }
    if (!path) return LinkWriters::unparsed(*this, node);
    const auto& p = *path;
    // Contents entries carry text but no link markup, so this must come before the writers.
    if (tocEntry) return description ? *description : plain(p);
    // "file:" is also in the list of typedLink(), so files have to be taken out first or they
    // would miss the path handling.
    if (LinkWriters::isFile(p)) return LinkWriters::file(*this, p, description, picture);
    if (p.size() > 1 && p.front() == u'(' && p.back() == u')') return LinkWriters::coderef(*this, p, description);
    if (typedLink(p)) {
        // "id:" is a listed type too, but its target is a heading of this document rather than an
        // outside address.
        if (p.starts_with(u"id:")) return LinkWriters::id(*this, p, description);
        return external(p, description, picture);
    }
    return LinkWriters::internal(*this, p, description);
}

} // namespace quivane
