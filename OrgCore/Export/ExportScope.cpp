/*
 * Builds a standalone text from one subtree of a document and decides which file an export writes.
 * For a subtree, the text is parsed, the heading at the position is found, and its body is
 * stripped and promoted, then placed under the document's keyword lines and those made from the
 * heading's properties. For the file, a name found in the subtree or the keywords can be combined
 * with the document's path into a target, and that target can then be checked against the
 * document's folder. The functions keep no state between calls apart from constant tables and
 * patterns.
 */
#include "OrgCore/Export/ExportScope.h"

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

namespace quivane::ExportScope {

using namespace ExportText;

namespace {

// The name must be given in upper case, since keys are upper-cased before the comparison. The last
// plain value is the base, and additive values follow it in order, wherever they stand: "A" with
// an additive "B" gives "A B". A base of "nil" is dropped but additions survive it, so "nil" with
// "B" gives "B". An empty value still counts as set.
std::optional<std::u16string> propertyValue(const HeadingInfo& h, std::u16string_view name) {
    std::optional<std::u16string> base;
    std::vector<std::u16string> added;
    for (const auto& p : h.properties()) {
        if (toUpperFull(p.key) != name) continue;
        if (p.additive) added.push_back(p.value);
        else base = p.value;
    }
    if (base == u"nil") base.reset();
    std::vector<std::u16string> values;
    if (base) values.push_back(*base);
    for (auto& a : added) values.push_back(a);
    if (values.empty()) return std::nullopt;
    auto joined = join(values, u" ");
    if (joined == u"nil") return std::nullopt;
    return joined;
}

// Relies on headings being in document order: the last one starting at or before the position
// wins, whatever its level. A position in a child's body therefore selects the child, not its
// parent.
std::optional<std::size_t> headingAt(const DocumentModel& model, std::int64_t at) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < model.headings.size(); ++i)
        if (model.headings[i].headingRange.start <= at) found = i;
    return found;
}

// The body after a heading's line without its planning line and property
// drawer. A scan, not a regular expression, so that a huge body without an
// ":END:" line costs one pass and nothing else.
std::u16string_view withoutPlanningAndDrawer(std::u16string_view body) {
    constexpr auto npos = std::u16string_view::npos;
    auto afterIndent = [](std::u16string_view l) {
        std::size_t i = 0;
        while (i < l.size() && (l[i] == u' ' || l[i] == u'\t')) ++i;
        return l.substr(i);
    };
    // The offset moves past a planning line if there is one, so the drawer is looked for only as
    // the first line or directly after the planning line.
    std::size_t at = 0;
    if (const auto nl = body.find(u'\n'); nl != npos) {
        const auto rest = afterIndent(body.substr(0, nl));
        if (rest.rfind(u"SCHEDULED:", 0) == 0 || rest.rfind(u"DEADLINE:", 0) == 0 || rest.rfind(u"CLOSED:", 0) == 0)
            at = nl + 1;
    }
    const auto nl = body.find(u'\n', at);
    // The line must hold nothing else but blanks around the drawer name.
    if (at < body.size() && nl != npos && trimSpacesTabs(afterIndent(body.substr(at, nl - at))) == u":PROPERTIES:" &&
        afterIndent(body.substr(at, nl - at)).rfind(u":PROPERTIES:", 0) == 0) {
        std::size_t p = nl + 1;
        // The offset may equal the size when the body ends in a line feed; the last line is then
        // empty and the missing line feed ends the loop.
        while (p <= body.size()) {
            const auto e = body.find(u'\n', p);
            const auto r = afterIndent(body.substr(p, (e == npos ? body.size() : e) - p));
            // Everything through this line is cut: "SCHEDULED: x", ":PROPERTIES:", ":ID: a",
            // ":END:", "Text" leaves "Text". If ":END:" is the last line without a line feed, the
            // result is empty.
            if (r.rfind(u":END:", 0) == 0 && trimSpacesTabs(r) == u":END:")
                return body.substr(e == npos ? body.size() : e + 1);
            if (e == npos) break;
            p = e + 1;
        }
    }
    // A drawer that is never closed is kept as body text, so no content is lost; only the planning
    // line goes.
    return body.substr(at);
}

} // namespace

