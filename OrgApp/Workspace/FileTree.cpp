#include "OrgApp/Workspace/FileTree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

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

namespace {

// A collator is not safe to share between threads; each thread keeps one.
icu::Collator* browserCollator() {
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
    return collator.get();
}

// Bytes whose plain order is the browser order of the name.
std::string makeSortKey(std::string_view name) {
    icu::Collator* collator = browserCollator();
    if (!collator) return std::string(name);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::string key(64, '\0');
    int32_t length =
        collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return key;
}

// The sort keys made so far on this thread, by name: a rebuild of the tree
// after a change meets the same names again, and a key is made once per
// name. The collator is fixed per thread, so the keys stay valid.
class SortKeys {
  public:
    // Called before a build takes references: a workspace of more names
    // than this makes them afresh rather than holding memory without end.
    void trim() {
        if (keys_.size() > limit) keys_.clear();
    }
    const std::string& of(const std::string& name) {
        auto found = keys_.find(name);
        if (found == keys_.end()) found = keys_.emplace(name, makeSortKey(name)).first;
        return found->second;
    }

  private:
    static constexpr std::size_t limit = 1 << 18;
    std::unordered_map<std::string, std::string> keys_;
};

SortKeys& sortKeys() {
    thread_local SortKeys keys;
    return keys;
}

} // namespace

const std::string& browserSortKey(const std::string& name) {
    return sortKeys().of(name);
}

void trimBrowserSortKeys() {
    sortKeys().trim();
}

int browserCompare(std::string_view a, std::string_view b) {
    icu::Collator* collator = browserCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

namespace TreePaths {

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void components(std::string_view relative, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) out.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view relativeOf(const FileEntry& f) {
    const std::string_view path = f.path, root = f.root;
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return path;
}

} // namespace TreePaths

namespace {

using TreePaths::components;
using TreePaths::relativeOf;

std::string lastComponent(std::string_view path) {
    return std::string(TreePaths::lastComponent(path));
}

struct Folder {
    std::map<std::string, Folder, std::less<>> folders;
    std::vector<const FileEntry*> files;
    std::vector<const std::string*> downloading;

    // The folder holding the last of `parts`.
    Folder& reach(const std::vector<std::string_view>& parts) {
        Folder* f = this;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            auto found = f->folders.find(parts[i]);
            if (found == f->folders.end()) found = f->folders.emplace(std::string(parts[i]), Folder{}).first;
            f = &found->second;
        }
        return *f;
    }
};

// Trees are as deep as folders on disk, which a path bounds; the recursion
// follows that depth only.
FileTreeNode node(const Folder& folder, std::string name, const std::string& path, SortKeys& keys) {
    FileTreeNode out;
    out.name = std::move(name);
    out.path = path;
    // Sorting compares the names' collation keys as bytes.
    std::vector<std::pair<const std::string*, const std::pair<const std::string, Folder>*>> subfolders;
    subfolders.reserve(folder.folders.size());
    for (const auto& entry : folder.folders)
        subfolders.emplace_back(&keys.of(entry.first), &entry);
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<FileTreeNode> children;
    children.reserve(folder.folders.size() + folder.files.size() + folder.downloading.size());
    for (const auto& [key, sub] : subfolders)
        children.push_back(node(sub->second, sub->first, path + "/" + sub->first, keys));
    // Leaves are ordered by their names' keys first, then made in place.
    struct Leaf {
        std::string name;
        const std::string* key;
        const FileEntry* file;   // or
        const std::string* path; // a path being downloaded
    };
    std::vector<Leaf> leaves;
    leaves.reserve(folder.files.size() + folder.downloading.size());
    for (const FileEntry* f : folder.files)
        leaves.push_back({lastComponent(f->path), nullptr, f, &f->path});
    for (const std::string* p : folder.downloading)
        leaves.push_back({lastComponent(*p), nullptr, nullptr, p});
    for (Leaf& leaf : leaves)
        leaf.key = &keys.of(leaf.name);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const Leaf& a, const Leaf& b) { return *a.key < *b.key; });
    for (Leaf& leaf : leaves) {
        FileTreeNode& made = children.emplace_back();
        made.name = std::move(leaf.name);
        made.path = *leaf.path;
        if (leaf.file)
            made.file = *leaf.file;
        else
            made.isDownloading = true;
    }
    out.children = std::move(children);
    return out;
}

} // namespace

FileTreeNode FileTreeNode::build(const std::string& root, const std::vector<FileEntry>& files,
                                 const std::vector<std::string>& downloading) {
    Folder top;
    const std::string prefix = root + "/";
    std::vector<std::string_view> parts;
    for (const std::string& p : downloading) {
        if (!p.starts_with(prefix)) continue;
        components(std::string_view(p).substr(prefix.size()), parts);
        if (parts.empty()) continue;
        top.reach(parts).downloading.push_back(&p);
    }
    for (const FileEntry& f : files) {
        if (f.root != root) continue;
        components(relativeOf(f), parts);
        top.reach(parts).files.push_back(&f);
    }
    SortKeys& keys = sortKeys();
    keys.trim();
    return node(top, lastComponent(root), root, keys);
}

