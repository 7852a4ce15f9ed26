#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Support/Utf.h"
#include "OrgIndex/FileRecord.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

inline void PrintTo(const HeadingLocation& l, std::ostream* os) {
    *os << "{" << l.path << " #" << l.ordinal << " \"" << utf16ToUtf8(l.title) << "\" @" << l.start << "}";
}

inline void PrintTo(const LinkRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.type) << ", " << utf16ToUtf8(r.target) << "}";
}

inline void PrintTo(const TagRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.name) << (r.inherited ? ", inherited}" : "}");
}

inline void PrintTo(const PropertyRow& r, std::ostream* os) {
    *os << "{" << utf16ToUtf8(r.key) << "=" << utf16ToUtf8(r.value) << (r.inherited ? ", inherited}" : "}");
}

} // namespace quivane

namespace quivane::testing {

inline std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

inline const IndexSettings& settings() {
    static const IndexSettings s = IndexSettings::with(OrgSettings::defaults());
    return s;
}

// The record of a file at `path` whose bytes are `utf8`.
inline FileRecord record(const std::string& path, std::string_view utf8, FileKind kind = FileKind::org,
                         const std::string& root = "/w", double mtime = 100) {
    return FileRecord(path, root, kind, bytes(utf8), mtime, settings());
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quivane-index-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
        path_ = std::filesystem::canonical(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }

    // Writes a file (folders created as needed) and returns its path.
    std::string write(std::string_view relative, std::string_view content) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

// Row counts of every table, to check that nothing is left behind.
inline std::int64_t rowCount(Sqlite::Connection& db, Sqlite::Sql sql) {
    auto q = db.query(sql);
    return q.next() ? q.integer("n") : -1;
}

} // namespace quivane::testing
