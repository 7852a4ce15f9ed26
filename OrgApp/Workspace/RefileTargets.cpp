// The refile targets of the workspace: which files each rule covers, the
// headings it selects there and the label each place is offered under.

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "OrgApp/Workspace/AgendaFiles.h"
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
constexpr std::int64_t readCap = Bounds::refileRuleFile.bytes;

std::optional<std::string> readFile(const std::u16string& path) {
    return readRegularFile(utf16ToUtf8(path), readCap);
}

std::u16string lastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// UTF-8 text appended as UTF-16; paths are nearly always ASCII.
void appendUtf8(std::u16string& out, std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        out.append(text.begin(), text.end());
    else
        out += utf8ToUtf16(text);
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
    if (!document.isDirty() && contentHash == FileRecord::contentHash(document.mergeBase()))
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

    // The Org files of the workspace, as the model lists them. Their paths
    // stay UTF-8 until a rule visits them.
    struct OrgFile {
        std::string_view path;
        std::string_view relative; // below its root, else the whole path
        const CompactOutline::File* indexed = nullptr;
        // The ranges of `out` that earlier visits of the file added.
        std::vector<std::pair<std::size_t, std::size_t>> visits;
    };
    std::vector<OrgFile> orgFiles;
    orgFiles.reserve(files_.size());
    for (const FileEntry& f : files_) {
        if (f.kind != FileKind::org) continue;
        OrgFile& file = orgFiles.emplace_back();
        file.path = f.path;
        file.relative = f.path;
        if (f.path.size() > f.root.size() && f.path.starts_with(f.root) && f.path[f.root.size()] == '/')
            file.relative.remove_prefix(f.root.size() + 1);
        if (const auto it = indexedFiles.find(f.path); it != indexedFiles.end())
            file.indexed = &indexed.files[it->second];
    }
    // Rules naming files by path find the workspace's own files here.
    std::unordered_map<std::u16string, std::size_t> orgByPath;
    if (!std::all_of(settings.targets.begin(), settings.targets.end(), [](const auto& t) {
            return std::holds_alternative<RefileSettings::Workspace>(t.files);
        })) {
        orgByPath.reserve(orgFiles.size());
        for (std::size_t i = 0; i < orgFiles.size(); ++i)
            orgByPath.emplace(utf8ToUtf16(orgFiles[i].path), i);
    }
    std::unordered_map<std::u16string, std::vector<std::pair<std::size_t, std::size_t>>> otherVisits;

    std::vector<RefileTarget> out;
    if (deepest) out.reserve(indexed.headings.size() + indexed.files.size());
    // No target is offered twice. Within one visit of a file the targets
    // come in text order (the file's own first), so a repeat can only come
    // from a file covered again, by another rule or listed twice; only then,
    // or if the order ever breaks, are the targets' keys compared.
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

    // One visit's texts are written into `texts` (the path first), then
    // copied into one buffer that its targets share.
    struct Pending {
        std::optional<std::int64_t> start;
        std::int64_t level = 0;
        std::size_t label = 0, labelSize = 0, title = 0, titleSize = 0;
    };
    std::vector<Pending> pending;
    std::u16string texts;
    std::vector<std::u16string_view> pieces;
    std::u16string path;
    std::string utf8Path;

    // Adds the targets a rule selects in one file; `file` is the
    // workspace's entry for it, if it has one.
    const auto visit = [&](const RefileSettings::Spec& spec,
                           const std::optional<std::function<bool(std::int64_t)>>& test, OrgFile* file) {
        std::vector<RefileHeading> found;
        const CompactOutline::File* rows = nullptr;
        SharedHash hash;
        std::optional<std::u16string> text;
        const bool isOpen = openPath && document && path == *openPath;
        const CompactOutline::File* indexedFile = nullptr;
        if (!isOpen && test) {
            if (file) {
                indexedFile = file->indexed;
            } else if (!indexedFiles.empty()) {
                utf8Path = utf16ToUtf8(path);
                if (const auto index = indexedFiles.find(utf8Path); index != indexedFiles.end())
                    indexedFile = &indexed.files[index->second];
            }
        }
        if (isOpen) {
            text = document->text();
            hash = FileRecord::contentHash(document->mergeBase());
            found = headings(*text, spec);
        } else if (indexedFile) {
            rows = indexedFile;
            hash = rows->contentHash;
        } else {
            const auto bytes = readFile(path);
            if (!bytes) return;
            const DocumentState loaded(Bytes(bytes->begin(), bytes->end()), OrgSettings::defaults());
            text = loaded.text();
            hash = FileRecord::contentHash(loaded.mergeBase());
            found = headings(*text, spec);
        }

        texts.assign(path);
        pending.clear();
        // The file's label, if the style gives one, follows the path.
        std::optional<std::pair<std::size_t, std::size_t>> label;
        const auto labelFrom = [&](auto&& write) {
            const std::size_t at = texts.size();
            write();
            label.emplace(at, texts.size() - at);
        };
        const auto fileLabel = [&] {
            labelFrom([&] {
                if (file)
                    appendUtf8(texts, file->relative);
                else
                    texts += lastComponent(path);
            });
        };
        switch (style) {
        case Style::none:
        case Style::full:
            break;
        case Style::file:
        case Style::bufferName:
            fileLabel();
            break;
        case Style::fullFilePath:
            label.emplace(0, path.size());
            break;
        case Style::title: {
            std::optional<std::u16string> title = text ? fileTitle(*text) : std::nullopt;
            if (!title) title = diskTitle(path);
            if (title)
                labelFrom([&] { texts += *title; });
            else
                fileLabel();
            break;
        }
        }
        const bool others = !openPath || path != *openPath;
        const bool suffixed =
            others && (style == Style::none || style == Style::full || style == Style::bufferName);
        const auto appendSuffix = [&] {
            if (!suffixed) return;
            texts += u" (";
            const std::size_t slash = path.rfind(u'/');
            texts.append(path, slash == std::u16string::npos ? 0 : slash + 1);
            texts += u')';
        };

        if (label && style != Style::none && style != Style::full) {
            Pending p;
            p.label = texts.size();
            texts.append(texts, label->first, label->second);
            appendSuffix();
            p.labelSize = texts.size() - p.label;
            pending.push_back(p);
        }
        // One heading, its outline path in `pieces`.
        const auto addHeading = [&](std::int64_t start, std::int64_t level) {
            const std::u16string_view title = pieces.empty() ? std::u16string_view() : pieces.back();
            Pending p;
            p.start = start;
            p.level = level;
            p.title = texts.size();
            texts += title;
            p.titleSize = title.size();
            p.label = texts.size();
            if (style == Style::none) {
                texts += title;
            } else {
                bool first = !label;
                if (label) texts.append(texts, label->first, label->second);
                for (const std::u16string_view t : pieces) {
                    if (!first) texts += u'/';
                    first = false;
                    appendEscapingSlashes(texts, t);
                }
            }
            appendSuffix();
            p.labelSize = texts.size() - p.label;
            pending.push_back(p);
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

        const auto buffer = SharedText::room(texts.size());
        std::copy(texts.begin(), texts.end(), buffer.get());
        const SharedText sharedPath = SharedText::slice(buffer, 0, path.size());
        auto& ranges = file ? file->visits : otherVisits[path];
        keys.clear();
        checking = !ranges.empty();
        for (const auto& [from, to] : ranges)
            for (std::size_t i = from; i < to; ++i)
                keys.insert(keyOf(out[i]));
        visitBegin = out.size();
        for (const Pending& p : pending)
            add(RefileTarget{SharedText::slice(buffer, p.label, p.labelSize), sharedPath, p.start,
                             p.titleSize ? SharedText::slice(buffer, p.title, p.titleSize) : SharedText(),
                             p.level, hash});
        ranges.emplace_back(visitBegin, out.size());
    };

    for (const auto& target : settings.targets) {
        const auto test = level(target.spec);
        if (std::holds_alternative<RefileSettings::Workspace>(target.files)) {
            for (OrgFile& file : orgFiles) {
                path.clear();
                appendUtf8(path, file.path);
                visit(target.spec, test, &file);
            }
            continue;
        }
        std::vector<std::u16string> covered;
        if (std::holds_alternative<RefileSettings::Current>(target.files)) {
            if (openPath) covered.push_back(*openPath);
        } else if (std::holds_alternative<RefileSettings::AgendaFiles>(target.files)) {
            covered = agendaFiles ? agendaFiles() : AgendaFiles::agendaFilePaths(*this, {}, false);
        } else {
            std::optional<std::u16string> base = firstRoot;
            if (openPath) base = utf8ToUtf16(fs::path(utf16ToUtf8(*openPath)).parent_path().string());
            for (const std::u16string& entry : std::get<RefileSettings::Paths>(target.files).paths) {
                std::u16string p = OrgPaths::expandingTilde(entry, OrgPaths::home());
                if (!p.starts_with(u'/') && base) p = *base + u"/" + p;
                covered.push_back(OrgPaths::lexicallyStandard(p));
            }
        }
        for (std::u16string& p : covered) {
            path = std::move(p);
            const auto known = orgByPath.find(path);
            visit(target.spec, test, known == orgByPath.end() ? nullptr : &orgFiles[known->second]);
        }
    }
    return out;
}

} // namespace quivane
