#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quivane {

// Private folders for the files an export makes on the way (a page to print,
// a preview). A shared /tmp would let every local user read the document, so
// each folder is made with mode 0700, under $XDG_RUNTIME_DIR (the user's own)
// when it is set, else under the temporary folder (TMPDIR, else /tmp).
namespace WorkFolder {

std::filesystem::path root();

// "<root>/<prefix><UUID>", the UUID in upper case; throws
// std::filesystem::filesystem_error when the folder can't be made.
std::filesystem::path make(std::string_view prefix);

// Removes the folders "<root>/<prefix>…" last changed longer than `age` ago
// (the kept preview folders of earlier runs); errors are ignored. Returns
// how many went.
int removeOlder(std::string_view prefix, std::chrono::seconds age);

} // namespace WorkFolder
} // namespace quivane
