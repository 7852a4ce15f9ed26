/*
 * Expands the #+INCLUDE lines of an Org text in place, or reports which of them would be refused.
 * includes() resolves a name to a path, reads it, cuts it to a subtree or line range, then either
 * wraps it in a block or rebases its links, shifts its headings and expands it in turn.
 * addRefusals() follows the same directives through the same read function but keeps just paths
 * and reasons. An IncludeBudget passed by pointer is shared by the whole recursion, so its counts
 * cover nested files; a null one sets no limits.
 */
#include <climits>
#include <cstdlib>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ExportPreprocess {

using namespace ExportText;

std::optional<std::string> readRegularFile(const std::u16string& path, std::int64_t cap) {
    return quivane::readRegularFile(utf16ToUtf8(path), cap);
}

namespace {

// Group 1 is the quoted name, with a ::search part still on it, and group 2 is the rest of the
// line. A directive with "a.org::*Intro" :lines "1-5" gives a.org::*Intro and then :lines "1-5"
// with the blank before it.
const Regex& directive() {
    static const Regex r(uR"re(^[ \t]*#\+INCLUDE:[ \t]+"([^"]+)"(.*)$)re", Regex::caseInsensitive);
    return r;
}

std::string canonical(const std::u16string& path) {
    char resolved[PATH_MAX];
    if (::realpath(utf16ToUtf8(path).c_str(), resolved)) return resolved;
    return {};
}

// A null or unconfined budget lets every path through. Otherwise the resolved path is compared, so
// .. steps and symbolic links are judged by where they lead. A path that cannot be resolved is
// refused. The folders are compared as they stand and have to be in resolved form already.
bool allowedPath(const std::u16string& path, const IncludeBudget* budget) {
    if (!budget || !budget->confined) return true;
    const auto real = canonical(path);
    if (real.empty()) return false;
    for (const auto& folder : budget->allowed) {
        // An empty entry would turn into the prefix "/" and match every absolute path.
        if (folder.empty()) continue;
        // The added slash keeps /a/b from matching /a/bc. The root has its own test, since a slash
        // added to it would ask for a path that starts with two.
        if (folder == "/" || real.rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

// The included file's text; or why it cannot (or may not) be read.
std::u16string readIncludeOrThrow(const std::u16string& path, IncludeBudget* budget) {
    if (budget) {
        if (budget->reads >= IncludeBudget::maxReads)
            throw UserError("the export reads at most " + std::to_string(IncludeBudget::maxReads) +
                            " includes");
        // Counted before the path is judged, so refused includes use up reads as well.
        ++budget->reads;
        if (!allowedPath(path, budget)) throw UserError("it is outside the folders this export may read");
    }
    const std::string bytes = readBoundedFile(utf16ToUtf8(path), Bounds::includedFile);
    if (!isValidUtf8(bytes)) throw UserError("it is not UTF-8 text");
    std::string_view view(bytes);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3); // a byte-order mark is no text
    return utf8ToUtf16(view);
}

// Turns a refusal into an empty result, so that one unreadable include does not stop the export.
// Exceptions of other types still pass through.
std::optional<std::u16string> readInclude(const std::u16string& path, IncludeBudget* budget) {
    try {
        return readIncludeOrThrow(path, budget);
    } catch (const UserError&) {
        return std::nullopt;
    }
}

// "5-10" gives 5 and 10, "-10" gives 1 and 10, and "5-" gives 5 and -1, which keepLines takes as
// no upper end.
std::optional<std::pair<std::int64_t, std::int64_t>> lineRange(std::u16string_view rest) {
    static const Regex lines(uR"re(:lines[ \t]+"([0-9]*)-([0-9]*)")re");
    const auto m = lines.search(rest);
    if (!m) return std::nullopt;
    const auto a = m->group(rest, 1), b = m->group(rest, 2);
    // Numbers too large for an integer read as the largest one.
    const std::int64_t first = a.empty() ? 1 : parseDigits(a).value_or(INT64_MAX);
    const std::int64_t second = b.empty() ? -1 : parseDigits(b).value_or(INT64_MAX);
    return std::pair{first, second};
}

std::u16string keepLines(std::u16string_view content, std::int64_t firstNumber, std::int64_t secondNumber) {
    const auto lines = splitLines(content);
    const auto n = static_cast<std::int64_t>(lines.size());
    const std::int64_t first = std::max<std::int64_t>(firstNumber, 1);
    std::int64_t end = secondNumber < 0 ? n : secondNumber - 1;
    end = std::min(end, n);
    if (end < first) return u"";
    std::vector<std::u16string_view> kept(lines.begin() + (first - 1), lines.begin() + end);
    return join(kept, u"\n");
}

const std::u16string_view blockKinds[] = {u"src", u"example", u"export", u"quote", u"verse", u"center", u"comment"};

const Regex& includeOption() {
    static const Regex option(uR"re(:[a-z-]+[ \t]+("[^"]*"|\S+))re");
    return option;
}

// The block an include's text goes into ("src", "example", ...), lowercase;
// empty when it is included as Org text.
std::u16string blockKind(std::u16string_view rest) {
    // Options go first, each with its value, so that what remains starts with the kind: src python
    // :lines "1-5" leaves src python, while :minlevel 2 leaves nothing and means Org text.
    const std::u16string remaining = includeOption().replaceAll(rest, u"");
    const auto restWords = words(remaining);
    const auto kind = restWords.empty() ? std::u16string() : asciiLower(restWords[0]);
    for (auto k : blockKinds)
        if (kind == k) return kind;
    return {};
}

} // namespace

std::optional<std::u16string> includeURL(std::u16string_view name, const std::optional<std::u16string>& directory) {
    const bool absolute = !name.empty() && (name[0] == u'/' || name[0] == u'~');
    if (!absolute) {
        // Without a folder a relative name would resolve against whatever the
        // process's current folder is: it names nothing.
        if (!directory) return std::nullopt;
        std::u16string out = *directory;
        if (out.empty() || out.back() != u'/') out += u'/';
        out += name;
        return out;
    }
    return OrgPaths::expandingTilde(name, OrgPaths::home());
}

// Moves the headings by one common number of stars, so the shallowest lands on the given level and
// the nesting stays: levels 2 and 3 with level 1 become 1 and 2. No heading drops under one star,
// so with level 0 the same two both become 1.
std::u16string shift(std::u16string_view text, std::int64_t level) {
    auto starsOf = [](std::u16string_view line) -> std::int64_t {
        std::size_t i = 0;
        while (i < line.size() && line[i] == u'*') ++i;
        // Stars make a heading only with a space after them, so a line like **bold** or a bare row
        // of stars gives 0 and is copied unchanged.
        return (i > 0 && i < line.size() && line[i] == u' ') ? static_cast<std::int64_t>(i) : 0;
    };
    const auto lines = splitLines(text);
    std::optional<std::int64_t> minimum;
    for (auto l : lines)
        if (auto s = starsOf(l)) minimum = minimum ? std::min(*minimum, s) : s;
    if (!minimum || *minimum == level) return std::u16string(text);
    const std::int64_t change = level - *minimum;
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += u'\n';
        const auto s = starsOf(lines[i]);
        if (s) {
            out.append(static_cast<std::size_t>(std::max<std::int64_t>(1, s + change)), u'*');
            out += lines[i].substr(static_cast<std::size_t>(s));
        } else {
            out += lines[i];
        }
    }
    return out;
}

// A search that starts with # is looked up as a CUSTOM_ID, with the key in either case but the
// value exact. Other searches are compared with the heading titles, after one leading * is
// dropped. The first match wins.
std::optional<std::u16string> subtree(std::u16string_view text, std::u16string_view search) {
    const auto tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    const HeadingInfo* chosen = nullptr;
    if (!search.empty() && search[0] == u'#') {
        const auto id = search.substr(1);
        for (const auto& h : model.headings) {
            for (const auto& p : h.properties())
                if (asciiUpper(p.key) == u"CUSTOM_ID" && p.value == id) chosen = &h;
            if (chosen) break;
        }
    } else {
        if (!search.empty() && search[0] == u'*') search.remove_prefix(1);
        for (const auto& h : model.headings)
            if (trimSpacesTabs(Links::displayFormat(h.title)) == search || h.title == search) {
                chosen = &h;
                break;
            }
    }
    if (!chosen) return std::nullopt;
    const auto start = static_cast<std::size_t>(chosen->headingRange.start);
    std::size_t end = text.size();
    // The subtree runs to the next heading that is not deeper. With levels 1, 2, 3, 2, the first
    // level 2 takes the level 3 with it and stops at the second level 2. With no such heading it
    // runs to the end of the text.
    for (const auto& h : model.headings)
        if (h.headingRange.start > chosen->headingRange.start && h.level <= chosen->level) {
            end = static_cast<std::size_t>(h.headingRange.start);
            break;
        }
    return std::u16string(text.substr(start, end - start));
}

std::u16string includes(std::u16string text, const std::optional<std::u16string>& directory, int depth,
                        const std::optional<std::u16string>& includer, IncludeBudget* budget) {
    // The folder that links are rebased to. It is the top document's own and is handed down
    // unchanged, so links in deeply nested files still end up relative to that document. Names in
    // nested includes resolve against directory instead, the folder of the file they stand in.
    const auto target = depth == 0 ? directory : includer;
    // Includes are expanded at depths 0 to 7; a text reached at depth 8 comes back with its
    // include lines as they are. This also brings a file that includes itself to an end.
    if (depth > 7) return text;
    if (!containsCaseless(text, u"#+INCLUDE:")) return text;
    static const Regex minlevel(uR"re(:minlevel[ \t]+([0-9]+))re");

    std::vector<std::u16string> output;
    for (auto line : splitLines(text)) {
        const auto m = directive().matchAt(line, 0);
        if (!m) {
            output.emplace_back(line);
            continue;
        }
        const auto name = m->group(line, 1);
        const auto rest = m->group(line, 2);
        const auto sep = name.find(u"::");
        const auto file = name.substr(0, sep);
        const auto path = includeURL(file, directory);
        std::optional<std::u16string> read;
        // The byte count is tested before a read and raised after it, so the last file may carry
        // the total past the cap. From then on each include gives an empty line.
        if (path && (!budget || budget->bytes < IncludeBudget::maxBytes)) read = readInclude(*path, budget);
        if (!read) {
            output.emplace_back();
            continue;
        }
        std::u16string content = decodedLineEnds(std::move(*read));
        // The subtree is cut first, so :lines counts from its heading and not from the top of the
        // file. A heading that is not found leaves the content empty.
        if (sep != std::u16string_view::npos) content = subtree(content, name.substr(sep + 2)).value_or(u"");
        if (const auto range = lineRange(rest)) content = keepLines(content, range->first, range->second);

        const std::u16string kind = blockKind(rest);
        if (!kind.empty()) {
            std::size_t i = 0;
            while (i < rest.size() && (rest[i] == u' ' || rest[i] == u'\t')) ++i;
            i += kind.size();
            while (i < rest.size() && (rest[i] == u' ' || rest[i] == u'\t')) ++i;
            std::u16string language;
            if (i < rest.size()) {
                const auto colon = rest.find(u':', i);
                language = std::u16string(rest.substr(i, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - i));
            }
            if (!content.empty() && content.back() == u'\n') content.pop_back();
            if (kind == u"src" || kind == u"example") {
                // A line that starts with * or #+ could be read as a heading or as the end of the
                // block, so it gets a comma. A line that already has commas gets one more, as ,*
                // becomes ,,*, so that taking one off gives back the file's text.
                static const Regex escape(uR"re(^([ \t]*)(,*(?:\*|#\+)))re", Regex::multiline);
                content = escape.replaceAll(content, u"$1,$2");
            }
            output.push_back(u"#+BEGIN_" + kind + (language.empty() ? u"" : u" " + language));
            if (budget) budget->bytes += static_cast<std::int64_t>(content.size());
            output.push_back(std::move(content));
            output.push_back(u"#+END_" + kind);
            continue;
        }
        const auto includedFolder = folderOf(*path);
        if (target) content = rebasingLinks(std::move(content), includedFolder, *target, false);
        // Shifting comes before the nested expansion, so this file's own headings alone set the
        // minimum and move. Nested files are placed by their own :minlevel.
        if (const auto ml = minlevel.search(rest)) {
            // Levels beyond 100 would only make absurd heading lines.
            if (const auto level = parseDigits(ml->group(rest, 1)); level && *level <= 100)
                content = shift(content, *level);
        }
        if (budget) budget->bytes += static_cast<std::int64_t>(content.size());
        content = includes(std::move(content), includedFolder, depth + 1, target, budget);
        if (!content.empty() && content.back() == u'\n') content.pop_back();
        output.push_back(std::move(content));
    }
    std::u16string out;
    std::size_t total = 0;
    for (const auto& o : output) total += o.size() + 1;
    out.reserve(total);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i) out += u'\n';
        out += output[i];
    }
    return out;
}

namespace {

void addRefusals(std::vector<RefusedInclude>& out, std::u16string_view text,
                 const std::optional<std::u16string>& directory, int depth, IncludeBudget& budget) {
    if (depth > 7 || !containsCaseless(text, u"#+INCLUDE:")) return;
    auto add = [&](std::u16string p, std::string reason) {
        // A path is listed once, with the first reason found for it, however often it is included.
        if (std::none_of(out.begin(), out.end(), [&](const RefusedInclude& r) { return r.path == p; }))
            out.push_back({std::move(p), std::move(reason)});
    };
    for (auto line : splitLines(text)) {
        const auto m = directive().matchAt(line, 0);
        if (!m) continue;
        const auto name = m->group(line, 1);
        const auto file = name.substr(0, name.find(u"::"));
        const auto path = includeURL(file, directory);
        if (!path) {
            add(std::u16string(file), "a relative name needs the document saved in a folder");
            continue;
        }
        std::u16string read;
        try {
            read = readIncludeOrThrow(*path, &budget);
        } catch (const UserError& refusal) {
            add(*path, refusal.what());
            continue;
        }
        // A block's text is not expanded again, so its includes are none.
        if (blockKind(m->group(line, 2)).empty()) addRefusals(out, read, folderOf(*path), depth + 1, budget);
    }
}

} // namespace

std::vector<RefusedInclude> refusedIncludes(std::u16string_view text,
                                            const std::optional<std::u16string>& directory,
                                            const IncludeBudget& policy) {
    std::vector<RefusedInclude> out;
    // The folder rules are taken over from the policy but its counts are not, so reads already
    // made for an export do not shorten this check.
    IncludeBudget budget;
    budget.allowed = policy.allowed;
    budget.confined = policy.confined;
    addRefusals(out, text, directory, 0, budget);
    return out;
}

std::vector<std::u16string> unreadableIncludes(std::u16string_view text,
                                               const std::optional<std::u16string>& directory, int depth) {
    std::vector<std::u16string> out;
    // The limit on reads holds with a default budget too, so an include past it is listed as
    // unreadable.
    IncludeBudget budget;
    std::vector<RefusedInclude> refused;
    addRefusals(refused, text, directory, depth, budget);
    for (auto& r : refused)
        out.push_back(std::move(r.path));
    return out;
}

} // namespace quivane::ExportPreprocess
