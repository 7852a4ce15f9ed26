/*
 * Gives the publishing tests a scratch folder on disk, with helpers that take paths relative to
 * it, and a printer for UTF-16 strings. The folder lives exactly as long as its TempFolder object.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OrgCore/Support/Utf.h"

namespace quivane {

inline void PrintTo(const std::u16string& s, std::ostream* os) {
    *os << '"' << utf16ToUtf8(s) << '"';
}

// A fresh folder under /tmp, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char name[] = "/tmp/quivane-publish-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::u16string at(const std::string& relative = "") const {
        return utf8ToUtf16(relative.empty() ? path.string() : (path / relative).string());
    }
    void write(const std::string& relative, const std::string& text) const {
        // An output stream creates no folders, so the parents must exist first.
        std::filesystem::create_directories((path / relative).parent_path());
        std::ofstream(path / relative, std::ios::binary) << text;
    }
    // A missing file reads as an empty string; use exists to tell the two apart.
    std::string read(const std::string& relative) const {
        std::ifstream in(path / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(path / relative); }
};

} // namespace quivane
