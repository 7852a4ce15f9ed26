/*
 * Rewrites links in Org source text before export and normalizes its line ends. Both link passes
 * parse the text, gather edits with ranges in the unchanged text, and apply them together at the
 * end, so no offset goes stale while links are still being found. One pass turns "attachment:"
 * links into "file:" links, choosing the folder from the properties that govern the link's
 * heading; the other rewrites relative file paths so that they work from another folder. Folder
 * checks for attachments go through the caller's isDirectory test, while the rebasing pass
 * compares real paths on disk.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ExportPreprocess {

using namespace ExportText;

namespace {

struct Edit {
    TextRange range;
    std::u16string replacement;
};

std::u16string applied(std::u16string text, std::vector<Edit> edits) {
    // Edits are applied from the end of the text backwards. With edits at 2 and 10, replacing at
    // 10 first leaves offset 2 valid even when the length changes. The ranges must not overlap.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.range.start > b.range.start; });
    for (const auto& e : edits)
        text.replace(static_cast<std::size_t>(e.range.start), static_cast<std::size_t>(e.range.length()), e.replacement);
    return text;
}

// A property of a heading (none: the file) by the attachment rules: with no
// inheritance flag the model's own rules; false the heading's own property
// only; true the heading's, then each ancestor's, then the file's.
std::optional<std::u16string> attachProperty(const DocumentModel& model, std::u16string_view name,
                                             std::optional<std::int64_t> heading, std::optional<bool> inherit) {
    // A file-level lookup ignores the inheritance flag, as there are no ancestors to ask. `name`
    // must be in upper case, because the search below compares it with upper-cased keys.
    if (!heading || !inherit) {
        const auto v = model.property(name, heading);
        return v ? std::optional(v->value) : std::nullopt;
    }
    auto own = [&](std::int64_t h) -> std::optional<std::u16string> {
        std::optional<std::u16string> found;
        // Additive entries are passed over, and if the key is repeated within one heading the last
        // value wins.
        for (const auto& p : model.headings[static_cast<std::size_t>(h)].properties())
            if (!p.additive && asciiUpper(p.key) == name) found = p.value;
        return found;
    };
    if (auto v = own(*heading)) return v;
    if (!*inherit) return std::nullopt;
    auto ancestors = model.ancestors(*heading);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        if (auto v = own(*it)) return v;
    const auto v = model.property(name, std::nullopt);
    return v ? std::optional(v->value) : std::nullopt;
}

std::string realPath(std::u16string_view path) {
    char resolved[PATH_MAX];
    const auto bytes = utf16ToUtf8(path);
    // Resolving symbolic links lets two names of the same folder compare equal. realpath fails for
    // a path that doesn't exist, and then the path is only tidied as text.
    if (::realpath(bytes.c_str(), resolved)) return resolved;
    return utf16ToUtf8(standardized(path));
}

std::vector<std::u16string> components(std::u16string_view path) {
    std::vector<std::u16string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find(u'/', i);
        if (j == std::u16string_view::npos) j = path.size();
        const auto part = path.substr(i, j - i);
        if (part == u"..") {
            // Works on the text alone, without following symbolic links: "a/./b//../c" gives a, c.
            // A ".." with nothing left to remove is dropped, so a relative path that climbs out of
            // its start loses that step.
            if (!out.empty()) out.pop_back();
        } else if (!part.empty() && part != u".") {
            out.emplace_back(part);
        }
        i = j + 1;
    }
    return out;
}

} // namespace

bool isExistingFolder(const std::u16string& path) {
    struct stat st {};
    return ::stat(utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string expandPath(std::u16string_view path, std::u16string_view folder) {
    std::u16string p = OrgPaths::expandingTilde(path, OrgPaths::home());
    // "~" is expanded first, so a home path is already absolute here and isn't joined to the
    // folder. An empty path becomes the folder itself.
    if (p.empty() || p[0] != u'/') {
        std::u16string base(folder);
        if (base.empty() || base.back() != u'/') base += u'/';
        p = base + p;
    }
    return standardized(p);
}

std::optional<std::u16string> idFolder(std::u16string_view id, std::u16string_view idDir, std::u16string_view folder,
                                       bool existing, const FolderTest& isDirectory) {
    if (id.empty()) return std::nullopt;
    const auto base = expandPath(idDir, folder);
    std::vector<std::u16string> candidates;
    // The usual layout splits off the first two characters of the id; ids
    // made from a time stamp are filed by year; the plain id comes last.
    if (id.size() > 2) candidates.push_back(base + u"/" + std::u16string(id.substr(0, 2)) + u"/" + std::u16string(id.substr(2)));
    // For the id "20240105T1" the candidates are, in order, 20/240105T1, 2024/0105T1 and
    // 20240105T1, each under the base. The length tests ensure that something is left for the last
    // part.
    if (id.size() > 4 && std::all_of(id.begin(), id.begin() + 4, [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        candidates.push_back(base + u"/" + std::u16string(id.substr(0, 4)) + u"/" + std::u16string(id.substr(4)));
    candidates.push_back(base + u"/" + std::u16string(id));
    for (const auto& c : candidates)
        if (isDirectory(c)) return c;
    // With no folder on disk, a caller asking for an existing one gets nothing. Otherwise the
    // preferred layout is returned as the place to use, which for an id of one or two characters
    // is the plain id.
    if (existing) return std::nullopt;
    return candidates.front();
}

namespace {
// The parser makes link objects only of plain web, mail and file links; an
// "attachment:" link in running text is found as the exporters find plain
// links, and not inside code, verbatim text, blocks, comments or property
// drawers.
std::optional<Links::Found> plainAttachment(std::u16string_view text, const OrgTree& tree, std::size_t at) {
    const auto m = LaTeXExport::plainLink().matchAt(text, static_cast<std::int64_t>(at));
    // 10 is the length of "attachment". The caller found that word at `at`, so a scheme of another
    // length is a different link type.
    if (!m || m->end(1) - m->start(1) != 10) return std::nullopt;
    const auto offset = static_cast<std::int64_t>(at);
    SyntaxNode current = tree.root();
    // Goes down from the root to the innermost node holding the offset, checking the kind at each
    // level, so a match deep inside a block is refused as soon as the block is reached. Ranges are
    // half open: an offset equal to a node's end belongs to what follows.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const auto& child : current.children()) {
            const auto r = child.range();
            if (r.start > offset || offset >= r.end) continue;
            switch (child.kind()) {
            case SyntaxKind::block:
            case SyntaxKind::dynamicBlock:
            case SyntaxKind::comment:
            case SyntaxKind::fixedWidth:
            case SyntaxKind::latexEnvironment:
            case SyntaxKind::verbatim:
            case SyntaxKind::code:
            case SyntaxKind::exportSnippet:
            case SyntaxKind::propertyDrawer:
            // Text inside an existing link object is left alone, so a description that mentions an
            // attachment isn't turned into a link within a link.
            case SyntaxKind::link: return std::nullopt;
            default: break;
            }
            current = child;
            deeper = true;
            break;
        }
    }
    const auto raw = std::u16string(m->group(text, 0));
    return Links::Found{OrgLink{u"attachment", std::u16string(m->group(text, 2)), std::nullopt, raw, offset},
                        TextRange{offset, m->end()}};
}
} // namespace

std::u16string attachments(std::u16string text, const std::optional<std::u16string>& path, const OrgSettings& settings,
                           const FolderTest& isDirectory) {
    static const std::u16string_view marker = u"attachment:";
    if (!path || text.find(marker) == std::u16string::npos) return text;
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    const auto fileFolder = folderOf(*path);
    std::optional<DocumentModel> model;
    std::vector<Edit> edits;
    std::int64_t lastEnd = 0;
    std::size_t at = 0;
    while ((at = text.find(marker, at)) != std::u16string::npos) {
        auto found = Links::linkAt(static_cast<std::int64_t>(at), text, tree);
        // linkAt may give nothing, or a link of another type that merely contains the marker; the
        // plain search then has its own try.
        if (!found || found->link.type != u"attachment") found = plainAttachment(text, tree, at);
        // Moves on before any `continue`, so the loop always makes progress.
        at += marker.size();
        // A marker inside a link already taken, for instance in its description, is skipped. Two
        // edits over the same range would corrupt the text.
        if (!found || found->range.start < lastEnd) continue;
        // Built once, and only when a link really needs it.
        if (!model) model.emplace(tree);
        const std::int64_t position = found->link.position.value_or(0);
        std::optional<std::int64_t> heading;
        // Takes the last heading that starts at or before the link, which is the innermost one
        // around it. With none, `heading` stays empty and the properties are those of the file.
        for (std::size_t i = 0; i < model->headings.size(); ++i)
            if (model->headings[i].headingRange.start <= position) heading = static_cast<std::int64_t>(i);

        std::u16string folder = fileFolder;
        const auto inherit = settings.attachUseInheritance;
        // The first property that is set decides: DIR, then ATTACH_DIR, then ID. If a set DIR
        // names no existing folder, the file's own folder is used and the other two aren't tried.
        if (auto dir = attachProperty(*model, u"DIR", heading, inherit)) {
            const auto expanded = expandPath(*dir, fileFolder);
            if (isDirectory(expanded)) folder = expanded;
        } else if (auto adir = attachProperty(*model, u"ATTACH_DIR", heading, inherit)) {
            const auto expanded = expandPath(*adir, fileFolder);
            if (isDirectory(expanded)) folder = expanded;
        } else if (auto id = attachProperty(*model, u"ID", heading, inherit); id && !id->empty()) {
            if (auto f = idFolder(*id, settings.attachIDDir, fileFolder, true, isDirectory); f && isDirectory(*f))
                folder = *f;
        }

        const std::u16string_view linkText =
            std::u16string_view(text).substr(static_cast<std::size_t>(found->range.start),
                                             static_cast<std::size_t>(found->range.length()));
        const auto rawAt = found->link.raw.find(marker);
        const std::u16string linkPath =
            rawAt == std::u16string::npos ? found->link.path : found->link.raw.substr(rawAt + marker.size());
        // A search part is split off so that only the file name is expanded: "fig.svg::12" in
        // folder /n/d becomes "[[file:/n/d/fig.svg::12]]". Plain links gain brackets this way too.
        const auto sep = linkPath.find(u"::");
        const auto filePart = linkPath.substr(0, sep);
        std::u16string replacement = u"[[file:" + expandPath(filePart, folder);
        if (sep != std::u16string::npos) replacement += u"::" + linkPath.substr(sep + 2);
        replacement += u"]";
        if (linkText.substr(0, 2) == u"[[") {
            // Carries the description over. In "[[attachment:a.png][Plot]]", 26 units long, "]["
            // is at 18, so 26 - 18 - 4 = 4 units from 20 on give "Plot"; the 4 stands for "][" and
            // "]]". The size test guards that subtraction.
            if (const auto d = linkText.find(u"]["); d != std::u16string_view::npos && linkText.size() >= d + 4)
                replacement += u"[" + std::u16string(linkText.substr(d + 2, linkText.size() - d - 4)) + u"]";
        }
        replacement += u"]";
        edits.push_back({found->range, std::move(replacement)});
        lastEnd = found->range.end;
    }
    if (edits.empty()) return text;
    return applied(std::move(text), std::move(edits));
}

std::optional<std::u16string> rebasedPath(std::u16string_view path, std::u16string_view from, std::u16string_view to,
                                          bool bracket) {
    // Matches "file:", forms such as "file+sys:", and forms such as "docview+file:". The matched
    // prefix is put back unchanged in front of the new path.
    static const Regex scheme(uR"re(^(file(?:\+[^:]+)?|[^:/]+\+file):)re");
    std::u16string prefix;
    std::u16string_view rest = path;
    if (const auto m = scheme.matchAt(path, 0)) {
        prefix = std::u16string(m->group(path, 0));
        rest = path.substr(static_cast<std::size_t>(m->end(0)));
    } else {
        // Outside brackets a path without a file scheme is left alone. Inside, it must begin like
        // a path, so that heading and target names aren't taken for files.
        if (!bracket) return std::nullopt;
        const bool fileLike = path.substr(0, 1) == u"/" || path.substr(0, 2) == u"./" || path.substr(0, 3) == u"../" ||
                              path.substr(0, 1) == u"~";
        if (!fileLike) return std::nullopt;
    }
    const auto sep = rest.find(u"::");
    const auto filePart = rest.substr(0, sep);
    const auto search = sep == std::u16string_view::npos ? std::u16string_view() : rest.substr(sep);
    // Absolute and home paths mean the same from every folder, so they need no change.
    if (!filePart.empty() && (filePart[0] == u'/' || filePart[0] == u'~')) return std::nullopt;
    const auto fromParts = components(std::u16string(from) + u"/" + std::u16string(filePart));
    const auto toParts = components(to);
    std::size_t common = 0;
    while (common < fromParts.size() && common < toParts.size() && fromParts[common] == toParts[common]) ++common;
    std::vector<std::u16string> parts;
    // One ".." for each folder of `to` below the common part, then the remainder of the target.
    // From /n/a to /n/b, "file:../img/x.png" resolves to /n/img/x.png; only "n" is shared, which
    // gives "file:../img/x.png" again. From /n/sub to /n, "file:x.png" gives "file:sub/x.png".
    for (std::size_t i = common; i < toParts.size(); ++i) parts.emplace_back(u"..");
    for (std::size_t i = common; i < fromParts.size(); ++i) parts.push_back(fromParts[i]);
    std::u16string result = join(parts, u"/");
    if (result.empty()) result = u".";
    // Without a scheme the path must still look like a file, or the test above would reject
    // "sub/x.png" on a second pass.
    if (prefix.empty() && result.substr(0, 3) != u"../") result = u"./" + result;
    return prefix + result + std::u16string(search);
}

std::u16string rebasingLinks(std::u16string text, std::u16string_view from, std::u16string_view to, bool plain) {
    // `plain` marks the call made for a link description, where the outer call has already found
    // that the folders differ.
    if (!plain && realPath(from) == realPath(to)) return text;
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    std::vector<Edit> edits;
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::link) continue;
        const auto linkText = node.text();
        if (linkText.substr(0, 2) == u"[[") {
            // Also limits the recursion to one level, since only bracket links lead to another
            // call.
            if (plain) continue;
            if (const auto desc = node.firstChild(SyntaxKind::linkDescription)) {
                const auto original = desc->text();
                // The description is parsed as a text of its own, so the inner edits use its own
                // offsets and the finished string replaces its whole range. It lies apart from the
                // path token, so both can be edited in the same link.
                auto rebased = rebasingLinks(original, from, to, true);
                if (rebased != original) edits.push_back({desc->range(), std::move(rebased)});
            }
            std::optional<SyntaxToken> pathToken;
            for (const auto& t : node.tokens())
                if (t.kind == SyntaxKind::linkPath) {
                    pathToken = t;
                    break;
                }
            // A description edit made above still counts even when the link has no path to
            // rewrite.
            if (!pathToken) continue;
            if (auto r = rebasedPath(node.linkPath().value_or(u""), from, to, true)) edits.push_back({pathToken->range, *r});
        } else if (linkText.size() >= 2 && linkText.front() == u'<' && linkText.back() == u'>') {
            if (auto r = rebasedPath(std::u16string_view(linkText).substr(1, linkText.size() - 2), from, to, false))
                edits.push_back({node.range(), u"<" + *r + u">"});
        } else if (auto r = rebasedPath(linkText, from, to, false)) {
            edits.push_back({node.range(), *r});
        }
    }
    if (edits.empty()) return text;
    return applied(std::move(text), std::move(edits));
}

std::u16string decodedLineEnds(std::u16string text) {
    if (ExportText::findCaseless(text, u"\r") == std::u16string::npos) return text;
    // With no line feed at all, each carriage return is itself a line end.
    if (text.find(u'\n') == std::u16string::npos) {
        std::replace(text.begin(), text.end(), u'\r', u'\n');
        return text;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) return text;
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return right before a line feed is dropped. A lone one stays as content,
        // so "a\r\nb\rc\r\n" becomes "a\nb\rc\n".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out += text[i];
    }
    return out;
}

} // namespace quivane::ExportPreprocess
