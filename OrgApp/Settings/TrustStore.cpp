#include "OrgApp/Settings/TrustStore.h"

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/RecoveryStore.h"

namespace quivane {

namespace fs = std::filesystem;
using json = nlohmann::json;

TrustStore::TrustStore(fs::path file, std::shared_ptr<FileSystem> fileSystem)
    : file_(std::move(file)), fileSystem_(std::move(fileSystem)) {
    try {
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
    std::string bytes = utf16ToUtf8(path);
    bytes.push_back('\0');
    bytes += utf16ToUtf8(content);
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
    std::error_code ignored;
    fs::create_directories(file_.parent_path(), ignored);
    try {
        const std::string text = json(hashes_).dump();
        fileSystem_->replace(file_, Bytes(text.begin(), text.end()));
    } catch (const std::exception&) {
        // The trust still holds for as long as this store lives.
    }
}

} // namespace quivane
