/*
 * Turns link text into OrgLink values and back, and rewrites link paths by text alone. linkAt
 * descends the syntax tree to the link at an offset and classifies it by its written form: bracket
 * links go through parseBracket, which unescapes, expands abbreviations and then picks a type,
 * while angle and plain links go through typedOrFuzzy. Both end in fileParts when a type is
 * recognised, where file links are split into path and search option. For writing, forBuffer fits
 * a path to the file that receives it, and makeString escapes the link and adds brackets. The
 * compiled patterns are function-local statics, built on first use and shared by later calls.
 */
#include "OrgCore/Links/Links.h"

#include <algorithm>

#include "OrgCore/Links/Coderef.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Links {

namespace {

std::u16string_view view(std::u16string_view text, const Regex::Match& m, size_t g) {
    return m.group(text, g);
}

// A line break inside a link, with the blanks around it.
const Regex& lineBreak() {
    static const Regex re(uR"([ \t]*\n[ \t]*)");
    return re;
}

// Without the multiline flag the anchors stand for the ends of the whole text, so line breaks at
// either end go too, while those inside stay.
std::u16string trimmed(std::u16string_view text) {
    static const Regex ends(uR"(^\s+|\s+$)");
    return ends.replaceAll(text, u"");
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.starts_with(prefix);
}

// Percent-encoding for a URL query, with "&=+?#" encoded too so the tag stays
// one value.
std::u16string percentEncodeTag(std::u16string_view tag) {
    static constexpr std::string_view kept = "!$'()*,-./:;@_~";
    const std::string bytes = utf16ToUtf8(tag);
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    // Works on UTF-8 bytes, so "é" becomes "%C3%A9" and a space "%20". The bytes must be unsigned:
    // a negative value shifted by 4 would index outside `hex`.
    for (const unsigned char c : bytes) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || kept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return utf8ToUtf16(out);
}

OrgLink typedOrFuzzy(std::u16string_view text, std::u16string_view raw) {
    // A colon alone does not make a type; the name before it must be one of types(). The path
    // loses its line breaks altogether, whereas parseBracket turns them into spaces, and fuzzy
    // text keeps them.
    if (auto m = typesPattern().search(text)) {
        const std::u16string rest = lineBreak().replaceAll(text.substr(static_cast<size_t>(m->end())), u"");
        return fileParts(view(text, *m, 1), rest, raw);
    }
    return OrgLink{u"fuzzy", std::u16string(text), std::nullopt, std::u16string(raw), std::nullopt};
}


// Lexical standardisation: repeated separators, "." and a trailing separator
// dropped, ".." of an absolute path resolved against the component before it.
std::u16string standardized(std::u16string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == u'/';
    std::vector<std::u16string_view> parts;
    size_t at = 0;
    // For example, "/a/./b//../c/" becomes "/a/c". Running while `at` equals the size lets a path
    // ending in a separator give one last empty part, which is dropped.
    while (at <= path.size()) {
        size_t next = path.find(u'/', at);
        if (next == std::u16string_view::npos) next = path.size();
        const auto part = path.substr(at, next - at);
        if (part.empty() || part == u".") {
        } else if (part == u".." && absolute) {
            // At the root there is nothing to remove, so "/../a" becomes "/a". In a relative path
            // ".." is kept, as what lies before it is unknown.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::u16string out = absolute ? u"/" : u"";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += u'/';
        out += parts[i];
    }
    // A path such as "./" loses all its parts and must still name the current folder. An empty
    // path was returned as empty above.
    if (out.empty()) out = u".";
    return out;
}

// "a.org" gives ".", "/a.org" gives "/", and "/n/a.org" gives "/n". The root case is separate
// because cutting at the slash would leave an empty string.
std::u16string folderOf(std::u16string_view file) {
    const auto slash = file.rfind(u'/');
    if (slash == std::u16string_view::npos) return u".";
    if (slash == 0) return u"/";
    return std::u16string(file.substr(0, slash));
}

} // namespace

const std::vector<std::u16string>& types() {
    static const std::vector<std::u16string> names = {
        u"attachment", u"id",   u"denote", u"eww",  u"rmail",    u"mhe",       u"irc",   u"info",  u"gnus",
        u"docview",    u"bibtex", u"bbdb", u"w3m",  u"doi",      u"file+sys",  u"file+emacs", u"shell", u"news",
        u"mailto",     u"https", u"http",  u"ftp",  u"shortdoc", u"help",      u"file",  u"elisp"};
    return names;
}

const Regex& typesPattern() {
    static const Regex pattern = [] {
        std::vector<std::u16string> names = types();
        // Puts "file+sys" ahead of "file" in the alternation. The stable sort keeps the listed
        // order among names of equal length.
        std::stable_sort(names.begin(), names.end(),
                         [](const auto& a, const auto& b) { return a.size() > b.size(); });
        std::u16string joined;
        for (const auto& name : names) {
            if (!joined.empty()) joined += u'|';
            for (const char16_t c : name) {
                // An unescaped "+" would be read as a quantifier; it is the one special character
                // among the names.
                if (c == u'+') joined += u'\\';
                joined += c;
            }
        }
        return Regex(u"^(" + joined + u"):");
    }();
    return pattern;
}

const Regex& bracketLink() {
    // Inside the link part a bracket is accepted only after an odd number of backslashes, which is
    // how escape() writes it. The description is matched lazily and may run over line breaks.
    static const Regex pattern(
        uR"(\[\[((?:[^\]\[\\]|\\(?:\\\\)*[\]\[]|\\+[^\]\[])+)\](?:\[((?:.|\n)+?)\])?\])");
    return pattern;
}

std::u16string keywordLines(std::u16string_view text) {
    std::u16string out;
    std::size_t taken = 0; // the end of the last line taken
    for (std::size_t at = text.find(u"#+"); at != std::u16string_view::npos; at = text.find(u"#+", at + 1)) {
        // A second "#+" on a line already copied must not copy that line again. In "a\n#+x #+y\nb"
        // the first match at 2 sets `taken` to 10, so the match at 6 is skipped.
        if (at < taken) continue;
        // At offset 0 the subtraction would wrap round, hence the separate case.
        const std::size_t feed = at == 0 ? std::u16string_view::npos : text.rfind(u'\n', at - 1);
        const std::size_t start = feed == std::u16string_view::npos ? 0 : feed + 1;
        const std::size_t end = text.find(u'\n', at);
        taken = end == std::u16string_view::npos ? text.size() : end + 1;
        out.append(text.substr(start, taken - start));
        if (out.back() != u'\n') out.push_back(u'\n');
    }
    return out;
}

std::optional<Found> linkAt(std::int64_t offset, std::u16string_view text, const OrgTree& tree) {
    return linkAt(offset, tree, [text] { return keywordLines(text); });
}

std::optional<Found> linkAt(std::int64_t offset, const OrgTree& tree,
                            const std::function<std::u16string()>& keywordLines) {
    std::optional<SyntaxNode> candidate;
    SyntaxNode current = tree.root();
    for (;;) {
        std::optional<SyntaxNode> next;
        // Only the children meeting the units on either side of the offset
        // can hold it or end at it, found without a pass over a large
        // file's thousands of sections.
        for (auto& child : current.childrenOverlapping({offset - 1, offset + 1})) {
            const TextRange r = child.range();
            const bool isLink = child.kind() == SyntaxKind::link;
            // A link also matches at its end offset, other nodes do not. With the caret between a
            // link and the text after it, the descent goes on into that text while `candidate`
            // keeps the link unless a later one is found.
            if ((r.start <= offset && offset < r.end) || (offset == r.end && isLink)) {
                if (isLink) candidate = child;
                next = child;
            }
        }
        // Of the children that hold the offset, the last one is the deepest
        // candidate for links that touch: a link ending here and the next
        // starting here both qualify, and the later one wins.
        if (!next) break;
        current = *next;
    }
    if (!candidate) return std::nullopt;

    const std::u16string whole = candidate->text();
    OrgLink link;
    const auto path = candidate->linkPath();
    if (startsWith(whole, u"[[") && path) {
        std::u16string source = tree.settings().setupKeywords;
        // Keeps the last setup line from running into the first line of the note. The setup text
        // comes first, and abbreviations() keeps the first definition of a name, so a setup
        // definition wins over the note's own.
        if (!source.empty() && source.back() != u'\n') source += u'\n';
        source += keywordLines();
        link = parseBracket(*path, abbreviations(source));
    } else if (whole.size() >= 2 && whole.front() == u'<' && whole.back() == u'>') {
        const std::u16string_view inner = std::u16string_view(whole).substr(1, whole.size() - 2);
        link = typedOrFuzzy(inner, inner);
    } else {
        std::optional<OrgLink> radio;
        const auto written = words(whole);
        // Compared as lower-cased words, so letter case and the width of blanks, line breaks
        // included, do not matter. Radio targets are tried before link types.
        for (const auto& target : tree.settings().radioTargets) {
            if (words(target) == written) {
                radio = OrgLink{u"radio", whole, std::nullopt, whole, std::nullopt};
                break;
            }
        }
        link = radio ? *radio : typedOrFuzzy(whole, whole);
    }
    if (link.type == u"attachment") link.position = candidate->range().start;
    return Found{std::move(link), candidate->range()};
}

// Halves each run of backslashes that stands before a bracket or at the end, rounding down: three
// before "[" become one, and a single one disappears. Other backslashes are left as they are. This
// reverses escape().
std::u16string unescape(std::u16string_view text) {
    static const Regex run(uR"((\\+)(?=$|[\[\]]))");
    std::u16string out(text);
    const auto matches = run.findAll(text);
    // Goes from last to first, so that a shortened run does not shift the offsets of the matches
    // still to be handled.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const auto n = static_cast<size_t>(it->end(1) - it->start(1));
        out.replace(static_cast<size_t>(it->start(1)), n, std::u16string(n / 2, u'\\'));
    }
    return out;
}

