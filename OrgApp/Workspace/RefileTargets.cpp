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

using Kind = RefileSettings::Spec::Kind;
using Style = RefileSettings::OutlinePath;
using LevelTest = std::optional<std::function<bool(std::int64_t)>>;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The deepest level any rule selects; level rules of files that are not
// open come from one index query down to it.
std::optional<std::int64_t> deepestLevel(const RefileSettings& settings) {
    std::optional<std::int64_t> deepest;
    for (const auto& target : settings.targets) {
        std::optional<std::int64_t> n;
        if (target.spec.kind == Kind::level || target.spec.kind == Kind::maxLevel) n = target.spec.number;
        if (target.spec.kind == Kind::all) n = std::numeric_limits<std::int64_t>::max();
        if (n) deepest = std::max(deepest.value_or(*n), *n);
    }
    return deepest;
}

// The files a rule that does not cover the whole workspace names: relative
// paths are below the open file's folder, else below the first root.
std::vector<std::u16string> coveredFiles(const RefileSettings::Target& target, const WorkspaceModel& model,
                                         const std::optional<std::u16string>& openPath,
                                         const std::optional<std::u16string>& firstRoot,
                                         const std::function<std::vector<std::u16string>()>& agendaFiles) {
    std::vector<std::u16string> covered;
    if (std::holds_alternative<RefileSettings::Current>(target.files)) {
        if (openPath) covered.push_back(*openPath);
    } else if (std::holds_alternative<RefileSettings::AgendaFiles>(target.files)) {
        covered = agendaFiles ? agendaFiles() : AgendaFiles::agendaFilePaths(model, {}, false);
    } else {
        std::optional<std::u16string> base = firstRoot;
        if (openPath) base = utf8ToUtf16(fs::path(utf16ToUtf8(*openPath)).parent_path().string());
        for (const std::u16string& entry : std::get<RefileSettings::Paths>(target.files).paths) {
            std::u16string p = OrgPaths::expandingTilde(entry, OrgPaths::home());
            if (!p.starts_with(u'/') && base) p = *base + u"/" + p;
            covered.push_back(OrgPaths::lexicallyStandard(p));
        }
    }
    return covered;
}

// The targets of all rules, gathered one visit of one file at a time. A
// visit writes its texts into `texts_` (the path first), then copies them
// into one buffer that its targets share.
class RefileCollector {
  public:
    RefileCollector(const WorkspaceModel& model, const std::optional<std::u16string>& openPath,
                    const std::optional<DocumentState>& document, Style style)
        : model_(model), openPath_(openPath), document_(document), style_(style) {}
    RefileCollector(const RefileCollector&) = delete;
    RefileCollector& operator=(const RefileCollector&) = delete;

    // Headings of files that are not open, from the index's compact outline:
    // a target is made straight from its row, with no strings in between.
    void readIndex(std::optional<std::int64_t> deepest) {
        if (!deepest) return;
        try {
            indexed_ = model_.index().compactOutline(std::min<std::int64_t>(*deepest, 1000));
            indexedFiles_.reserve(indexed_.files.size());
            for (std::size_t i = 0; i < indexed_.files.size(); ++i)
                indexedFiles_.emplace(indexed_.files[i].path, i);
        } catch (const std::exception&) {
            indexedFiles_.clear();
            indexed_ = {};
        }
        out_.reserve(indexed_.headings.size() + indexed_.files.size());
    }

    // The Org files of the workspace, as the model lists them. Their paths
    // stay UTF-8 until a rule visits them.
    void listOrgFiles(const RefileSettings& settings) {
        orgFiles_.reserve(model_.files().size());
        for (const FileEntry& f : model_.files()) {
            if (f.kind != FileKind::org) continue;
            OrgFile& file = orgFiles_.emplace_back();
            file.path = f.path;
            file.relative = f.path;
            if (f.path.size() > f.root.size() && f.path.starts_with(f.root) && f.path[f.root.size()] == '/')
                file.relative.remove_prefix(f.root.size() + 1);
            if (const auto it = indexedFiles_.find(f.path); it != indexedFiles_.end())
                file.indexed = &indexed_.files[it->second];
        }
        // Rules naming files by path find the workspace's own files here.
        if (std::all_of(settings.targets.begin(), settings.targets.end(), [](const auto& t) {
                return std::holds_alternative<RefileSettings::Workspace>(t.files);
            }))
            return;
        orgByPath_.reserve(orgFiles_.size());
        for (std::size_t i = 0; i < orgFiles_.size(); ++i)
            orgByPath_.emplace(utf8ToUtf16(orgFiles_[i].path), i);
    }

    void visitWorkspace(const RefileSettings::Spec& spec, const LevelTest& test) {
        for (OrgFile& file : orgFiles_) {
            path_.clear();
            appendUtf8(path_, file.path);
            visit(spec, test, &file);
        }
    }

    void visitPath(std::u16string path, const RefileSettings::Spec& spec, const LevelTest& test) {
        path_ = std::move(path);
        const auto known = orgByPath_.find(path_);
        visit(spec, test, known == orgByPath_.end() ? nullptr : &orgFiles_[known->second]);
    }

