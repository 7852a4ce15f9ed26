// The refile targets of the workspace: which files each rule covers, the
// headings it selects there and the label each place is offered under.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "OrgApp/Agenda/AgendaFiles.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Agenda/EmacsRegex.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/ScalarTrim.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgIndex/FileRecord.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// Files read for rules that the index can't answer: regular files only, so
// a FIFO or a device in a synced folder never blocks the window.
constexpr std::int64_t readCap = 64 * 1024 * 1024;

std::optional<std::string> readFile(const std::u16string& path) {
    return readRegularFile(utf16ToUtf8(path), readCap);
}

std::u16string lastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string standardized(const std::u16string& path) {
    std::string normal = fs::path(utf16ToUtf8(path)).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return utf8ToUtf16(normal);
}

void appendEscapingSlashes(std::u16string& out, std::u16string_view title) {
    for (const char16_t c : title) {
        if (c == u'/') out += u'\\';
        out += c;
    }
}

// The titles of a stored outline path, joined by U+001F; an empty path is
// one empty title.
void splitOutlinePath(std::u16string_view text, std::vector<std::u16string_view>& pieces) {
    pieces.clear();
    std::size_t begin = 0;
    for (;;) {
        const std::size_t separator = text.find(u'\u001F', begin);
        if (separator == std::u16string_view::npos) {
            pieces.push_back(text.substr(begin));
            return;
        }
        pieces.push_back(text.substr(begin, separator - begin));
        begin = separator + 1;
    }
}

std::int64_t lineStart(std::u16string_view text, std::int64_t at) {
    while (at > 0 && text[static_cast<std::size_t>(at - 1)] != u'\n')
        --at;
    return at;
}

std::int64_t lineEnd(std::u16string_view text, std::int64_t at) {
    const std::size_t end = text.find(u'\n', static_cast<std::size_t>(at));
    return end == std::u16string_view::npos ? static_cast<std::int64_t>(text.size())
                                            : static_cast<std::int64_t>(end);
}

} // namespace

std::optional<std::optional<std::int64_t>> RefileTarget::locate(const DocumentState& document) const {
    if (!start) return std::optional<std::int64_t>{};
    if (!document.isDirty() && FileRecord::contentHash(document.source().originalBytes) == contentHash)
        return std::optional<std::int64_t>{*start};
    for (const OutlineEntry& entry : Presentation::outline(document.tree())) {
        if (entry.title == title && entry.level == level) return std::optional<std::int64_t>{entry.start};
    }
    return std::nullopt;
}

std::optional<std::function<bool(std::int64_t)>> WorkspaceModel::level(const RefileSettings::Spec& spec) {
    using Kind = RefileSettings::Spec::Kind;
    const std::int64_t n = spec.number;
    switch (spec.kind) {
    case Kind::level:
        return [n](std::int64_t l) { return l == n; };
    case Kind::maxLevel:
        return [n](std::int64_t l) { return l <= n; };
    case Kind::all:
        return [](std::int64_t) { return true; };
    default:
        return std::nullopt;
    }
}

std::vector<WorkspaceModel::RefileHeading> WorkspaceModel::headings(std::u16string_view text,
                                                                    const RefileSettings::Spec& spec) {
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const std::vector<OutlineEntry> outline = Presentation::outline(tree);
    std::vector<std::vector<std::u16string>> paths(outline.size());
    std::map<std::int64_t, std::size_t> byStart;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (outline[i].parent) paths[i] = paths[static_cast<std::size_t>(*outline[i].parent)];
        paths[i].push_back(outline[i].title);
        byStart.emplace(outline[i].start, i);
    }
    // The pattern may come from the settings: compiled with its errors
    // caught and run under the shared time and stack limits.
    const auto pattern =
        Regex::tryCompile(EmacsRegex::translate(RefileSettings::regexp(spec), false), Regex::multiline);
    if (!pattern) return {};
    std::vector<RefileHeading> out;
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t from = 0;
    try {
        while (from <= length) {
            const auto match = pattern->search(text, from);
            if (!match) break;
            const std::int64_t e = match->end();
            const std::int64_t candidate =
                (e == length && e > 0 && text[static_cast<std::size_t>(e - 1)] == u'\n')
                    ? e
                    : lineStart(text, std::max<std::int64_t>(0, std::min(e, length - 1)));
            std::int64_t next = std::max(from + 1, e);
            if (const auto it = byStart.find(candidate); it != byStart.end()) {
                const OutlineEntry& entry = outline[it->second];
                out.push_back({entry.start, entry.level, paths[it->second]});
                next = std::max(next, lineEnd(text, entry.start));
            }
            from = next;
        }
    } catch (const RegexError&) {
        return {};
    }
    return out;
}