// The order matters. Escapes are undone before the abbreviation is looked up, and the type is
// decided on the expanded text, so an abbreviation may expand to any kind of link and takes
// precedence over a type of the same name. `raw` holds the expanded text, not what the note
// contains.
OrgLink parseBracket(std::u16string_view linkPart, const Abbreviations& abbreviations) {
    std::u16string l = expandAbbreviation(unescape(lineBreak().replaceAll(linkPart, u" ")), abbreviations);
    const std::u16string_view v = l;
    if (startsWith(v, u"/") || startsWith(v, u"~") || startsWith(v, u"./") || startsWith(v, u"../"))
        return fileParts(u"file", v, v);
    if (auto m = typesPattern().search(v))
        return fileParts(view(v, *m, 1), v.substr(static_cast<size_t>(m->end())), v);
    if (v.size() >= 2 && v.front() == u'(' && v.back() == u')')
        return fileParts(u"coderef", v.substr(1, v.size() - 2), v);
    if (startsWith(v, u"#")) return fileParts(u"custom-id", v.substr(1), v);
    return fileParts(u"fuzzy", v, v);
}

OrgLink parsePlain(std::u16string_view text) {
    return typedOrFuzzy(text, text);
}

OrgLink fileParts(std::u16string_view type, std::u16string_view path, std::u16string_view raw) {
    OrgLink link{std::u16string(type), std::u16string(path), std::nullopt, std::u16string(raw), std::nullopt};
    // Other types keep their path whole, including any "::" in it.
    if (type != u"file" && !type.starts_with(u"file+")) return link;
    static const Regex option(uR"(::(.*)$)");
    // Cuts at the first "::", so "a.org::*Head" gives the path "a.org" and the option "*Head". The
    // option is copied out before the erase, because the match refers to offsets in link.path.
    if (auto m = option.search(link.path)) {
        link.searchOption = std::u16string(view(link.path, *m, 1));
        link.path.erase(static_cast<size_t>(m->start()));
    }
    // Reduces three or more leading slashes to one, and drops those before a drive letter:
    // "///n/a" becomes "/n/a" and "//c:/a" becomes "c:/a". A path like "//host/a" does not match
    // and is left alone.
    static const Regex slashes(uR"(^///*([A-Za-z]:)?/)");
    link.path = slashes.replaceAll(link.path, u"$1/");
    link.type = u"file";
    return link;
}