namespace FuzzyMatch {

namespace {

// The grapheme clusters of a lower-cased text, each in composed form so that
// canonically equivalent characters compare equal.
std::vector<std::u16string> clusters(std::u16string_view text) {
    std::vector<std::u16string> out;
    const std::u16string lower = toLowerFull(text);
    forEachGrapheme(lower, [&](std::int64_t start, std::int64_t end) {
        out.push_back(toNFC(std::u16string_view(lower).substr(static_cast<std::size_t>(start),
                                                              static_cast<std::size_t>(end - start))));
        return true;
    });
    return out;
}

bool isSeparator(std::u16string_view c) {
    return c == u"/" || c == u" " || c == u"-" || c == u"_" || c == u".";
}

bool isSeparatorByte(char c) {
    return c == '/' || c == ' ' || c == '-' || c == '_' || c == '.';
}

char lowerByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The query once for many candidates: its clusters without white space, and
// the same as bytes when every one is a single ASCII character.
struct Query {
    std::vector<std::u16string> wanted;
    std::optional<std::string> ascii;

    explicit Query(std::u16string_view query) {
        for (std::u16string& c : clusters(query)) {
            if (!isWhiteSpaceScalar(scalarAt(c, 0))) wanted.push_back(std::move(c));
        }
        std::string bytes;
        for (const std::u16string& c : wanted) {
            if (c.size() != 1 || c[0] >= 0x80) return;
            bytes += static_cast<char>(c[0]);
        }
        ascii = std::move(bytes);
    }
};

template <typename Same, typename Separator>
std::optional<std::int64_t> scan(std::size_t wanted, std::size_t length, Same same, Separator separatorAt) {
    std::size_t next = 0;
    std::int64_t total = 0;
    std::int64_t previous = -2;
    for (std::size_t j = 0; j < length && next < wanted; ++j) {
        if (!same(j, next)) continue;
        const auto position = static_cast<std::int64_t>(j);
        total += 1;
        if (position == previous + 1) total += 5;
        if (j == 0 || separatorAt(j - 1)) total += 8;
        ++next;
        previous = position;
    }
    if (next < wanted) return std::nullopt;
    return 100 * total - static_cast<std::int64_t>(length);
}

// ASCII text without a carriage return has one character per byte (a CR LF
// pair would be one character).
bool isPlainAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    }
    return true;
}

std::optional<std::int64_t> scoreUTF8(const Query& query, std::string_view candidate) {
    if (query.wanted.empty()) return 0;
    // Lower-cased, a character outside ASCII never equals one inside it.
    if (!query.ascii && isPlainAscii(candidate)) return std::nullopt;
    if (query.ascii && isPlainAscii(candidate)) {
        const std::string& wanted = *query.ascii;
        return scan(
            wanted.size(), candidate.size(),
            [&](std::size_t j, std::size_t n) { return lowerByte(candidate[j]) == wanted[n]; },
            [&](std::size_t j) { return isSeparatorByte(candidate[j]); });
    }
    const std::vector<std::u16string> text = clusters(utf8ToUtf16(candidate));
    return scan(
        query.wanted.size(), text.size(),
        [&](std::size_t j, std::size_t n) { return text[j] == query.wanted[n]; },
        [&](std::size_t j) { return isSeparator(text[j]); });
}

} // namespace

std::optional<std::int64_t> score(std::u16string_view query, std::u16string_view candidate) {
    return scoreUTF8(Query(query), utf16ToUtf8(candidate));
}

std::vector<FileEntry> rank(std::u16string_view query, const std::vector<FileEntry>& files,
                            std::int64_t limit, bool (*keep)(const FileEntry&)) {
    if (limit <= 0) return {};
    const Query prepared(query);
    struct Scored {
        std::int64_t score;
        std::string_view relative; // UTF-8: its byte order is code-point order
        std::size_t at;            // in `files`, the last tie-break
    };
    // A one-letter query matches nearly every file: the scored list holds
    // views into the paths, and only the best `limit` are put in order.
    std::vector<Scored> kept;
    kept.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& f = files[i];
        if (keep && !keep(f)) continue;
        const std::string_view relative = relativeOf(f);
        if (const auto s = scoreUTF8(prepared, relative)) kept.push_back({*s, relative, i});
    }
    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.relative != b.relative) return a.relative < b.relative;
        return a.at < b.at;
    };
    const std::size_t count = std::min(kept.size(), static_cast<std::size_t>(limit));
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end(), better);
    std::vector<FileEntry> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(files[kept[i].at]);
    return out;
}

} // namespace FuzzyMatch
} // namespace quivane