    std::vector<RefileTarget> take() { return std::move(out_); }

  private:
    struct OrgFile {
        std::string_view path;
        std::string_view relative; // below its root, else the whole path
        const CompactOutline::File* indexed = nullptr;
        // The ranges of `out_` that earlier visits of the file added.
        Ranges visits;
    };

    // Where one visit reads its headings: the index's rows of the file, or
    // the headings of its text (the open document's, else the disk's).
    struct Source {
        std::vector<WorkspaceModel::RefileHeading> found;
        const CompactOutline::File* rows = nullptr;
        SharedHash hash;
        std::optional<std::u16string> text;
    };

    // A target's texts, as ranges of `texts_`.
    struct Pending {
        std::optional<std::int64_t> start;
        std::int64_t level = 0;
        std::size_t label = 0, labelSize = 0, title = 0, titleSize = 0;
    };

    using Label = std::optional<std::pair<std::size_t, std::size_t>>;

    // Adds the targets a rule selects in the file at `path_`; `file` is the
    // workspace's entry for it, if it has one.
    void visit(const RefileSettings::Spec& spec, const LevelTest& test, OrgFile* file) {
        auto source = read(spec, test, file);
        if (!source) return;
        texts_.assign(path_);
        pending_.clear();
        const Label label = writeFileLabel(file, source->text);
        const bool others = !openPath_ || path_ != *openPath_;
        const bool suffixed =
            others && (style_ == Style::none || style_ == Style::full || style_ == Style::bufferName);
        if (label && style_ != Style::none && style_ != Style::full) {
            Pending p;
            p.label = texts_.size();
            texts_.append(texts_, label->first, label->second);
            appendSuffix(suffixed);
            p.labelSize = texts_.size() - p.label;
            pending_.push_back(p);
        }
        if (const CompactOutline::File* rows = source->rows) {
            for (std::size_t i = rows->first; i < rows->first + rows->count; ++i) {
                const CompactOutline::Heading& h = indexed_.headings[i];
                if (!(*test)(h.level)) continue;
                splitOutlinePath(indexed_.outlinePath(h), pieces_);
                addHeading(h.start, h.level, label, suffixed);
            }
        }
        for (const WorkspaceModel::RefileHeading& h : source->found) {
            pieces_.assign(h.outlinePath.begin(), h.outlinePath.end());
            addHeading(h.start, h.level, label, suffixed);
        }
        share(file ? file->visits : otherVisits_[path_], source->hash);
    }

    // The open document, the index's rows for a level rule, else the file
    // on disk; nothing when the file can't be read.
    std::optional<Source> read(const RefileSettings::Spec& spec, const LevelTest& test, const OrgFile* file) {
        Source source;
        const bool isOpen = openPath_ && document_ && path_ == *openPath_;
        const CompactOutline::File* indexedFile = nullptr;
        if (!isOpen && test) {
            if (file) {
                indexedFile = file->indexed;
            } else if (!indexedFiles_.empty()) {
                utf8Path_ = utf16ToUtf8(path_);
                if (const auto index = indexedFiles_.find(utf8Path_); index != indexedFiles_.end())
                    indexedFile = &indexed_.files[index->second];
            }
        }
        if (isOpen) {
            source.text = document_->text();
            source.hash = FileRecord::contentHash(document_->mergeBase());
            source.found = WorkspaceModel::headings(*source.text, spec);
        } else if (indexedFile) {
            source.rows = indexedFile;
            source.hash = indexedFile->contentHash;
        } else {
            const auto bytes = readFile(path_);
            if (!bytes) return std::nullopt;
            const DocumentState loaded(Bytes(bytes->begin(), bytes->end()), OrgSettings::defaults());
            source.text = loaded.text();
            source.hash = FileRecord::contentHash(loaded.mergeBase());
            source.found = WorkspaceModel::headings(*source.text, spec);
        }
        return source;
    }

    // The file's label, if the style gives one, written after the path.
    Label writeFileLabel(const OrgFile* file, const std::optional<std::u16string>& text) {
        Label label;
        const auto labelFrom = [&](auto&& write) {
            const std::size_t at = texts_.size();
            write();
            label.emplace(at, texts_.size() - at);
        };
        const auto fileLabel = [&] {
            labelFrom([&] {
                if (file)
                    appendUtf8(texts_, file->relative);
                else
                    texts_ += lastComponent(path_);
            });
        };
        switch (style_) {
        case Style::none:
        case Style::full:
            break;
        case Style::file:
        case Style::bufferName:
            fileLabel();
            break;
        case Style::fullFilePath:
            label.emplace(0, path_.size());
            break;
        case Style::title: {
            std::optional<std::u16string> title = text ? WorkspaceModel::fileTitle(*text) : std::nullopt;
            if (!title) title = WorkspaceModel::diskTitle(path_);
            if (title)
                labelFrom([&] { texts_ += *title; });
            else
                fileLabel();
            break;
        }
        }
        return label;
    }