Abbreviations abbreviations(std::u16string_view text) {
    static const Regex line(uR"(^[ \t]*#\+LINK:[ \t]+(\S+)[ \t]+(.*?)[ \t]*$)",
                            Regex::caseInsensitive | Regex::multiline);
    Abbreviations out;
    // emplace does not overwrite, so the first line that defines a name decides its replacement.
    for (const auto& m : line.findAll(text))
        out.emplace(std::u16string(m.group(text, 1)), std::u16string(m.group(text, 2)));
    return out;
}

// The name is all that comes before the first colon, and one or two colons separate it from the
// tag. With "bug" defined as "show?id=%s", both "bug:12" and "bug::12" give "show?id=12". A link
// without a colon is looked up whole with an empty tag, and an unknown name returns the link
// unchanged.
std::u16string expandAbbreviation(std::u16string_view link, const Abbreviations& abbreviations) {
    static const Regex shape(uR"(^([^:]*)(::?(.*))?$)");
    const auto m = shape.search(link);
    if (!m) return std::u16string(link);
    const auto found = abbreviations.find(std::u16string(m->group(link, 1)));
    if (found == abbreviations.end()) return std::u16string(link);
    const std::u16string tag = m->matched(2) ? std::u16string(m->group(link, 3)) : std::u16string();
    std::u16string r = found->second;
    // The first "%s" takes the tag as written, else the first "%h" takes it percent-encoded, else
    // the tag is appended.
    if (const auto s = r.find(u"%s"); s != std::u16string::npos) return r.replace(s, 2, tag);
    if (const auto h = r.find(u"%h"); h != std::u16string::npos) return r.replace(h, 2, percentEncodeTag(tag));
    return r + tag;
}

