#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/HeadingInfo.h"
#include "OrgCore/Semantic/SemanticSettings.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// Paths of the index are the UTF-8 bytes of absolute paths, compared byte for
// byte: a file system of bytes may hold two names that differ only in their
// Unicode normalisation, and both are indexed.

// The kind of a workspace file, decided by its name (WorkspaceScanner).
enum class FileKind { org, archive, conflict, other };

// "org", "archive", "conflict", "other".
std::string_view rawValue(FileKind kind);
std::optional<FileKind> fileKindFromRawValue(std::string_view raw);

// What the index is built with: a version that changes with the TODO keyword
// sequences, the parser's default settings and the inheritance settings.
struct IndexSettings {
    std::int64_t version = 1;
    OrgSettings org;
    SemanticSettings semantic;

    // The index settings for the user's Org settings: the version hashed from
    // the TODO sequences, the semantic settings at their defaults.
    static IndexSettings with(const OrgSettings& todoKeywords);

    bool operator==(const IndexSettings&) const = default;
};

struct TagRow {
    std::u16string name;
    bool inherited = false; // not the heading's own tag

    bool operator==(const TagRow&) const = default;
};

struct PropertyRow {
    std::u16string key; // upper case
    std::u16string value;
    bool inherited = false;

    bool operator==(const PropertyRow&) const = default;
};

struct TimestampRow {
    enum class Kind { scheduled, deadline, closed, active, inactive };

    Kind kind = Kind::active;
    std::u16string start; // "2024-03-05" or "2024-03-05T10:00"
    std::optional<std::u16string> end;
    std::optional<std::u16string> repeater; // "+1w", "++2d", ".+2d/4d"
    std::optional<std::u16string> warning;  // "-3d", "--1w"

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    bool operator==(const TimestampRow&) const = default;
};

struct ClockRow {
    std::u16string start;
    std::optional<std::u16string> end;
    std::optional<std::int64_t> minutes;

    bool operator==(const ClockRow&) const = default;
};

struct LinkRow {
    std::u16string type; // "file", "id", "fuzzy", ...
    std::u16string target;

    bool operator==(const LinkRow&) const = default;
};

// One heading of an indexed file. Offsets are UTF-16 units of the file's text.
struct HeadingRecord {
    std::int64_t ordinal = 0; // position among the file's headings, from 0
    std::optional<std::int64_t> parent;
    std::int64_t start = 0; // the heading line's start
    std::int64_t end = 0;   // the end of its subtree
    std::int64_t level = 0;
    std::optional<std::u16string> todo;
    bool isDone = false;
    std::optional<std::u16string> priority;
    std::u16string title;
    std::vector<std::u16string> outlinePath; // ancestors' titles, then its own
    std::optional<std::u16string> orgID;
    bool archived = false;
    std::u16string body; // from the end of the heading line to its first child
    std::vector<TagRow> tags;
    std::vector<PropertyRow> properties;
    std::vector<TimestampRow> timestamps;
    std::vector<ClockRow> clocks;
    std::vector<LinkRow> links;

    bool operator==(const HeadingRecord&) const = default;
};

// One indexed file: its fingerprints and the rows of its headings. Also the
// record of an open document's unsaved text, laid over the stored rows.
struct FileRecord {
    std::string path;
    std::string root;
    FileKind kind = FileKind::org;
    std::int64_t size = 0;
    double mtime = 0; // seconds since 1970-01-01 UTC
    std::string hash;
    std::int64_t settingsVersion = 0;
    std::vector<HeadingRecord> headings;
    std::vector<LinkRow> links; // before the first heading
    std::optional<std::u16string> fileID;
    std::optional<std::u16string> title;
    std::u16string preamble; // everything before the first heading

    // The headings that follow `headings`, made a batch at a time while the
    // record is written: the record of a file of hundreds of megabytes would
    // otherwise hold every body of it at once. None for a record made whole.
    class LaterHeadings {
      public:
        virtual ~LaterHeadings() = default;
        // The next headings in order; empty once every one was given.
        virtual std::vector<HeadingRecord> next() = 0;
    };
    std::shared_ptr<LaterHeadings> laterHeadings;