std::optional<std::u16string> WorkspaceModel::fileTitle(std::u16string_view text) {
    static const Regex keyword(u"^#\\+(?i:title):[ \t]*");
    std::optional<std::u16string> title;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view line = text.substr(start, end - start);
        if (const auto match = keyword.matchAt(line, 0)) {
            const std::u16string_view rest =
                trimScalars(line.substr(static_cast<std::size_t>(match->end())), isWhiteSpaceScalar);
            title = title ? *title + u" " + std::u16string(rest) : std::u16string(rest);
        }
        start = end + 1;
    }
    return title;
}

std::optional<std::u16string> WorkspaceModel::diskTitle(const std::u16string& path) {
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    const SourceText source(Bytes(bytes->begin(), bytes->end()));
    if (!source.isValidUTF8) return std::nullopt;
    return fileTitle(source.text);
}

std::vector<RefileTarget>
WorkspaceModel::refileTargets(const std::optional<std::u16string>& openPath,
                              const std::optional<DocumentState>& document, const RefileSettings& settings,
                              const std::function<std::vector<std::u16string>()>& agendaFiles) const {
    using Kind = RefileSettings::Spec::Kind;
    using Style = RefileSettings::OutlinePath;
    const Style style = settings.outlinePath;

    std::vector<std::u16string> orgFiles;
    std::vector<std::u16string> relativePaths;
    orgFiles.reserve(files_.size());
    relativePaths.reserve(files_.size());
    for (const FileEntry& f : files_) {
        if (f.kind != FileKind::org) continue;
        orgFiles.push_back(utf8ToUtf16(f.path));
        relativePaths.push_back(utf8ToUtf16(f.relativePath()));
    }
    std::unordered_map<std::u16string_view, const std::u16string*> relative;
    relative.reserve(orgFiles.size());
    for (std::size_t i = 0; i < orgFiles.size(); ++i)
        relative.emplace(orgFiles[i], &relativePaths[i]);
    const std::vector<std::string> roots = rootPaths();
    const std::optional<std::u16string> firstRoot =
        roots.empty() ? std::nullopt : std::optional<std::u16string>(utf8ToUtf16(roots.front()));

    // Level rules of files that are not open come from one index query.
    std::optional<std::int64_t> deepest;
    for (const auto& target : settings.targets) {
        std::optional<std::int64_t> n;
        if (target.spec.kind == Kind::level || target.spec.kind == Kind::maxLevel) n = target.spec.number;
        if (target.spec.kind == Kind::all) n = std::numeric_limits<std::int64_t>::max();
        if (n) deepest = std::max(deepest.value_or(*n), *n);
    }
    // Headings of files that are not open, from the index's compact outline:
    // a target is made straight from its row, with no strings in between.
    CompactOutline indexed;
    std::unordered_map<std::string_view, std::size_t> indexedFiles;
    if (deepest) {
        try {
            indexed = index_->compactOutline(std::min<std::int64_t>(*deepest, 1000));
            indexedFiles.reserve(indexed.files.size());
            for (std::size_t i = 0; i < indexed.files.size(); ++i)
                indexedFiles.emplace(indexed.files[i].path, i);
        } catch (const std::exception&) {
            indexedFiles.clear();
            indexed = {};
        }
    }

    std::vector<RefileTarget> out;
    if (deepest) out.reserve(indexed.headings.size() + indexed.files.size());
    // No target is offered twice. Within one visit of a file the targets
    // come in text order (the file's own first), so a repeat can only come
    // from a file covered again, by another rule or listed twice; only then,
    // or if the order ever breaks, are the targets' keys compared.
    std::unordered_map<std::u16string_view, std::vector<std::pair<std::size_t, std::size_t>>> visits;
    visits.reserve(orgFiles.size());
    // The lists of files the rules cover, kept while `visits` looks at them.
    std::deque<std::vector<std::u16string>> coveredLists;
    std::unordered_set<std::u16string> keys;
    bool checking = false;
    std::size_t visitBegin = 0;
    const auto keyOf = [](const RefileTarget& target) {
        return utf8ToUtf16(target.start ? std::to_string(*target.start) : std::string("-1")) + u'\0' +
               target.label;
    };
    const auto add = [&](RefileTarget target) {
        if (!checking && out.size() > visitBegin) {
            const RefileTarget& previous = out.back();
            if (!target.start || (previous.start && *previous.start >= *target.start)) {
                checking = true;
                for (std::size_t i = visitBegin; i < out.size(); ++i)
                    keys.insert(keyOf(out[i]));
            }
        }
        if (checking && !keys.insert(keyOf(target)).second) return;
        out.push_back(std::move(target));
    };

    std::vector<std::u16string_view> pieces;
    std::u16string name;
    for (const auto& target : settings.targets) {
        const std::vector<std::u16string>* covered = &orgFiles;
        if (!std::holds_alternative<RefileSettings::Workspace>(target.files)) {
            std::vector<std::u16string>& list = coveredLists.emplace_back();
            if (std::holds_alternative<RefileSettings::Current>(target.files)) {
                if (openPath) list.push_back(*openPath);
            } else if (std::holds_alternative<RefileSettings::AgendaFiles>(target.files)) {
                list = agendaFiles ? agendaFiles() : AgendaFiles::agendaFilePaths(*this, {}, false);
            } else {
                std::optional<std::u16string> base = firstRoot;
                if (openPath) base = utf8ToUtf16(fs::path(utf16ToUtf8(*openPath)).parent_path().string());
                for (const std::u16string& entry : std::get<RefileSettings::Paths>(target.files).paths) {
                    std::u16string path = OrgPaths::expandingTilde(entry, OrgPaths::home());
                    if (!path.starts_with(u'/') && base) path = *base + u"/" + path;
                    list.push_back(standardized(path));
                }
            }
            covered = &list;
        }

        const auto test = level(target.spec);
        for (const std::u16string& path : *covered) {
            const auto rel = relative.find(path);
            const std::u16string fileLabel = rel != relative.end() ? *rel->second : lastComponent(path);
            std::vector<RefileHeading> found;
            const CompactOutline::File* rows = nullptr;
            std::string hash;
            std::optional<std::u16string> text;
            const auto index = indexedFiles.find(utf16ToUtf8(path));
            if (openPath && document && path == *openPath) {
                text = document->text();
                hash = FileRecord::contentHash(document->source().originalBytes);
                found = headings(*text, target.spec);
            } else if (test && index != indexedFiles.end()) {
                rows = &indexed.files[index->second];
                hash = rows->contentHash;
            } else {
                const auto bytes = readFile(path);
                if (!bytes) continue;
                const DocumentState loaded(Bytes(bytes->begin(), bytes->end()), OrgSettings::defaults());
                text = loaded.text();
                hash = FileRecord::contentHash(loaded.source().originalBytes);
                found = headings(*text, target.spec);
            }

            std::optional<std::u16string> label;
            switch (style) {
            case Style::none:
            case Style::full:
                break;
            case Style::file:
            case Style::bufferName:
                label = fileLabel;
                break;
            case Style::fullFilePath:
                label = path;
                break;
            case Style::title:
                label = (text ? fileTitle(*text) : std::nullopt);
                if (!label) label = diskTitle(path);
                if (!label) label = fileLabel;
                break;
            }
            const bool others = !openPath || path != *openPath;
            const std::u16string suffix =
                others && (style == Style::none || style == Style::full || style == Style::bufferName)
                    ? u" (" + lastComponent(path) + u")"
                    : u"";

            auto& ranges = visits[path];
            keys.clear();
            checking = !ranges.empty();
            for (const auto& [from, to] : ranges)
                for (std::size_t i = from; i < to; ++i)
                    keys.insert(keyOf(out[i]));
            visitBegin = out.size();

            if (label && style != Style::none && style != Style::full)
                add(RefileTarget{*label + suffix, path, std::nullopt, u"", 0, hash});
            // One heading, its outline path in `pieces`.
            const auto addHeading = [&](std::int64_t start, std::int64_t level) {
                const std::u16string_view title = pieces.empty() ? std::u16string_view() : pieces.back();
                name.clear();
                if (style == Style::none) {
                    name = title;
                } else {
                    bool first = !label;
                    if (label) name = *label;
                    for (const std::u16string_view t : pieces) {
                        if (!first) name += u'/';
                        first = false;
                        appendEscapingSlashes(name, t);
                    }
                }
                name += suffix;
                add(RefileTarget{name, path, start, std::u16string(title), level, hash});
            };
            if (rows) {
                for (std::size_t i = rows->first; i < rows->first + rows->count; ++i) {
                    const CompactOutline::Heading& h = indexed.headings[i];
                    if (!(*test)(h.level)) continue;
                    splitOutlinePath(indexed.outlinePath(h), pieces);
                    addHeading(h.start, h.level);
                }
            }
            for (const RefileHeading& h : found) {
                pieces.assign(h.outlinePath.begin(), h.outlinePath.end());
                addHeading(h.start, h.level);
            }
            ranges.emplace_back(visitBegin, out.size());
        }
    }
    return out;
}

} // namespace quivane