std::u16string escape(std::u16string_view link) {
    static const Regex run(uR"((\\*)([\[\]]|$))");
    std::u16string out;
    size_t at = 0;
    // Backslashes before a bracket are doubled and one more is added for the bracket itself, so
    // one becomes three, which unescape() halves back to one. Those at the very end are doubled
    // too, or the last would escape the closing bracket of the link.
    for (const auto& m : run.findAll(link)) {
        out += link.substr(at, static_cast<size_t>(m.start()) - at);
        const auto backslashes = m.group(link, 1);
        out += backslashes;
        out += backslashes;
        if (m.end(2) > m.start(2)) {
            out += u'\\';
            out += m.group(link, 2);
        }
        at = static_cast<size_t>(m.end());
    }
    out += link.substr(std::min(at, link.size()));
    return out;
}

// A blank description is left out, as if none were given. A zero-width space is put after a final
// "]" and inside a "]]", since either would otherwise close the link early.
std::u16string makeString(std::u16string_view link, const std::optional<std::u16string>& description) {
    std::u16string out = u"[[" + escape(link) + u"]";
    if (description && !trimmed(*description).empty()) {
        static const Regex closing(uR"(\]$)");
        static const Regex doubled(uR"(\]\])");
        const std::u16string d = doubled.replaceAll(closing.replaceAll(trimmed(*description), u"]\u200B"),
                                                    u"]\u200B]");
        out += u"[" + d + u"]";
    }
    return out + u"]";
}

