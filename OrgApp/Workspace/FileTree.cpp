#include "OrgApp/Workspace/FileTree.h"

#include <algorithm>
#include <map>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

std::string FileEntry::name() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    return std::string(slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1));
}

std::string FileEntry::relativePath() const {
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
        return path.substr(root.size() + 1);
    }
    return path;
}

int browserCompare(std::string_view a, std::string_view b) {
    // A collator is not safe to share between threads; each thread keeps one.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C and POSIX locales stand for no choice of the user; their
        // collation orders capitals first, which no file browser does.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()).starts_with("en_US_POSIX") ||
            std::string_view(locale.getLanguage()).empty()) {
            locale = icu::Locale::getRoot();
        }
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (c) {
            c->setStrength(icu::Collator::SECONDARY);
            status = U_ZERO_ERROR;
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        return c;
    }();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

namespace {

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> components(std::string_view relative) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) out.emplace_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

struct Folder {
    std::map<std::string, Folder> folders;
    std::vector<FileEntry> files;
    std::vector<std::string> downloading;

    Folder& reach(const std::vector<std::string>& parts) {
        Folder* f = this;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            f = &f->folders[parts[i]];
        return *f;
    }
};

// Trees are as deep as folders on disk, which a path bounds; the recursion
// follows that depth only.
FileTreeNode node(const Folder& folder, std::string name, const std::string& path) {
    FileTreeNode out;
    out.name = std::move(name);
    out.path = path;
    std::vector<const std::pair<const std::string, Folder>*> subfolders;
    for (const auto& entry : folder.folders)
        subfolders.push_back(&entry);
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const auto* a, const auto* b) { return browserCompare(a->first, b->first) < 0; });
    std::vector<FileTreeNode> children;
    for (const auto* sub : subfolders)
        children.push_back(node(sub->second, sub->first, path + "/" + sub->first));
    std::vector<FileTreeNode> leaves;
    for (const FileEntry& f : folder.files) {
        FileTreeNode leaf;
        leaf.name = lastComponent(f.path);
        leaf.path = f.path;
        leaf.file = f;
        leaves.push_back(std::move(leaf));
    }
    for (const std::string& p : folder.downloading) {
        FileTreeNode leaf;
        leaf.name = lastComponent(p);
        leaf.path = p;
        leaf.isDownloading = true;
        leaves.push_back(std::move(leaf));
    }
    std::stable_sort(leaves.begin(), leaves.end(), [](const FileTreeNode& a, const FileTreeNode& b) {
        return browserCompare(a.name, b.name) < 0;
    });
    for (FileTreeNode& leaf : leaves)
        children.push_back(std::move(leaf));
    out.children = std::move(children);
    return out;
}

} // namespace

FileTreeNode FileTreeNode::build(const std::string& root, const std::vector<FileEntry>& files,
                                 const std::vector<std::string>& downloading) {
    Folder top;
    const std::string prefix = root + "/";
    for (const std::string& p : downloading) {
        if (!p.starts_with(prefix)) continue;
        const std::vector<std::string> parts = components(std::string_view(p).substr(prefix.size()));
        if (parts.empty()) continue;
        top.reach(parts).downloading.push_back(p);
    }
    for (const FileEntry& f : files) {
        if (f.root != root) continue;
        const std::vector<std::string> parts = components(f.relativePath());
        top.reach(parts).files.push_back(f);
    }
    return node(top, lastComponent(root), root);
}

namespace FuzzyMatch {

namespace {

// The grapheme clusters of a lower-cased text, each in composed form so that
// canonically equivalent characters compare equal.
std::vector<std::u16string> clusters(std::u16string_view text) {
    std::vector<std::u16string> out;
    const std::u16string lower = toLowerFull(text);
    bool ascii = true;
    for (char16_t c : lower)
        ascii = ascii && c < 0x80;
    if (ascii) {
        out.reserve(lower.size());
        for (std::size_t i = 0; i < lower.size(); ++i) {
            if (lower[i] == u'\r' && i + 1 < lower.size() && lower[i + 1] == u'\n') {
                out.emplace_back(u"\r\n");
                ++i;
            } else {
                out.emplace_back(1, lower[i]);
            }
        }
        return out;
    }
    forEachGrapheme(lower, [&](std::int64_t start, std::int64_t end) {
        out.push_back(toNFC(std::u16string_view(lower).substr(static_cast<std::size_t>(start),
                                                              static_cast<std::size_t>(end - start))));
        return true;
    });
    return out;
}

bool isSeparator(const std::u16string& c) {
    return c == u"/" || c == u" " || c == u"-" || c == u"_" || c == u".";
}

} // namespace

std::optional<std::int64_t> score(std::u16string_view query, std::u16string_view candidate) {
    std::vector<std::u16string> wanted;
    for (std::u16string& c : clusters(query)) {
        if (!isWhiteSpaceScalar(scalarAt(c, 0))) wanted.push_back(std::move(c));
    }
    if (wanted.empty()) return 0;
    const std::vector<std::u16string> text = clusters(candidate);
    std::size_t next = 0;
    std::int64_t total = 0;
    std::int64_t previous = -2;
    for (std::size_t j = 0; j < text.size() && next < wanted.size(); ++j) {
        if (text[j] != wanted[next]) continue;
        const auto position = static_cast<std::int64_t>(j);
        total += 1;
        if (position == previous + 1) total += 5;
        if (j == 0 || isSeparator(text[j - 1])) total += 8;
        ++next;
        previous = position;
    }
    if (next < wanted.size()) return std::nullopt;
    return 100 * total - static_cast<std::int64_t>(text.size());
}

std::vector<FileEntry> rank(std::u16string_view query, const std::vector<FileEntry>& files,
                            std::int64_t limit) {
    struct Scored {
        std::int64_t score;
        std::u32string relative;
        const FileEntry* file;
    };
    std::vector<Scored> kept;
    for (const FileEntry& f : files) {
        const std::u16string relative = utf8ToUtf16(f.relativePath());
        if (const auto s = score(query, relative)) kept.push_back({*s, toScalars(relative), &f});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.relative < b.relative;
    });
    std::vector<FileEntry> out;
    for (const Scored& s : kept) {
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        out.push_back(*s.file);
    }
    return out;
}

} // namespace FuzzyMatch
} // namespace quivane
