#pragma once

// The read step and the write steps shared by the sources of IndexStore; not
// for other callers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "OrgIndex/IndexStore.h"
#include "OrgIndex/SearchRanking.h"

namespace quivane {

// One read: the statements of `body` run in one read transaction, so they see
// one state of the index and never half a batch.
// A read that finds the database damaged sets it aside and is made once more
// on the fresh one.
template <typename F> auto IndexStore::read(F&& body) {
    for (bool retried = false;; retried = true) {
        const std::uint64_t generation = generation_.load();
        try {
            Guarded& guarded = reader_ ? *reader_ : writer_;
            std::lock_guard guard(guarded.lock);
            Sqlite::Transaction transaction(*guarded.connection, Sqlite::Transaction::Kind::deferred);
            auto result = body(*guarded.connection);
            transaction.commit();
            return result;
        } catch (const Sqlite::Error& error) {
            if (retried || !recover(error, generation)) throw;
        }
    }
}

// A copy of the row sizes of the full-text tables for one state of the
// index (IndexSearch.cpp), made on the first one-word search of that state
// with many matches.
struct SearchSizes {
    // The store's count of databases set aside and of commits, and the
    // reading connection's data version.
    using State = std::tuple<std::uint64_t, std::uint64_t, std::int64_t>;
    std::optional<State> state;
    SearchRowSizes headings;
    SearchRowSizes files;
    // The most matches that read their own sizes rather than make the copy;
    // none for a tenth of the table's rows (reading a row's size alone costs
    // about ten times copying it), less the rows read alone since the copy
    // was last made, so that reading them costs at most one copy more.
    std::optional<std::size_t> fewMatches;
    std::size_t readAlone = 0;
    std::int64_t headingRows = 0;
};

// A record's rows as they are written: every text in UTF-8, kept in one
// buffer. Encoding is a fair share of writing a record, and this form can be
// made on another thread than the one that writes, and freed cheaply.
struct EncodedRecord {
    // A text of the buffer, or none (NULL).
    struct Text {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool present = false;
    };
    struct Heading {
        std::int64_t ordinal = 0;
        std::optional<std::int64_t> parent;
        std::int64_t start = 0, end = 0, level = 0;
        Text todo;
        bool isDone = false;
        Text priority, title, outlinePath, orgID;
        bool archived = false;
        Text body;
    };
    // The rows that hang on a heading (or on the file), in the order of
    // their headings, with the columns that follow the heading's id.
    struct Tag {
        std::size_t heading;
        Text name;
        bool inherited;
    };
    struct Property {
        std::size_t heading;
        Text key, value;
        bool inherited;
    };
    struct Stamp {
        std::size_t heading;
        std::string_view kind;
        Text start, end, repeater, warning;
    };
    struct Clock {
        std::size_t heading;
        Text start, end;
        std::optional<std::int64_t> minutes;
    };
    struct Link {
        std::size_t heading;
        Text type, target;
    };

    std::string buffer;
    std::string path, root, hash;
    FileKind kind = FileKind::org;
    std::int64_t size = 0;
    double mtime = 0;
    std::int64_t settingsVersion = 0;
    Text fileID, title;
    Text preamble; // absent unless it holds more than white space
    std::vector<Link> fileLinks;
    std::vector<Heading> headings;
    std::vector<Tag> tags;
    std::vector<Property> properties;
    std::vector<Stamp> timestamps;
    std::vector<Clock> clocks;
    std::vector<Link> links;
    // The headings that follow, for nextPart.
    std::shared_ptr<FileRecord::LaterHeadings> later;

    std::optional<std::string_view> text(const Text& text) const {
        if (!text.present) return std::nullopt;
        return std::string_view(buffer).substr(text.offset, text.size);
    }
};

double wallClockSeconds();

// The next headings of a record whose headings come a batch at a time
// (`later`, none for a record made whole), as a part of their own: its
// headings, the rows that hang on them and its buffer; nothing else of the
// part is set. False once none are left.
bool nextPart(FileRecord::LaterHeadings* later, EncodedRecord& part);

// The stored rows of one path in the form in which rewriteFile compares
// them with a record (IndexRewrite.cpp). They can be read before the record
// is made: nothing else of a batch writes the rows of a path that a record
// of the batch writes.
struct StoredRows {
    static constexpr std::size_t tableCount = 5; // tags, properties, timestamps, clocks, links
    // The first half of the SHA-256 of a row in its compared form: the rows
    // of a large file are compared without being held.
    using Key = std::array<std::uint8_t, 16>;
    struct Heading {
        std::int64_t id = 0;
        Key row{};
        Key rows[tableCount]{};
        std::uint8_t filled = 0; // bit t: the heading has rows in table t
        bool has(std::size_t table) const { return (filled >> table) & 1; }
    };
    // Stored headings by the key of their title and body, taken one at a
    // time, the first in the file first.
    class ByText {
      public:
        // In the order the headings are read, the last in the file first.
        void add(const Key& key, std::size_t heading);
        void finish();
        std::optional<std::size_t> take(const Key& key);

      private:
        struct Entry {
            Key key;
            std::uint32_t heading = 0;
            std::uint32_t left = 0; // at the first of a key: how many of it are left
        };
        std::vector<Entry> entries_;
    };

    std::string path;
    std::optional<std::int64_t> fileID; // none when the path has no stored row
    std::optional<std::string> preamble;
    std::string fileLinks;
    std::vector<Heading> headings; // the last in the file first
    ByText byText;
};

StoredRows readStoredRows(Sqlite::Connection& db, std::string_view path);

// Writes a record over the stored rows of its path, read by readStoredRows:
// the rows that stay the same are kept (a heading keeps its row id and its
// full-text row when its title and body are the same), the others are
// updated or added, with the statements of the writer in IndexStore.cpp.
// Stored headings that the record no longer has are appended to
// `leftHeadings` for deleteHeadings, which deletes them all in one statement
// once the batch's records are written. False, with nothing written, when
// the path has no stored row.
bool rewriteFile(Sqlite::Connection& db, const EncodedRecord& record, StoredRows stored,
                 std::vector<std::int64_t>& leftHeadings);
void deleteHeadings(Sqlite::Connection& db, const std::vector<std::int64_t>& ids);

} // namespace quivane
