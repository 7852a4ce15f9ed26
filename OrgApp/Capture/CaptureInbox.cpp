#include "OrgApp/Capture/CaptureInbox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

constexpr const char* templatesName = "templates.json";

// The folder holds what the user captured: theirs alone, made so through
// a descriptor rather than by its name.
void makeFolder(const fs::path& folder) {
    if (const int error = PrivateFiles::makeFolder(folder.string()))
        throw FileError(std::error_code(error, std::generic_category()), folder, "create the folder");
}

// Written under a hidden temporary name, flushed, then renamed into place,
// so a reader sees the whole file or none.
void writeWhole(const fs::path& file, const std::string& bytes) {
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp-" + newUUID());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(std::error_code(errno, std::generic_category()), file, "write the file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int why = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw FileError(std::error_code(why, std::generic_category()), file, "write the file");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
        const int why = errno;
        ::unlink(temporary.c_str());
        throw FileError(std::error_code(why, std::generic_category()), file, "write the file");
    }
}

} // namespace

std::optional<CaptureInbox> CaptureInbox::ofGroup(std::u16string_view name) {
    if (name != group) return std::nullopt;
    return CaptureInbox(WorkspaceModel::defaultDirectory() / "Captures");
}

std::string CaptureInbox::stamp(std::int64_t microseconds) {
    microseconds = std::max<std::int64_t>(microseconds, 0);
    std::string whole = std::to_string(microseconds / 1000000);
    std::string fraction = std::to_string(microseconds % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    std::string text = whole + "." + fraction;
    if (text.size() < 20) text.insert(0, 20 - text.size(), '0');
    return text;
}

void CaptureInbox::add(const std::u16string& text) const {
    makeFolder(folder);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    writeWhole(folder / (stamp(now.count()) + "-" + newUUID() + ".link"), utf16ToUtf8(text));
}

std::vector<std::u16string> CaptureInbox::take() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".link")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> texts;
    for (const std::string& name : names) {
        const fs::path file = folder / name;
        const std::optional<std::string> bytes = readRegularFile(file.string());
        // A text that can't be read now may be read later: it stays.
        if (!bytes) continue;
        if (!isValidUtf8(*bytes)) {
            // Kept aside rather than lost, and never offered again.
            fs::rename(file, folder / (name + ".bad"), error);
            continue;
        }
        fs::remove(file, error);
        texts.push_back(utf8ToUtf16(*bytes));
    }
    return texts;
}

void CaptureInbox::setTemplates(const std::vector<Template>& templates) const {
    makeFolder(folder);
    nlohmann::json list = nlohmann::json::array();
    for (const Template& entry : templates) {
        list.push_back({{"key", utf16ToUtf8(entry.key)}, {"name", utf16ToUtf8(entry.name)}});
    }
    writeWhole(folder / templatesName, list.dump());
}

std::vector<CaptureInbox::Template> CaptureInbox::templates() const {
    const std::optional<std::string> bytes = readRegularFile((folder / templatesName).string());
    if (!bytes || !isValidUtf8(*bytes)) return {};
    const nlohmann::json json = nlohmann::json::parse(*bytes, nullptr, false);
    if (!json.is_array()) return {};
    std::vector<Template> result;
    for (const nlohmann::json& item : json) {
        if (!item.is_object() || !item.contains("key") || !item.contains("name") ||
            !item["key"].is_string() || !item["name"].is_string()) {
            return {};
        }
        result.push_back(Template{utf8ToUtf16(item["key"].get<std::string>()),
                                  utf8ToUtf16(item["name"].get<std::string>())});
    }
    return result;
}

} // namespace quivane
