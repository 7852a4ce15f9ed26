/*
 * Turns document text into calendar files: includes are expanded, the result is rendered for the
 * environment's moment and calendar, and the text is written as UTF-8. A single export gets its
 * text from the caller, while the two multi-file exports pull each document through the reader and
 * pass over those it gives nothing for. All writing ends in one helper, which uses the
 * environment's file system or, when there is none, a local one.
 */
#include "OrgApp/Export/ICalendarFiles.h"

#include <filesystem>

#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportScope.h"
#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Export/ICalendarExport.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ICalendarFiles {

namespace {

std::filesystem::path fsPath(std::u16string_view path) {
    return std::filesystem::path(utf16ToUtf8(path));
}

// The folders above the file made as needed, then the text as UTF-8 swapped
// in whole.
void write(std::u16string_view path, std::u16string_view text, const Environment& environment) {
    const auto file = fsPath(path);
    // A bare name such as "a.ics" has no parent, so there is no folder to make.
    if (file.has_parent_path()) {
        // The error code form keeps the library from throwing its own exception, so a failure here
        // reaches the caller as FileError with the folder's path.
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) throw FileError(ec, file.parent_path(), "create the folder");
    }
    const std::string utf8 = utf16ToUtf8(text);
    const Bytes bytes(utf8.begin(), utf8.end());
    CoordinatedFileSystem machine(false);
    (environment.files ? *environment.files : machine).replace(file, bytes);
}

// Takes the file's path, since includes are handed the folder it lies in.
std::u16string expanded(std::u16string_view text, std::u16string_view path) {
    return ExportPreprocess::includes(std::u16string(text), ExportText::folderOf(path), 0, std::nullopt);
}

std::u16string calendarOf(std::u16string_view text, std::u16string_view path, const OrgSettings& settings,
                          const ICalendarOptions& options, std::optional<std::int64_t> subtree,
                          const Environment& environment) {
    return ICalendarExport::calendar(expanded(text, path), ExportText::lastComponent(path), settings, options,
                                     subtree, environment.now, environment.calendar);
}

// Takes the name from the text as given, before includes are expanded.
std::u16string outputOf(std::u16string_view text, std::u16string_view path, const OrgSettings& settings,
                        std::optional<std::int64_t> subtree) {
    return ExportScope::output(path, ExportScope::fileName(text, subtree, settings), u"ics");
}

} // namespace

std::u16string exportDocument(std::u16string_view text, std::u16string_view path, const OrgSettings& settings,
                              const ICalendarOptions& options, std::optional<std::int64_t> subtree,
                              const std::optional<std::u16string>& destination,
                              const Environment& environment) {
    const std::u16string output = destination ? *destination : outputOf(text, path, settings, subtree);
    write(output, calendarOf(text, path, settings, options, subtree, environment), environment);
    return output;
}

// Each file is written before the next is read, so a failed write ends the loop with the earlier
// calendars already on disk. Two paths that give the same output name are both listed, and the
// later calendar replaces the earlier.
std::vector<std::u16string> exportEach(const std::vector<std::u16string>& paths,
                                       const ICalendarOptions& options, const Reader& read,
                                       const Environment& environment) {
    std::vector<std::u16string> written;
    for (const auto& path : paths) {
        const auto document = read(path);
        if (!document) continue;
        const auto output = outputOf(document->text, path, document->settings, std::nullopt);
        write(output,
              calendarOf(document->text, path, document->settings, options, std::nullopt, environment),
              environment);
        written.push_back(output);
    }
    return written;
}

std::u16string combine(const std::vector<std::u16string>& paths, std::u16string_view to,
                       const ICalendarOptions& options, const Reader& read, const Environment& environment) {
    // Every source is gathered before the one write, so an exception while reading leaves the file
    // at `to` as it was. Includes are expanded per document, each with its own folder, before the
    // texts are combined.
    std::vector<ICalendarExport::Source> sources;
    for (const auto& path : paths)
        if (auto document = read(path))
            sources.push_back({ExportText::lastComponent(path), expanded(document->text, path),
                               std::move(document->settings)});
    write(to, ICalendarExport::combined(sources, options, environment.now, environment.calendar),
          environment);
    return std::u16string(to);
}

} // namespace quivane::ICalendarFiles