std::u16string displayFormat(std::u16string_view text) {
    if (text.find(u"[[") == std::u16string_view::npos) return std::u16string(text);
    std::u16string out(text);
    const auto matches = bracketLink().findAll(text);
    // Replaces from the end so that earlier offsets stay valid. The groups are read from `text`,
    // which does not change while `out` does.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const auto shown = it->matched(2) ? it->group(text, 2) : it->group(text, 1);
        out.replace(static_cast<size_t>(it->start()), static_cast<size_t>(it->end() - it->start()), shown);
    }
    return out;
}

std::u16string normalize(std::u16string_view text, bool context) {
    static const Regex cookie(uR"(\[[0-9]*(%|/[0-9]*)\])");
    static const Regex blankRun(uR"([ \t]+)");
    static const Regex marks(uR"(^[#*]+[ \t]*)");
    std::u16string out = trimmed(blankRun.replaceAll(cookie.replaceAll(text, u" "), u" "));
    // Peels one layer each round, since marks and parentheses may be nested: "(* (Head))" becomes
    // "* (Head)", then "(Head)", then "Head".
    while (context) {
        if (out.size() > 1 && out.front() == u'(' && out.back() == u')') {
            out = trimmed(std::u16string_view(out).substr(1, out.size() - 2));
        } else if (auto m = marks.search(out)) {
            out.erase(0, static_cast<size_t>(m->end()));
            if (m->end() == 0) break;
        } else {
            break;
        }
    }
    return out;
}

std::u16string expand(std::u16string_view path, const std::optional<std::u16string>& directory,
                      std::u16string_view home) {
    std::u16string p;
    // Only the caller's own home is expanded; "~name/x" is treated as an ordinary relative path.
    if (path == u"~" || path.starts_with(u"~/"))
        p = std::u16string(home) + std::u16string(path.substr(1));
    else
        p = std::u16string(path);
    if (directory && !p.starts_with(u"/")) p = *directory + u"/" + p;
    return standardized(p);
}

std::u16string abbreviate(std::u16string_view path, std::u16string_view home) {
    if (path == home) return u"~";
    // The slash test keeps a home of "/h/al" from matching "/h/alice/x". An empty home is ruled
    // out, as it would put "~" before every absolute path.
    if (!home.empty() && path.starts_with(home) && path.size() > home.size() && path[home.size()] == u'/')
        return u"~" + std::u16string(path.substr(home.size()));
    return std::u16string(path);
}

