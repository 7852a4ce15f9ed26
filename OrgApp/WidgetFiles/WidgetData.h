#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// The snapshot files the desktop widgets read, all in one folder: a
// conformer has a static `name`, `encode()` (compact JSON, keys sorted,
// dates as whole-second UTC "Z" texts) and a strict static `decode`.
namespace WidgetData {

// "Widgets" in the data folder, apart from the clock model's own clock.json.
std::filesystem::path folder();

// The file's bytes; none when it is missing or can't be read.
std::optional<std::string> readBytes(const std::filesystem::path& file);
// Replaces the file whole through a temporary beside it; a missing folder
// is made (0700). Throws std::filesystem::filesystem_error.
void replace(const std::filesystem::path& file, const std::string& bytes);
// The same, with the file's text given in pieces, written in order.
void replace(const std::filesystem::path& file, const std::vector<std::string_view>& pieces);

// A replacement written ahead of the moment it may be seen: the pieces wait,
// written and synced, in a file of their own beside `file` (a name no reader
// of the folder looks at), and `putInPlace` renames it over the file, a step
// that costs next to nothing. The version it replaces is linked beside it
// meanwhile: renamed over as its last name, a file of a hundred megabytes
// would have its blocks freed in the rename, a hundredth of a second at the
// very moment the new one is due; that link goes with the replacement,
// wherever its owner lets it go. A replacement never put in place is removed
// when it goes. Throws std::filesystem::filesystem_error.
class Replacement {
  public:
    Replacement(const std::filesystem::path& file, const std::vector<std::string_view>& pieces);
    // The text as `write` hands it over, each piece written before the
    // next is made: a text of a hundred megabytes need never be held whole.
    // What `write` throws goes on, the file begun removed.
    using Put = std::function<void(std::string_view)>;
    Replacement(const std::filesystem::path& file, const std::function<void(const Put&)>& write);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    const std::filesystem::path& file() const { return file_; }
    // Once only. Throws std::filesystem::filesystem_error.
    void putInPlace();

  private:
    std::filesystem::path file_;
    std::filesystem::path temporary_;
    std::filesystem::path kept_; // the version replaced; empty when there was none
    bool placed_ = false;
};

// Removes from `folder` (not below it) what writers that never finished
// left there, a killed or crashed program's: the temporaries of `replace`
// and the waiting and kept versions of a Replacement. Only regular files
// with exactly the names these writers give go, and only those of a process
// that has ended: a live one's may still be written (a second program may
// run). Errors are passed over. Returns how many went.
int removeLeftovers(const std::filesystem::path& folder);

template <typename T> std::filesystem::path file() {
    return folder() / std::string(T::name);
}

template <typename T> std::optional<T> read(const std::optional<std::filesystem::path>& file) {
    if (!file) return std::nullopt;
    std::optional<std::string> bytes = readBytes(*file);
    if (!bytes) return std::nullopt;
    return T::decode(*bytes);
}

// Writes the value unless the file already decodes to an equal one (the
// file is then not touched); returns whether it wrote. A damaged file or one
// of an older shape counts as different.
template <typename T> bool write(const T& value, const std::optional<std::filesystem::path>& file) {
    if (!file) return false;
    if (std::optional<T> old = read<T>(file); old && *old == value) return false;
    replace(*file, value.encode());
    return true;
}

} // namespace WidgetData
} // namespace quivane
