#include "OrgApp/Session/AttachmentInbox.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

#include <dirent.h>

#include <QUuid>

#include "OrgApp/Session/Attachments.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"
#include "OrgCore/Support/Paths.h"

namespace quivane {
namespace fs = std::filesystem;

namespace {

// Seconds since 1970 as twenty characters with six decimals, zero-padded,
// with a full stop whatever the locale.
std::u16string stamp() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.size() < 20) text.insert(0, 20 - text.size(), '0');
    return utf8ToUtf16(text);
}

std::vector<std::u16string> sortedNames(const std::u16string& folder) {
    std::vector<std::u16string> out;
    DIR* dir = ::opendir(utf16ToUtf8(folder).c_str());
    if (!dir) return out;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name.empty() || name.front() == '.' || !isValidUtf8(name)) continue;
        out.push_back(folder + u"/" + utf8ToUtf16(name));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::optional<AttachmentInbox> AttachmentInbox::ofGroup(const std::u16string& group) {
    if (group.empty()) return std::nullopt;
    return AttachmentInbox(utf8ToUtf16((dataDirectory() / "Shared" / "Attachments").string()));
}

std::u16string AttachmentInbox::add(const std::vector<std::u16string>& files) const {
    const std::u16string batch =
        folder_ + u"/" + stamp() + u"-" +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdU16String();
    Attachments::makeFolders(batch);
    for (const std::u16string& file : files)
        Attachments::place(file, batch + u"/" + Attachments::lastComponent(file), Attachments::Method::cp);
    return batch;
}

std::vector<std::u16string> AttachmentInbox::batches() const {
    return sortedNames(folder_);
}

std::vector<std::u16string> AttachmentInbox::files(const std::u16string& batch) {
    return sortedNames(batch);
}

void AttachmentInbox::remove(const std::u16string& item) const {
    const std::u16string path = OrgPaths::lexicallyStandard(item);
    if (!path.starts_with(OrgPaths::lexicallyStandard(folder_) + u"/")) return;
    std::error_code error;
    fs::remove_all(fs::path(utf16ToUtf8(path)), error);
}

} // namespace quivane