// The order here is the order in which subtree writes the lines. Property names must be in upper
// case for propertyValue to find them. EXPORT_FILE_NAME is absent because it does not become a
// keyword line; fileName reads it.
const std::vector<std::pair<std::u16string, std::u16string>>& overrides() {
    static const std::vector<std::pair<std::u16string, std::u16string>> table = {
        {u"EXPORT_TITLE", u"TITLE"},
        {u"EXPORT_AUTHOR", u"AUTHOR"},
        {u"EXPORT_DATE", u"DATE"},
        {u"EXPORT_EMAIL", u"EMAIL"},
        {u"EXPORT_OPTIONS", u"OPTIONS"},
        {u"EXPORT_SELECT_TAGS", u"SELECT_TAGS"},
        {u"EXPORT_EXCLUDE_TAGS", u"EXCLUDE_TAGS"},
        {u"EXPORT_HTML_HEAD", u"HTML_HEAD"},
        {u"EXPORT_HTML_HEAD_EXTRA", u"HTML_HEAD_EXTRA"},
        {u"EXPORT_SUBTITLE", u"SUBTITLE"},
        {u"EXPORT_KEYWORDS", u"KEYWORDS"},
        {u"EXPORT_DESCRIPTION", u"DESCRIPTION"},
        {u"EXPORT_LANGUAGE", u"LANGUAGE"},
        {u"EXPORT_LATEX_CLASS", u"LATEX_CLASS"},
        {u"EXPORT_LATEX_CLASS_OPTIONS", u"LATEX_CLASS_OPTIONS"},
        {u"EXPORT_LATEX_HEADER", u"LATEX_HEADER"},
        {u"EXPORT_LATEX_HEADER_EXTRA", u"LATEX_HEADER_EXTRA"},
        {u"EXPORT_LATEX_COMPILER", u"LATEX_COMPILER"},
        {u"EXPORT_LATEX_CLASS_PRE", u"LATEX_CLASS_PRE"},
        {u"EXPORT_LATEX_FOOTNOTE_COMMAND", u"LATEX_FOOTNOTE_COMMAND"},
        {u"EXPORT_CITE_EXPORT", u"CITE_EXPORT"},
    };
    return table;
}

// Only direct children of the section before the first heading count, so a keyword nested inside
// another element is passed over. Line ends are trimmed because the callers join or match single
// lines.
std::vector<std::u16string> preamble(const OrgTree& tree) {
    std::vector<std::u16string> out;
    if (const auto zeroth = tree.root().firstChild(SyntaxKind::zerothSection))
        for (const auto& child : zeroth->children())
            if (child.kind() == SyntaxKind::keyword) out.emplace_back(trimLineEnds(child.text()));
    return out;
}

std::optional<std::u16string> subtree(std::u16string_view text, std::int64_t at, const OrgSettings& settings) {
    const auto tree = OrgParser::parse(text, settings);
    const DocumentModel model(tree);
    const auto index = headingAt(model, at);
    if (!index) return std::nullopt;
    const auto& h = model.headings[*index];
    std::size_t end = text.size();
    // Deeper headings belong to the subtree; the first one at the same or a higher rank ends it.
    // With levels 1, 2, 3, 2, a subtree starting at the second heading stops before the fourth.
    for (std::size_t i = *index + 1; i < model.headings.size(); ++i)
        if (model.headings[i].level <= h.level) {
            end = static_cast<std::size_t>(model.headings[i].headingRange.start);
            break;
        }
    std::size_t bodyStart = static_cast<std::size_t>(h.headingRange.start);
    const auto nl = text.find(u'\n', bodyStart);
    // A heading on the last line without a line feed has no body, so the start is put at the end
    // of the text.
    bodyStart = nl == std::u16string_view::npos ? text.size() : nl + 1;
    std::u16string_view body = bodyStart < end ? text.substr(bodyStart, end - bodyStart) : std::u16string_view();
    body = withoutPlanningAndDrawer(body);
    // The heading itself turns into the title, so its children become top-level: below a one-star
    // heading, "**" and "***" become "*" and "**".
    const auto shifted = ExportPreprocess::shift(body, 1);

    // Keywords the subtree sets itself, whose document lines are left out below. TITLE is always
    // among them, because the heading supplies a title even without a property.
    std::vector<std::u16string> covered{u"TITLE"};
    // Document OPTIONS lines stay because options are read pair by pair, with later pairs winning:
    // "toc:2 H:4" followed by a subtree's "toc:nil" still keeps H:4.
    for (const auto& [property, keyword] : overrides())
        if (property != u"EXPORT_OPTIONS" && propertyValue(h, property)) covered.push_back(keyword);
    static const Regex keywordName(uR"re(^#\+([^:\s]+):)re");
    std::vector<std::u16string> lines;
    for (auto& line : preamble(tree)) {
        if (const auto m = keywordName.matchAt(line, 0)) {
            const auto name = toUpperFull(m->group(line, 1));
            if (std::find(covered.begin(), covered.end(), name) != covered.end()) continue;
        }
        lines.push_back(line);
    }
    const auto title = propertyValue(h, u"EXPORT_TITLE");
    lines.push_back(u"#+TITLE: " + (title ? *title : std::u16string(trimBlanks(Links::displayFormat(h.title)))));
    for (const auto& [property, keyword] : overrides()) {
        // Already written above, with the heading's own text as the fallback.
        if (property == u"EXPORT_TITLE") continue;
        if (const auto v = propertyValue(h, property)) lines.push_back(u"#+" + keyword + u": " + *v);
    }
    return join(lines, u"\n") + u"\n" + shifted;
}