    FileRecord() = default;
    // The record of a file whose bytes were read. Setup files named by the
    // text are read from the file's folder. Never fails.
    FileRecord(std::string path, std::string root, FileKind kind, const std::vector<std::uint8_t>& bytes,
               double mtime, const IndexSettings& settings);
    // The record of an open document's text from the model it already has,
    // without decoding or parsing anything again: the rows equal those of
    // the text's bytes read as a file. `hash` names this version of the text.
    static FileRecord ofDocument(std::string path, std::string root, FileKind kind, std::u16string_view text,
                                 const DocumentModel& model, std::int64_t settingsVersion, double mtime,
                                 std::string hash);
    // What a file written as a tree's text (after the mark when `hasBOM`)
    // holds, found by walking the tree's tokens once: no bytes are made.
    struct TreeBytes {
        std::int64_t size = 0;
        std::string hash;
        // A record of those bytes can come from the tree only when neither
        // holds: setup files are read again at every indexing, and a leading
        // U+FEFF reads back as the mark.
        bool namesSetupFile = false;
        bool startsWithFEFF = false;
        bool fromTree() const { return !namesSetupFile && !startsWithFEFF; }
    };
    static TreeBytes treeBytes(const GreenNode& root, bool hasBOM);
    // The record of a file whose bytes are those of `bytes` (fromTree()),
    // from the tree and the model of its text, without decoding or parsing
    // anything: equal to the record made from the bytes read as a file.
    // The bodies are read from the tree's tokens; its text is never built.
    static FileRecord ofTree(std::string path, std::string root, FileKind kind, const GreenNode& tree,
                             const DocumentModel& model, const TreeBytes& bytes, double mtime,
                             const IndexSettings& settings);
    // The same record with no headings of its own: they come from
    // `laterHeadings`, `batch` at a time, which holds the tree until it has
    // given the last one. The model is read from the tree a few top-level
    // sections at a time, never whole.
    static FileRecord ofTreeInBatches(std::string path, std::string root, FileKind kind, const OrgTree& tree,
                                      const TreeBytes& bytes, double mtime, const IndexSettings& settings,
                                      std::size_t batch);
    // The record of a file's bytes as the constructor makes it, with its
    // headings given by `laterHeadings` as ofTreeInBatches gives them: the
    // bytes go once decoded and the text once parsed, so that only the tree
    // stays while the rows are written. Nothing when `leave` says, once the
    // text is decoded or parsed, that another parse of the file is coming
    // (the editor's): what was made is let go before that one is.
    static std::optional<FileRecord> ofBytesInBatches(std::string path, std::string root, FileKind kind,
                                                      std::vector<std::uint8_t> bytes, double mtime,
                                                      const IndexSettings& settings, std::size_t batch,
                                                      const std::function<bool()>& leave = {});
    // The record of a file that is not read (kind `other`).
    static FileRecord unread(std::string path, std::string root, std::int64_t size, double mtime,
                             const IndexSettings& settings);

    // Lowercase hexadecimal SHA-256 of the bytes.
    static std::string contentHash(const std::vector<std::uint8_t>& bytes);
    static std::string contentHash(std::string_view bytes);
    // The hash of a text's bytes (the mark when `hasBOM`, then its UTF-8),
    // encoded a stretch at a time instead of made whole.
    static std::string contentHash(std::u16string_view text, bool hasBOM);
    // "unread:" size ":" mtime, the time as its shortest exact decimal.
    static std::string unreadHash(std::int64_t size, double mtime);

    // The settings version of one file: the base version, or, when the text
    // names setup files, a version derived from their keyword lines.
    static std::int64_t settingsVersionFor(const IndexSettings& settings, std::u16string_view text,
                                           std::u16string_view setupKeywords);
    // The same number for a file's bytes, without parsing; setup files are
    // read only when the text names any.
    static std::int64_t settingsVersionForBytes(const IndexSettings& settings,
                                                const std::vector<std::uint8_t>& bytes,
                                                std::string_view path);

    struct Rows {
        std::vector<HeadingRecord> headings;
        std::vector<LinkRow> links;
        std::optional<std::u16string> fileID;
        std::optional<std::u16string> title;
        std::u16string preamble;
    };
    static Rows rows(std::u16string_view text, const IndexSettings& settings);
    // The rows of a text whose model is already made.
    static Rows rows(std::u16string_view text, const DocumentModel& model);
    // The same rows with the text read from the tree the model was made of.
    static Rows rows(const GreenNode& tree, const DocumentModel& model);

    static std::vector<TimestampRow> timestamps(const HeadingInfo& heading);
    static std::vector<PropertyRow> properties(const DocumentModel& model, std::int64_t heading);
    static std::u16string format(const Timestamp::Point& point);
    static std::u16string format(const Timestamp::Interval& interval);
    // "file" for "file:x", "fuzzy" when the text has no scheme of letters.
    static std::u16string linkType(std::u16string_view target);

    bool operator==(const FileRecord&) const = default;
};

// SHA-256 of bytes given a stretch at a time, and of UTF-16 text given as
// the stretches of its UTF-8, which are never made whole.
class ContentHasher {
  public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void addBytes(std::string_view bytes);
    // A pair split between two calls is encoded as one scalar.
    void addText(std::u16string_view text);
    // The bytes hashed so far.
    std::int64_t size() const { return size_ + static_cast<std::int64_t>(buffer_.size()); }
    // Lowercase hexadecimal; the hasher is spent.
    std::string finish();

  private:
    void flush();
    struct Digest;
    std::unique_ptr<Digest> digest_;
    std::string buffer_;
    char16_t pending_ = 0; // a high surrogate waiting for its pair
    std::int64_t size_ = 0;
};

// 64-bit FNV-1a over bytes.
std::uint64_t fnv1a64(std::string_view bytes);

} // namespace quivane
