/*
 * Shared helpers for the widget tests: fixed instants and zones, a temporary snapshot folder, and
 * row titles joined for comparison. The parsing helpers dereference their result unchecked, so
 * pass only well-formed times and known zone names.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Time/ISODate.h"
#include "QuivaneWidgets/AgendaTimeline.h"

namespace quivane::testing {

inline Instant at(const char* iso) {
    return *ISODate::parse(iso);
}

inline CalendarContext zone(const char16_t* id) {
    return *CalendarContext::inZone(id);
}

// A folder of its own for snapshot files, removed afterwards.
struct WidgetsFolder {
    std::filesystem::path path;
    explicit WidgetsFolder(const std::string& name) {
        // The process id keeps parallel runs apart; two folders alive in one process need
        // different names.
        path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())) / "Widgets";
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path);
    }
    ~WidgetsFolder() {
        std::error_code error;
        // A test may have made the folder read-only, which would stop its files from being
        // removed. The error_code forms keep the destructor from throwing.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path.parent_path(), error);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    // As the program writes it: a temporary file renamed over the old one.
    void replace(const std::string& name, const std::string& bytes) const {
        // The temporary file sits in the same folder, so the rename stays on one filesystem and a
        // reader never meets a half-written file.
        write(name + ".tmp", bytes);
        std::filesystem::rename(path / (name + ".tmp"), path / name);
    }
};

inline std::string titles(const std::vector<AgendaSnapshot::Row>& rows) {
    std::string out;
    for (const auto& r : rows)
        out += (out.empty() ? "" : ", ") + utf16ToUtf8(r.title);
    return out;
}

} // namespace quivane::testing
