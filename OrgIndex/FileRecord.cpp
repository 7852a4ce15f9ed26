#include "OrgIndex/FileRecord.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <openssl/evp.h>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Semantic/ModelParts.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Support/UtfAppend.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Syntax/TokenWalk.h"

namespace quivane {

namespace {

constexpr std::u16string_view setupMarker = u"#+setupfile:";

std::int64_t versionPart(std::string_view bytes) {
    return static_cast<std::int64_t>(fnv1a64(bytes) % 1'000'000u);
}

std::u16string_view trimBlanks(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t units = 0;
        const char32_t c = scalarAt(text, begin, &units);
        if (!isBlankScalar(c)) break;
        begin += units;
    }
    while (end > begin) {
        std::size_t back = end - 1;
        if (back > begin && text[back] >= 0xDC00 && text[back] <= 0xDFFF && text[back - 1] >= 0xD800 &&
            text[back - 1] <= 0xDBFF)
            --back;
        if (!isBlankScalar(scalarAt(text, back))) break;
        end = back;
    }
    return text.substr(begin, end - begin);
}

std::u16string slice(std::u16string_view text, std::int64_t start, std::int64_t end) {
    const auto size = static_cast<std::int64_t>(text.size());
    start = std::clamp<std::int64_t>(start, 0, size);
    end = std::clamp<std::int64_t>(end, start, size);
    return std::u16string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// The line ends a title line stops at: a line feed, a carriage return, the
// other Unicode line and paragraph separators, and the vertical tab and form
// feed, as the title has always been read.
bool endsLine(char16_t c) {
    return (c >= u'\n' && c <= u'\r') || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The values of the "#+title:" lines, joined by a space. One walk of the
// text: a preamble may be a single line of megabytes, and a backtracking
// match over such a line can run out of time and fail the whole record.
std::optional<std::u16string> fileTitle(std::u16string_view preamble) {
    static constexpr std::u16string_view marker = u"#+title:";
    std::optional<std::u16string> title;
    std::size_t start = 0;
    while (start < preamble.size()) {
        std::size_t end = start;
        while (end < preamble.size() && !endsLine(preamble[end]))
            ++end;
        std::size_t at = start;
        while (at < end && isSpaceOrTab(preamble[at]))
            ++at;
        bool named = end - at >= marker.size();
        for (std::size_t i = 0; named && i < marker.size(); ++i)
            named = asciiLower(preamble[at + i]) == marker[i];
        if (named) {
            at += marker.size();
            while (at < end && isSpaceOrTab(preamble[at]))
                ++at;
            std::size_t last = end;
            while (last > at && isSpaceOrTab(preamble[last - 1]))
                --last;
            if (title)
                *title += u' ';
            else
                title.emplace();
            title->append(preamble.substr(at, last - at));
        }
        start = end + 1;
    }
    return title;
}

// The text of stretches of a tree, read from its tokens. Stretches asked for
// in text order cost one walk of the tree in all; one before the last
// starts the walk again.
class TreeText {
  public:
    explicit TreeText(const GreenNode& root) : root_(root) { restart(); }

    std::u16string slice(std::int64_t start, std::int64_t end) {
        std::u16string out;
        start = std::clamp<std::int64_t>(start, 0, root_.length());
        end = std::clamp<std::int64_t>(end, start, root_.length());
        if (end == start) return out;
        out.reserve(static_cast<std::size_t>(end - start));
        if (stack_.empty() || start < stack_.back().offset) restart();
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.at == frame.end) {
                stack_.pop_back();
                continue;
            }
            const GreenNode::Child child = *frame.at;
            const std::int64_t from = frame.offset;
            const std::int64_t to = from + child.length;
            if (from >= end) break;
            if (to <= start) {
                ++frame.at;
                frame.offset = to;
                continue;
            }
            if (child.isNode()) {
                // The parent moves past the node now: its frame resumes after it.
                ++frame.at;
                frame.offset = to;
                stack_.push_back({child.node->children().begin(), child.node->children().end(), from});
                continue;
            }
            const std::int64_t first = std::max(start, from) - from;
            const std::int64_t last = std::min(end, to) - from;
            out.append(
                child.text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)));
            // A token that reaches past the stretch stays for the next one.
            if (to > end) break;
            ++frame.at;
            frame.offset = to;
        }
        return out;
    }

  private:
    struct Frame {
        GreenNode::Iterator at;
        GreenNode::Iterator end;
        std::int64_t offset; // where `at` begins
    };
    void restart() {
        stack_.clear();
        stack_.push_back({root_.children().begin(), root_.children().end(), 0});
    }
    const GreenNode& root_;
    std::vector<Frame> stack_;
};

