#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::Archive {

// Archive locations "FILE::HEADING": the file half as a path. The default
// location is "%s_archive::".

// The archive file one location names for a source file; none without "::".
// A blank file part names the source itself; "%s" is the source's file name;
// a relative part is relative to the source's folder; "~" is the home folder.
std::optional<std::u16string> archiveFile(std::u16string_view location, std::u16string_view sourcePath);

// Every existing file that the archive locations written in a file's text
// name: its "#+ARCHIVE:" keyword (else `location`, else the default), then
// every ARCHIVE property line, without repeats.
std::vector<std::u16string> allArchiveFiles(std::u16string_view text, std::u16string_view path,
                                            const std::optional<std::u16string>& location,
                                            const std::function<bool(const std::u16string&)>& exists);

// The given files followed by their archive files, without duplicates;
// files that cannot be read are left out.
std::vector<std::u16string> addArchiveFiles(const std::vector<std::u16string>& paths,
                                            const std::optional<std::u16string>& location,
                                            const std::function<std::optional<std::u16string>(const std::u16string&)>& read,
                                            const std::function<bool(const std::u16string&)>& exists);

} // namespace quivane::Archive
