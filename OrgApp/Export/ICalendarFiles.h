#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Export/ICalendarOptions.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {

// Writes iCalendar files: one document or subtree to one file, every agenda
// file to a file of its own, or all agenda files into one combined calendar.
// Files are replaced atomically through the document layer's file system, so
// a calendar on disk is always whole. Only file-system failures are thrown
// (`FileError`); the calendar text itself never fails.
namespace ICalendarFiles {

struct Document {
    std::u16string text;
    OrgSettings settings;
};
// A file's text and settings; nothing skips the file.
using Reader = std::function<std::optional<Document>(const std::u16string& path)>;

// Where the moment and the calendar of an export come from, and where files
// are written; tests pass their own.
struct Environment {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    CalendarContext calendar = CalendarContext::systemZone();
    FileSystem* files = nullptr; // none: the machine's
};

// The calendar of a document (or of the subtree holding `subtree`) written to
// `destination`, else to the file its EXPORT_FILE_NAME or its own name gives
// with the extension "ics". Returns the path written.
std::u16string exportDocument(std::u16string_view text, std::u16string_view path, const OrgSettings& settings,
                              const ICalendarOptions& options, std::optional<std::int64_t> subtree,
                              const std::optional<std::u16string>& destination,
                              const Environment& environment = {});
// One calendar beside each readable file, in order; the paths written.
std::vector<std::u16string> exportEach(const std::vector<std::u16string>& paths,
                                       const ICalendarOptions& options, const Reader& read,
                                       const Environment& environment = {});
// One calendar of all readable files at `to` (written also when none is
// readable). Returns `to`.
std::u16string combine(const std::vector<std::u16string>& paths, std::u16string_view to,
                       const ICalendarOptions& options, const Reader& read,
                       const Environment& environment = {});

} // namespace ICalendarFiles
} // namespace quivane