std::optional<std::u16string> fileName(std::u16string_view text, std::optional<std::int64_t> subtreeAt,
                                       const OrgSettings& settings) {
    // Both places a name can come from spell "LE_NAME" in some case: the
    // keyword matched without case, the property key upper-cased (where
    // "\u0131" or "\uFB01" may stand for "I" or "FI", but nothing stands for
    // these letters). A text without it names no file, and needs no parse.
    if (!containsCaseless(text, u"le_name") && !containsCaseless(settings.setupKeywords, u"le_name"))
        return std::nullopt;
    const auto tree = OrgParser::parse(text, settings);
    if (subtreeAt) {
        const DocumentModel model(tree);
        if (const auto index = headingAt(model, *subtreeAt)) {
            const auto& props = model.headings[*index].properties();
            // Walking backwards makes the last property decide. If that one is empty, earlier ones
            // are not tried and the search goes on to the document's keywords.
            for (auto it = props.rbegin(); it != props.rend(); ++it)
                if (toUpperFull(it->key) == u"EXPORT_FILE_NAME") {
                    if (!it->value.empty()) return it->value;
                    break;
                }
        }
    }
    static const Regex keyword(uR"re(^#\+EXPORT_FILE_NAME:[ \t]*(.*?)[ \t]*$)re", Regex::caseInsensitive);
    // Setup lines go in before the document's own, so that a name in the document overrides one
    // from the setup.
    std::vector<std::u16string> lines;
    for (auto l : splitLines(settings.setupKeywords))
        if (!l.empty()) lines.emplace_back(l);
    for (auto& l : preamble(tree)) lines.push_back(std::move(l));
    std::optional<std::u16string> name;
    // The last name that is not empty wins; an empty keyword does not clear an earlier one.
    for (const auto& l : lines)
        if (const auto m = keyword.matchAt(l, 0); m && m->end(1) > m->start(1)) name = std::u16string(m->group(l, 1));
    return name;
}

namespace {
// The dot is searched for only after the last slash, so "/a.b/notes" becomes "/a.b/notes.html" and
// "/a/notes.org" becomes "/a/notes.html". Only the last extension goes: "x.tar.gz" gives
// "x.tar.html".
std::u16string replacingExtension(std::u16string_view path, std::u16string_view extension) {
    const auto slash = path.rfind(u'/');
    const auto base = path.substr(slash == std::u16string_view::npos ? 0 : slash + 1);
    std::u16string_view stem = path;
    const auto dot = base.rfind(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::u16string_view::npos && dot > 0) stem = path.substr(0, path.size() - (base.size() - dot));
    return std::u16string(stem) + u"." + std::u16string(extension);
}
} // namespace

std::u16string output(std::u16string_view document, const std::optional<std::u16string>& name,
                      std::u16string_view extension) {
    if (!name || name->empty()) return replacingExtension(document, extension);
    // The tilde is expanded before the test for a leading slash, so that a path in the home folder
    // is not appended to the document's folder.
    std::u16string path = OrgPaths::expandingTilde(*name, OrgPaths::home());
    std::u16string target;
    if (!path.empty() && path[0] == u'/') target = path;
    else target = folderOf(document) + u"/" + path;
    // An extension written in the name is replaced too: "out/report.txt" for "/a/notes.org" and
    // "html" gives "/a/out/report.html".
    return standardized(replacingExtension(target, extension));
}

bool outsideDocumentFolder(std::u16string_view document, std::u16string_view output) {
    const auto folder = standardized(folderOf(document));
    const auto outFolder = folderOf(standardized(output));
    // Equal folders need their own test, because "/a/b" does not start with the prefix "/a/b/"
    // used below.
    if (outFolder == folder) return false;
    // The document's subfolders are its own; a relative document's folder is
    // "." and holds every relative path that does not climb out of it.
    if (folder == u".")
        return outFolder.empty() || outFolder[0] == u'/' || outFolder == u".." || outFolder.starts_with(u"../");
    // The closing slash keeps "/a/bc" from passing as a subfolder of "/a/b". The root already ends
    // in one, and a second would match nothing.
    const auto prefix = folder == u"/" ? folder : folder + u"/";
    return !outFolder.starts_with(prefix);
}

} // namespace quivane::ExportScope