// The rows of a model whose text `slice(start, end)` gives, `size` units long.
template <typename Slice>
FileRecord::Rows rowsFrom(const DocumentModel& model, std::int64_t size, Slice&& slice);

// The targets are the model's texts: a heading's compact ones or the file's
// strings.
template <typename Targets>
std::vector<LinkRow> linkRows(const Targets& targets) {
    std::vector<LinkRow> rows;
    rows.reserve(targets.size());
    for (const auto& target : targets)
        rows.push_back({FileRecord::linkType(std::u16string_view(target)), std::u16string(target)});
    return rows;
}

} // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string_view rawValue(FileKind kind) {
    switch (kind) {
    case FileKind::org:
        return "org";
    case FileKind::archive:
        return "archive";
    case FileKind::conflict:
        return "conflict";
    case FileKind::other:
        return "other";
    }
    return "org";
}

std::optional<FileKind> fileKindFromRawValue(std::string_view raw) {
    for (const auto kind : {FileKind::org, FileKind::archive, FileKind::conflict, FileKind::other})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view TimestampRow::rawValue(Kind kind) {
    switch (kind) {
    case Kind::scheduled:
        return "scheduled";
    case Kind::deadline:
        return "deadline";
    case Kind::closed:
        return "closed";
    case Kind::active:
        return "active";
    case Kind::inactive:
        return "inactive";
    }
    return "active";
}

std::optional<TimestampRow::Kind> TimestampRow::kindFromRawValue(std::string_view raw) {
    for (const auto kind : {Kind::scheduled, Kind::deadline, Kind::closed, Kind::active, Kind::inactive})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

IndexSettings IndexSettings::with(const OrgSettings& todoKeywords) {
    std::string text;
    bool first = true;
    for (const auto& sequence : todoKeywords.todoSequences) {
        if (!first) text += ';';
        first = false;
        std::string words;
        for (const auto& keyword : sequence.active)
            words += utf16ToUtf8(keyword.name) + " ";
        words += "|";
        for (const auto& keyword : sequence.done)
            words += " " + utf16ToUtf8(keyword.name);
        text += words;
    }
    IndexSettings settings;
    settings.version = versionPart(text) + 1;
    settings.org = todoKeywords;
    settings.semantic = SemanticSettings::defaults();
    return settings;
}

// Fingerprints.

std::string FileRecord::contentHash(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::string FileRecord::contentHash(const std::vector<std::uint8_t>& bytes) {
    return contentHash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct ContentHasher::Digest {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Digest() { EVP_MD_CTX_free(context); }
};

ContentHasher::ContentHasher() : digest_(std::make_unique<Digest>()) {
    EVP_DigestInit_ex(digest_->context, EVP_sha256(), nullptr);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::flush() {
    EVP_DigestUpdate(digest_->context, buffer_.data(), buffer_.size());
    size_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
}

void ContentHasher::addBytes(std::string_view bytes) {
    flush();
    EVP_DigestUpdate(digest_->context, bytes.data(), bytes.size());
    size_ += static_cast<std::int64_t>(bytes.size());
}

void ContentHasher::addText(std::u16string_view text) {
    constexpr std::size_t stretch = 1 << 15;
    if (pending_ != 0 && !text.empty()) {
        const char16_t pair[2] = {pending_, text.front()};
        const bool joined = text.front() >= 0xDC00 && text.front() <= 0xDFFF;
        appendUtf8(buffer_, std::u16string_view(pair, joined ? 2 : 1));
        pending_ = 0;
        if (joined) text.remove_prefix(1);
    }
    while (!text.empty()) {
        std::size_t take = std::min(text.size(), stretch);
        const char16_t last = text[take - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
            if (take == text.size()) {
                // Its pair may open the next call's text.
                pending_ = last;
                appendUtf8(buffer_, text.substr(0, take - 1));
                break;
            }
            ++take; // never split inside a pair
        }
        appendUtf8(buffer_, text.substr(0, take));
        text.remove_prefix(take);
        if (buffer_.size() >= stretch * 3) flush();
    }
}

std::string ContentHasher::finish() {
    if (pending_ != 0) {
        appendUtf8(buffer_, std::u16string_view(&pending_, 1));
        pending_ = 0;
    }
    flush();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_->context, digest.data(), &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::string FileRecord::contentHash(std::u16string_view text, bool hasBOM) {
    ContentHasher hasher;
    if (hasBOM) hasher.addBytes(std::string_view(reinterpret_cast<const char*>(SourceText::bom), 3));
    hasher.addText(text);
    return hasher.finish();
}

std::string FileRecord::unreadHash(std::int64_t size, double mtime) {
    std::array<char, 512> buffer{};
    // Fixed notation without a precision is the shortest text that reads back
    // as the same double, never the exponent form.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), mtime, std::chars_format::fixed);
    std::string time(buffer.data(), result.ptr);
    if (std::isfinite(mtime) && time.find('.') == std::string::npos) time += ".0";
    return "unread:" + std::to_string(size) + ":" + time;
}

std::int64_t FileRecord::settingsVersionFor(const IndexSettings& settings, std::u16string_view text,
                                            std::u16string_view setupKeywords) {
    if (!containsIgnoringASCIICase(text, setupMarker)) return settings.version;
    return settings.version + versionPart(utf16ToUtf8(setupKeywords)) * 1'000'000 + 1'000'000;
}

std::int64_t FileRecord::settingsVersionForBytes(const IndexSettings& settings,
                                                 const std::vector<std::uint8_t>& bytes,
                                                 std::string_view path) {
    // The marker is ASCII, so it occurs in the bytes exactly when it occurs
    // in their decoding; most files are decided without decoding them.
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto marker =
        std::search(raw.begin(), raw.end(), setupMarker.begin(), setupMarker.end(), [](char a, char16_t b) {
            return asciiLower(static_cast<char16_t>(static_cast<unsigned char>(a))) == b;
        });
    if (marker == raw.end()) return settings.version;
    const SourceText source(bytes);
    if (!containsIgnoringASCIICase(source.text, setupMarker)) return settings.version;
    const auto resolved =
        SetupFile::resolvingSetupFiles(settings.org, source.text, utf8ToUtf16(path), SetupFile::readFile);
    return settingsVersionFor(settings, source.text, resolved.setupKeywords);
}

// Records.

FileRecord::FileRecord(std::string path_, std::string root_, FileKind kind_,
                       const std::vector<std::uint8_t>& bytes, double mtime_, const IndexSettings& settings)
    : path(std::move(path_)), root(std::move(root_)), kind(kind_),
      size(static_cast<std::int64_t>(bytes.size())), mtime(mtime_), hash(FileRecord::contentHash(bytes)) {
    const SourceText source(bytes);
    const auto& text = source.text;
    const auto org =
        SetupFile::resolvingSetupFiles(settings.org, text, utf8ToUtf16(path), SetupFile::readFile);
    settingsVersion = FileRecord::settingsVersionFor(settings, text, org.setupKeywords);
    if (kind == FileKind::conflict) return;
    auto rows = FileRecord::rows(text, IndexSettings{settings.version, org, settings.semantic});
    headings = std::move(rows.headings);
    links = std::move(rows.links);
    fileID = std::move(rows.fileID);
    title = std::move(rows.title);
    preamble = std::move(rows.preamble);
}

FileRecord::TreeBytes FileRecord::treeBytes(const GreenNode& root, bool hasBOM) {
    TreeBytes out;
    ContentHasher hasher;
    if (hasBOM) hasher.addBytes(std::string_view(reinterpret_cast<const char*>(SourceText::bom), 3));
    MarkerScan setup(setupMarker);
    bool first = true;
    forEachTokenText(root, [&](std::u16string_view text) {
        if (text.empty()) return;
        if (first) {
            out.startsWithFEFF = text.front() == 0xFEFF;
            first = false;
        }
        hasher.addText(text);
        if (!out.namesSetupFile) out.namesSetupFile = setup.feed(text);
    });
    out.hash = hasher.finish();
    out.size = hasher.size();
    return out;
}

namespace {

// A record of a file read from a tree, without its rows yet. Without setup
// files a file's settings are the index's own.
FileRecord recordOfTreeBytes(std::string path, std::string root, FileKind kind,
                             const FileRecord::TreeBytes& bytes, double mtime,
                             const IndexSettings& settings) {
    FileRecord record;
    record.path = std::move(path);
    record.root = std::move(root);
    record.kind = kind;
    record.size = bytes.size;
    record.mtime = mtime;
    record.hash = bytes.hash;
    record.settingsVersion = settings.version;
    return record;
}

} // namespace

FileRecord FileRecord::ofTree(std::string path, std::string root, FileKind kind, const GreenNode& tree,
                              const DocumentModel& model, const TreeBytes& bytes, double mtime,
                              const IndexSettings& settings) {
    FileRecord record = recordOfTreeBytes(std::move(path), std::move(root), kind, bytes, mtime, settings);
    if (kind == FileKind::conflict) return record;
    auto rows = FileRecord::rows(tree, model);
    record.headings = std::move(rows.headings);
    record.links = std::move(rows.links);
    record.fileID = std::move(rows.fileID);
    record.title = std::move(rows.title);
    record.preamble = std::move(rows.preamble);
    return record;
}

FileRecord FileRecord::unread(std::string path, std::string root, std::int64_t size, double mtime,
                              const IndexSettings& settings) {
    FileRecord record;
    record.path = std::move(path);
    record.root = std::move(root);
    record.kind = FileKind::other;
    record.size = size;
    record.mtime = mtime;
    record.hash = unreadHash(size, mtime);
    record.settingsVersion = settings.version;
    return record;
}

FileRecord::Rows FileRecord::rows(std::u16string_view text, const IndexSettings& settings) {
    const OrgTree tree = OrgParser::parse(text, settings.org);
    return rows(text, DocumentModel(tree, settings.semantic));
}

FileRecord FileRecord::ofDocument(std::string path, std::string root, FileKind kind, std::u16string_view text,
                                  const DocumentModel& model, std::int64_t settingsVersion, double mtime,
                                  std::string hash) {
    FileRecord record;
    record.path = std::move(path);
    record.root = std::move(root);
    record.kind = kind;
    std::int64_t size = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    record.size = size;
    record.mtime = mtime;
    record.hash = std::move(hash);
    record.settingsVersion = settingsVersion;
    if (kind == FileKind::conflict) return record;
    auto rows = FileRecord::rows(text, model);
    record.headings = std::move(rows.headings);
    record.links = std::move(rows.links);
    record.fileID = std::move(rows.fileID);
    record.title = std::move(rows.title);
    record.preamble = std::move(rows.preamble);
    return record;
}

namespace {

// Makes the rows of a model's headings, one at a time, reading their bodies
// through `slice(start, end)`.
template <typename Slice> class HeadingRows {
  public:
    HeadingRows(const DocumentModel& model, Slice slice)
        : model_(model), slice_(std::move(slice)), firstChild_(model.headings.size()) {
        // The earliest heading whose parent each heading is: its body ends there.
        const auto count = this->count();
        for (std::int64_t i = 0; i < count; ++i) {
            const auto& parent = model.headings[static_cast<std::size_t>(i)].parent;
            if (parent && *parent >= 0 && *parent < count && !firstChild_[static_cast<std::size_t>(*parent)])
                firstChild_[static_cast<std::size_t>(*parent)] = i;
        }
    }

    std::int64_t count() const { return static_cast<std::int64_t>(model_.headings.size()); }
    Slice& slice() { return slice_; }

    HeadingRecord make(std::int64_t i) {
        const auto& model = model_;
        const auto& info = model.headings[static_cast<std::size_t>(i)];
        HeadingRecord record;
        record.ordinal = i;
        record.parent = info.parent;
        record.start = info.sectionRange().start;
        record.end = info.sectionRange().end;
        record.level = info.level;
        record.todo = info.todo;
        record.isDone = info.isDone;
        record.priority = info.priority();
        record.title = info.title;
        record.outlinePath = model.outlinePath(i);
        record.orgID = info.id();
        for (auto& tag : model.tags(i)) {
            const bool own = tag.source.kind == ValueSource::Kind::heading && tag.source.headingIndex == i;
            if (tag.value == u"ARCHIVE") record.archived = true;
            record.tags.push_back({std::move(tag.value), !own});
        }
        const auto child = firstChild_[static_cast<std::size_t>(i)];
        const std::int64_t bodyEnd = child
                                         ? model.headings[static_cast<std::size_t>(*child)].sectionRange().start
                                         : info.sectionRange().end;
        record.body = slice_(info.headingRange.end, bodyEnd);
        record.properties = FileRecord::properties(model, i);
        record.timestamps = FileRecord::timestamps(info);
        for (const auto& clock : info.clocks())
            record.clocks.push_back({FileRecord::format(clock.start),
                                     clock.end ? std::optional(FileRecord::format(*clock.end)) : std::nullopt,
                                     clock.minutes});
        record.links = linkRows(info.links());
        return record;
    }

  private:
    const DocumentModel& model_;
    Slice slice_;
    std::vector<std::optional<std::int64_t>> firstChild_;
};

// The rows of the file itself, with the preamble (the text before the first
// heading) given.
void fileRows(const DocumentModel& model, std::u16string preamble, FileRecord::Rows& rows) {
    rows.preamble = std::move(preamble);
    if (auto id = model.property(u"ID", std::nullopt)) {
        const auto trimmed = trimBlanks(id->value);
        if (!trimmed.empty()) rows.fileID = std::u16string(trimmed);
    }
    rows.title = fileTitle(rows.preamble);
    rows.links = linkRows(model.links);
}

std::int64_t preambleEnd(const DocumentModel& model, std::int64_t size) {
    return model.headings.empty() ? size : model.headings.front().sectionRange().start;
}

template <typename Slice>
FileRecord::Rows rowsFrom(const DocumentModel& model, std::int64_t size, Slice&& slice) {
    FileRecord::Rows rows;
    HeadingRows<std::decay_t<Slice>> headings(model, std::forward<Slice>(slice));
    // Text in text order: the preamble, then each heading's body.
    auto preamble = headings.slice()(0, preambleEnd(model, size));
    rows.headings.reserve(model.headings.size());
    for (std::int64_t i = 0; i < headings.count(); ++i)
        rows.headings.push_back(headings.make(i));
    fileRows(model, std::move(preamble), rows);
    return rows;
}

struct TreeSlice {
    TreeText* text;
    std::u16string operator()(std::int64_t start, std::int64_t end) const { return text->slice(start, end); }
};

// A tree's headings a batch at a time, from its model read a few top-level
// sections at a time, so that neither the whole model nor every body is
// ever held; the bodies are read in text order, by one walk of the tree
// over all the batches.
class TreeHeadingBatches final : public FileRecord::LaterHeadings {
  public:
    TreeHeadingBatches(OrgTree tree, ModelParts parts, std::optional<ModelParts::Part> first,
                       std::size_t batch)
        : tree_(std::move(tree)), parts_(std::move(parts)), text_(*tree_.green()),
          batch_(std::max<std::size_t>(batch, 1)) {
        take(std::move(first));
    }

    std::vector<HeadingRecord> next() override {
        std::vector<HeadingRecord> out;
        while (rows_ && next_ >= rows_->count())
            take(parts_.next());
        if (!rows_) return out;
        const std::int64_t end = std::min(rows_->count(), next_ + static_cast<std::int64_t>(batch_));
        out.reserve(static_cast<std::size_t>(end - next_));
        for (; next_ < end; ++next_) {
            HeadingRecord record = rows_->make(next_);
            record.ordinal += part_->first;
            if (record.parent) *record.parent += part_->first;
            out.push_back(std::move(record));
        }
        return out;
    }

  private:
    void take(std::optional<ModelParts::Part> part) {
        rows_.reset();
        part_ = std::move(part);
        next_ = 0;
        if (part_) rows_.emplace(part_->model, TreeSlice{&text_});
    }

    OrgTree tree_;
    ModelParts parts_;
    TreeText text_;
    std::optional<ModelParts::Part> part_;
    std::optional<HeadingRows<TreeSlice>> rows_;
    std::size_t batch_;
    std::int64_t next_ = 0;
};

} // namespace

FileRecord::Rows FileRecord::rows(std::u16string_view text, const DocumentModel& model) {
    return rowsFrom(model, static_cast<std::int64_t>(text.size()),
                    [text](std::int64_t start, std::int64_t end) { return slice(text, start, end); });
}

FileRecord::Rows FileRecord::rows(const GreenNode& tree, const DocumentModel& model) {
    TreeText text(tree);
    return rowsFrom(model, tree.length(),
                    [&text](std::int64_t start, std::int64_t end) { return text.slice(start, end); });
}

FileRecord FileRecord::ofTreeInBatches(std::string path, std::string root, FileKind kind, const OrgTree& tree,
                                       const TreeBytes& bytes, double mtime, const IndexSettings& settings,
                                       std::size_t batch) {
    FileRecord record = recordOfTreeBytes(std::move(path), std::move(root), kind, bytes, mtime, settings);
    if (kind == FileKind::conflict || !tree.green()) return record;
    ModelParts parts(tree, settings.semantic, batch);
    std::optional<ModelParts::Part> first = parts.next();
    // The text before the first heading, which the first part holds when any part does.
    const std::int64_t preamble = first && !first->model.headings.empty()
                                      ? first->model.headings.front().sectionRange().start
                                      : tree.green()->length();
    Rows rows;
    fileRows(parts.file(), TreeText(*tree.green()).slice(0, preamble), rows);
    record.links = std::move(rows.links);
    record.fileID = std::move(rows.fileID);
    record.title = std::move(rows.title);
    record.preamble = std::move(rows.preamble);
    if (first && !first->model.headings.empty())
        record.laterHeadings =
            std::make_shared<TreeHeadingBatches>(tree, std::move(parts), std::move(first), batch);
    return record;
}

std::optional<FileRecord> FileRecord::ofBytesInBatches(std::string path, std::string root, FileKind kind,
                                                       std::vector<std::uint8_t> bytes, double mtime,
                                                       const IndexSettings& settings, std::size_t batch,
                                                       const std::function<bool()>& leave) {
    const auto leaving = [&] { return leave && leave(); };
    TreeBytes read;
    read.size = static_cast<std::int64_t>(bytes.size());
    read.hash = contentHash(bytes);
    IndexSettings own = settings;
    std::int64_t version = settings.version;
    std::optional<OrgTree> tree;
    {
        const SourceText source(std::move(bytes));
        if (leaving()) return std::nullopt;
        const auto& text = source.text;
        own.org = SetupFile::resolvingSetupFiles(settings.org, text, utf8ToUtf16(path), SetupFile::readFile);
        version = settingsVersionFor(settings, text, own.org.setupKeywords);
        if (kind != FileKind::conflict) tree.emplace(OrgParser::parse(text, own.org));
    }
    if (leaving()) return std::nullopt;
    FileRecord record =
        tree ? ofTreeInBatches(std::move(path), std::move(root), kind, *tree, read, mtime, own, batch)
             : recordOfTreeBytes(std::move(path), std::move(root), kind, read, mtime, own);
    record.settingsVersion = version;
    return record;
}

std::vector<PropertyRow> FileRecord::properties(const DocumentModel& model, std::int64_t heading) {
    std::vector<PropertyRow> rows;
    if (heading < 0 || heading >= static_cast<std::int64_t>(model.headings.size())) return rows;
    // Every key is resolved in one walk of the layers, in the order the
    // model resolves one key (the file, the ancestors, the heading itself),
    // instead of one walk per key: a drawer of many thousand properties
    // would otherwise cost their square.
    std::unordered_map<std::u16string, bool> inherited;
    const auto inherits = [&](const std::u16string& key) {
        const auto [at, added] = inherited.try_emplace(key, false);
        if (added) at->second = model.inherits(key);
        return at->second;
    };
    std::unordered_map<std::u16string, std::pair<std::u16string, ValueSource>> values;
    const auto fold = [&](std::span<const Property> properties, ValueSource source, bool onlyInherited) {
        for (const auto& property : properties) {
            auto key = toUpperFull(property.key);
            if (onlyInherited && !inherits(key)) continue;
            const auto found = values.find(key);
            if (property.additive && found != values.end()) {
                found->second.first += u' ';
                found->second.first += property.value;
                found->second.second = source;
            } else {
                values.insert_or_assign(std::move(key), std::pair{property.value, source});
            }
        }
    };
    const auto ancestors = model.ancestors(heading);
    fold(model.fileProperties, ValueSource::file(), true);
    for (const auto ancestor : ancestors)
        fold(model.headings[static_cast<std::size_t>(ancestor)].properties(), ValueSource::heading(ancestor),
             true);
    fold(model.headings[static_cast<std::size_t>(heading)].properties(), ValueSource::heading(heading), false);

    // The rows in the order keys are met: the heading's own, then those it inherits.
    std::unordered_set<std::u16string> seen;
    const auto collect = [&](std::span<const Property> properties, bool onlyInherited) {
        for (const auto& property : properties) {
            auto key = toUpperFull(property.key);
            if (onlyInherited && !inherits(key)) continue;
            if (!seen.insert(key).second) continue;
            const auto found = values.find(key);
            if (found == values.end()) continue;
            const ValueSource& source = found->second.second;
            const bool own = source.kind == ValueSource::Kind::heading && source.headingIndex == heading;
            rows.push_back({std::move(key), found->second.first, !own});
        }
    };
    collect(model.headings[static_cast<std::size_t>(heading)].properties(), false);
    collect(model.fileProperties, true);
    for (const auto ancestor : ancestors)
        collect(model.headings[static_cast<std::size_t>(ancestor)].properties(), true);
    return rows;
}

std::vector<TimestampRow> FileRecord::timestamps(const HeadingInfo& heading) {
    std::vector<TimestampRow> rows;
    const auto row = [](TimestampRow::Kind kind, const Timestamp& stamp) {
        TimestampRow out;
        out.kind = kind;
        out.start = format(stamp.start);
        if (stamp.end) out.end = format(*stamp.end);
        if (stamp.repeater) {
            const auto& r = *stamp.repeater;
            std::u16string text = r.kind == Timestamp::RepeaterKind::cumulate  ? u"+"
                                  : r.kind == Timestamp::RepeaterKind::catchUp ? u"++"
                                                                               : u".+";
            text += format(r.interval);
            if (r.habitDeadline) text += u"/" + format(*r.habitDeadline);
            out.repeater = std::move(text);
        }
        if (stamp.warning)
            out.warning =
                (stamp.warning->firstOccurrenceOnly ? u"--" : u"-") + format(stamp.warning->interval);
        return out;
    };
    if (heading.scheduled()) rows.push_back(row(TimestampRow::Kind::scheduled, *heading.scheduled()));
    if (heading.deadline()) rows.push_back(row(TimestampRow::Kind::deadline, *heading.deadline()));
    if (heading.closed()) rows.push_back(row(TimestampRow::Kind::closed, *heading.closed()));
    for (const auto& stamp : heading.timestamps())
        rows.push_back(row(stamp.active ? TimestampRow::Kind::active : TimestampRow::Kind::inactive, stamp));
    return rows;
}

std::u16string FileRecord::format(const Timestamp::Point& point) {
    std::u16string out =
        decimalText(point.year, 4) + u"-" + decimalText(point.month, 2) + u"-" + decimalText(point.day, 2);
    if (point.hour && point.minute)
        out += u"T" + decimalText(*point.hour, 2) + u":" + decimalText(*point.minute, 2);
    return out;
}

std::u16string FileRecord::format(const Timestamp::Interval& interval) {
    return decimalText(interval.value) + Timestamp::rawValue(interval.unit);
}

std::u16string FileRecord::linkType(std::u16string_view target) {
    const auto colon = target.find(u':');
    if (colon == std::u16string_view::npos || colon == 0) return u"fuzzy";
    const auto scheme = target.substr(0, colon);
    bool letters = true;
    forEachGrapheme(scheme, [&](std::int64_t start, std::int64_t) {
        const char32_t c = scalarAt(scheme, static_cast<std::size_t>(start));
        if (c != U'-' && !isAlphabeticScalar(c)) letters = false;
        return letters;
    });
    return letters ? toLowerFull(scheme) : u"fuzzy";
}

} // namespace quivane
