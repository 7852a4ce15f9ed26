#include "OrgApp/Settings/TrustStore.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "OrgDocument/RecoveryStore.h"

namespace quivane {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Whether a file's keys may be believed: it belongs to this user and nobody
// else may write it (through a symbolic link, the file it leads to). A
// missing file is fine; it holds nothing.
bool safeToRead(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The text as UTF-8, a lone surrogate written as its own three bytes (the
// generalised form) so that two different texts never share a key.
std::string keyBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Makes the folder and every missing parent; the ones made here are 0700.
void makePrivateFolder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code error;
    if (fs::is_directory(folder, error)) return;
    makePrivateFolder(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

} // namespace

TrustStore::TrustStore(fs::path file, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)), fileSystem_(std::move(fileSystem)) {
    try {
        if (!safeToRead(file_)) return;
        const std::optional<Bytes> bytes = fileSystem_->read(file_);
        if (!bytes) return;
        const json value = json::parse(bytes->begin(), bytes->end());
        if (!value.is_array()) return;
        std::set<std::string> keys;
        for (const json& item : value) {
            if (!item.is_string()) return;
            keys.insert(item.get<std::string>());
        }
        hashes_ = std::move(keys);
    } catch (const std::exception&) {
        // An unreadable or damaged file trusts nothing; the next trust
        // replaces it with a well-formed one.
    }
}

fs::path TrustStore::defaultFile() { return dataDirectory() / "trusted.json"; }

std::string TrustStore::key(std::u16string_view path, std::u16string_view content) {
    std::string bytes = keyBytes(path);
    bytes.push_back('\0');
    bytes += keyBytes(content);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (const unsigned char byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

bool TrustStore::isTrusted(std::u16string_view path, std::u16string_view content) const {
    return hashes_.count(key(path, content)) != 0;
}

void TrustStore::trust(std::u16string_view path, std::u16string_view content) {
    hashes_.insert(key(path, content));
    makePrivateFolder(file_.parent_path());
    try {
        // A new file starts private; a replacement keeps the file's mode.
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        const std::string text = json(hashes_).dump();
        fileSystem_->replace(file_, Bytes(text.begin(), text.end()));
    } catch (const std::exception&) {
        // The trust still holds for as long as this store lives.
    }
}

void TrustStore::forget() {
    hashes_.clear();
    std::error_code error;
    fs::remove(file_, error);
    if (error) throw FileError(error, file_, "remove");
}

} // namespace quivane