    // Targets of other files than the open one name their file after the
    // label, in the styles that would not show it.
    void appendSuffix(bool suffixed) {
        if (!suffixed) return;
        texts_ += u" (";
        const std::size_t slash = path_.rfind(u'/');
        texts_.append(path_, slash == std::u16string::npos ? 0 : slash + 1);
        texts_ += u')';
    }

    // One heading, its outline path in `pieces_`.
    void addHeading(std::int64_t start, std::int64_t level, const Label& label, bool suffixed) {
        const std::u16string_view title = pieces_.empty() ? std::u16string_view() : pieces_.back();
        Pending p;
        p.start = start;
        p.level = level;
        p.title = texts_.size();
        texts_ += title;
        p.titleSize = title.size();
        p.label = texts_.size();
        if (style_ == Style::none) {
            texts_ += title;
        } else {
            bool first = !label;
            if (label) texts_.append(texts_, label->first, label->second);
            for (const std::u16string_view t : pieces_) {
                if (!first) texts_ += u'/';
                first = false;
                appendEscapingSlashes(texts_, t);
            }
        }
        appendSuffix(suffixed);
        p.labelSize = texts_.size() - p.label;
        pending_.push_back(p);
    }

    // The visit's texts copied into one shared buffer and its targets added,
    // `ranges` being the earlier visits of the same file.
    void share(Ranges& ranges, const SharedHash& hash) {
        const auto buffer = SharedText::room(texts_.size());
        std::copy(texts_.begin(), texts_.end(), buffer.get());
        const SharedText sharedPath = SharedText::slice(buffer, 0, path_.size());
        keys_.clear();
        checking_ = !ranges.empty();
        for (const auto& [from, to] : ranges)
            for (std::size_t i = from; i < to; ++i)
                keys_.insert(keyOf(out_[i]));
        visitBegin_ = out_.size();
        for (const Pending& p : pending_)
            add(RefileTarget{SharedText::slice(buffer, p.label, p.labelSize), sharedPath, p.start,
                             p.titleSize ? SharedText::slice(buffer, p.title, p.titleSize) : SharedText(),
                             p.level, hash});
        ranges.emplace_back(visitBegin_, out_.size());
    }

    static std::u16string keyOf(const RefileTarget& target) {
        return utf8ToUtf16(target.start ? std::to_string(*target.start) : std::string("-1")) + u'\0' +
               target.label;
    }

    // No target is offered twice. Within one visit of a file the targets
    // come in text order (the file's own first), so a repeat can only come
    // from a file covered again, by another rule or listed twice; only then,
    // or if the order ever breaks, are the targets' keys compared.
    void add(RefileTarget target) {
        if (!checking_ && out_.size() > visitBegin_) {
            const RefileTarget& previous = out_.back();
            if (!target.start || (previous.start && *previous.start >= *target.start)) {
                checking_ = true;
                for (std::size_t i = visitBegin_; i < out_.size(); ++i)
                    keys_.insert(keyOf(out_[i]));
            }
        }
        if (checking_ && !keys_.insert(keyOf(target)).second) return;
        out_.push_back(std::move(target));
    }

    const WorkspaceModel& model_;
    const std::optional<std::u16string>& openPath_;
    const std::optional<DocumentState>& document_;
    const Style style_;

    CompactOutline indexed_;
    std::unordered_map<std::string_view, std::size_t> indexedFiles_;
    std::vector<OrgFile> orgFiles_;
    std::unordered_map<std::u16string, std::size_t> orgByPath_;
    std::unordered_map<std::u16string, Ranges> otherVisits_;

    std::vector<RefileTarget> out_;
    std::unordered_set<std::u16string> keys_;
    bool checking_ = false;
    std::size_t visitBegin_ = 0;

    std::vector<Pending> pending_;
    std::u16string texts_;
    std::vector<std::u16string_view> pieces_;
    std::u16string path_;
    std::string utf8Path_;
};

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
        if (outline[i].parent != OutlineEntry::none)
            paths[i] = paths[static_cast<std::size_t>(outline[i].parent)];
        paths[i].push_back(outline[i].title.text());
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
    const std::vector<std::string> roots = rootPaths();
    const std::optional<std::u16string> firstRoot =
        roots.empty() ? std::nullopt : std::optional<std::u16string>(utf8ToUtf16(roots.front()));
    RefileCollector collector(*this, openPath, document, settings.outlinePath);
    collector.readIndex(deepestLevel(settings));
    collector.listOrgFiles(settings);
    for (const auto& target : settings.targets) {
        const auto test = level(target.spec);
        if (std::holds_alternative<RefileSettings::Workspace>(target.files)) {
            collector.visitWorkspace(target.spec, test);
            continue;
        }
        for (std::u16string& path : coveredFiles(target, *this, openPath, firstRoot, agendaFiles))
            collector.visitPath(std::move(path), target.spec, test);
    }
    return collector.take();
}

} // namespace quivane
