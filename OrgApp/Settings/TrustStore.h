#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "OrgDocument/FileStorage.h"

namespace quivane {

// The user's "always" answers to running code a document holds. Only a
// fixed-length key per pair of file path and code is kept (no code, no
// paths), so changed code, or the same code in another file, asks again.
// The file is a JSON array of the keys, read once when the store is made
// and replaced whole on every new trust. Failures to read or write are
// silent: a bad file trusts nothing, and a trust that can't be written
// still holds for the life of the store. Since a key in the file lets code
// run unasked, a file that another user owns or that others may write is
// read as empty, and the store makes its folder 0700 and the file 0600.
// One store serves every window of the program, so one window's "always"
// holds in the others. Main thread only.
class TrustStore {
  public:
    explicit TrustStore(std::filesystem::path file,
                        std::shared_ptr<FileSystem> fileSystem = std::make_shared<CoordinatedFileSystem>(false));

    // "trusted.json" in the data folder.
    static std::filesystem::path defaultFile();
    // SHA-256 of the path's UTF-8, one NUL byte and the content, as 64
    // lowercase hexadecimal digits. The NUL keeps apart pairs that split the
    // same characters differently between path and content.
    static std::string key(std::u16string_view path, std::u16string_view content);

    bool isTrusted(std::u16string_view path, std::u16string_view content) const;
    void trust(std::u16string_view path, std::u16string_view content);
    // Withdraws every trust: the keys and the file go. Throws FileError when
    // the file exists and can't be removed (the keys are gone all the same).
    void forget();

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::shared_ptr<FileSystem> fileSystem_;
    std::set<std::string> hashes_;
};

} // namespace quivane
