#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ImportTesting {

// The first form of a Lisp text.
inline Sexp lisp(std::u16string_view text) {
    return LispReader::read(text).at(0).sexp;
}

// A fresh folder under the temporary folder, removed with the value.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quivane-import-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Writes `bytes` to the relative path, making its folders.
    std::filesystem::path write(const std::string& relative, const std::string& bytes = "") const {
        const auto file = path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::filesystem::path folder(const std::string& relative) const {
        std::filesystem::create_directories(path / relative);
        return path / relative;
    }
};

} // namespace quivane::ImportTesting
