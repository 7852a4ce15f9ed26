/*
 * Gives the export tests a scratch folder on disk and lets gtest print UTF-16 strings as quoted
 * UTF-8.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

namespace quivane {

inline void PrintTo(const std::u16string& s, std::ostream* os) { *os << '"' << utf16ToUtf8(s) << '"'; }

// A temporary folder removed at the end of a test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char name[] = "/tmp/quivane-export-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::u16string u16() const { return utf8ToUtf16(path.string()); }
    std::u16string file(const std::string& name) const { return utf8ToUtf16((path / name).string()); }
    void write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << content;
    }
};

} // namespace quivane