ForBuffer forBuffer(std::u16string_view link, const std::optional<std::u16string>& description,
                    const std::optional<std::u16string>& file, std::u16string_view home) {
    std::u16string l(link);
    // Angle brackets are removed only around a known link type; other text in angle brackets is
    // passed on as it stands.
    if (l.size() >= 2 && l.front() == u'<' && l.back() == u'>' &&
        typesPattern().search(std::u16string_view(l).substr(1)))
        l = l.substr(1, l.size() - 2);

    std::optional<std::u16string> folder;
    std::optional<std::u16string> ownFile;
    if (file) {
        folder = folderOf(*file);
        ownFile = expand(*file, std::nullopt, home);
    }
    if (file) {
        static const Regex same(uR"(^file:(.+?)::)");
        if (auto m = same.search(l)) {
            // Both paths are expanded before they are compared, so different spellings of one file
            // can match. Written into "/n/a.org", "file:a.org::*Head" becomes "*Head".
            if (expand(m->group(l, 1), folder, home) == *ownFile)
                return ForBuffer{l.substr(static_cast<size_t>(m->end())), description};
        }
    }

    std::u16string prefix;
    if (l.starts_with(u"file:"))
        prefix = u"file:";
    else if (l.starts_with(u"docview:"))
        prefix = u"docview:";
    else
        return ForBuffer{l, description};

    std::u16string path = l.substr(prefix.size());
    std::optional<std::u16string> option;
    if (const auto sep = path.find(u"::"); sep != std::u16string::npos) {
        std::u16string rest = path.substr(sep + 2);
        if (const auto nl = rest.find(u'\n'); nl != std::u16string::npos) rest.erase(nl);
        option = rest;
        path.erase(sep);
    }
    // Kept so that a description which merely repeats the path can follow the rewritten path
    // below.
    const std::u16string given = path;
    if (trimmed(path).empty()) path = file ? *file : u"";

    const std::u16string absolute = expand(path, folder, home);
    std::u16string written;
    const std::u16string base = folder ? expand(*folder, std::nullopt, home) : u"";
    // With "/h/n/a.org" as the file and "/h" as home, "/h/n/img/p.png" is written "img/p.png" and
    // "/h/b.org" is written "~/b.org". The root folder needs its own branch, because adding a
    // slash to it would give "//".
    if (file && absolute.starts_with(base + u"/") && base != u"/")
        written = absolute.substr(base.size() + 1);
    else if (file && base == u"/" && absolute.starts_with(u"/"))
        written = absolute.substr(1);
    else
        written = abbreviate(absolute, home);

    std::u16string out = prefix + written;
    if (option) out += u"::" + *option;
    std::optional<std::u16string> d = description;
    if (d && *d == given) d = written;
    return ForBuffer{out, d};
}

std::vector<std::u16string> words(std::u16string_view text) {
    return splitWords(toLowerFull(text));
}

std::vector<std::u16string> splitWords(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string word;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || isBlankScalar(c)) {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

SearchResult searchRadio(std::u16string_view target, const OrgTree& tree) {
    const auto wanted = words(target);
    for (const auto& node : tree.root().descendants()) {
        if (node.kind() != SyntaxKind::radioTarget) continue;
        const std::u16string t = node.text();
        // The target has three angle brackets on each side; a shorter text would make the length
        // below wrap round.
        if (t.size() < 6) continue;
        if (words(std::u16string_view(t).substr(3, t.size() - 6)) == wanted) return SearchResult::found(node.range().start);
    }
    return SearchResult::failed(u"No match for radio target: " + std::u16string(target));
}

std::optional<std::u16string> regexpSearch(const OrgLink& link) {
    std::u16string t;
    if (link.type == u"fuzzy")
        t = link.path;
    else if (link.type == u"file")
        t = link.searchOption.value_or(u"");
    // A lone "/" is not an expression, while "//" carries an empty one.
    if (t.size() > 1 && t.front() == u'/' && t.back() == u'/') return t.substr(1, t.size() - 2);
    return std::nullopt;
}

std::u16string normalizedTitle(std::u16string_view title) {
    // The keyword must be the whole title or be followed by a space, so "COMMENTARY" is left
    // intact.
    if (title == u"COMMENT")
        title = {};
    else if (title.starts_with(u"COMMENT "))
        title.remove_prefix(8);

    static const Regex cookie(uR"(\[[0-9]*(%|/[0-9]*)\])");
    static const Regex blankRun(uR"([ \t]+)");
    // Cookies turn into spaces first, so that the blanks around them merge: "Ship [1/3] it"
    // becomes "Ship it".
    const std::u16string spaced = blankRun.replaceAll(cookie.replaceAll(title, u" "), u" ");

    // Blanks are Unicode space separators and the tab; none is a surrogate.
    std::u16string_view trimmedView = spaced;
    while (!trimmedView.empty() && isBlankScalar(trimmedView.front()))
        trimmedView.remove_prefix(1);
    while (!trimmedView.empty() && isBlankScalar(trimmedView.back()))
        trimmedView.remove_suffix(1);
    return std::u16string(trimmedView);
}

} // namespace quivane::Links
