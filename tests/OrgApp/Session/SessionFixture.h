#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"

// The session over a folder of its own, with a file system that counts and
// fails writes, for the tests of the session's files and of its code runs.
namespace quivane::session_testing {

namespace fs = std::filesystem;
// The machine's file system, counting replacements and failing them for
// chosen file names.
struct TestFileSystem : CoordinatedFileSystem {
    TestFileSystem() : CoordinatedFileSystem(false) {}
    int writes = 0;
    int reads = 0;
    std::set<std::string> failing;
    std::set<std::string> unreadable;
    // Whether the files' stamps are told. A file written just before it is
    // opened has none until the coarse clock moves on, so whether the open
    // queues the job that prints the file as read depends on how fast the
    // test runs; tests that count the queued jobs turn the stamps off.
    bool stamps = true;
    std::optional<FileStamp> stamp(const fs::path& file) override {
        return stamps ? CoordinatedFileSystem::stamp(file) : std::nullopt;
    }
    std::optional<Bytes> read(const fs::path& file) override {
        ++reads;
        if (unreadable.contains(file.filename().string())) {
            throw FileError(std::make_error_code(std::errc::permission_denied), file, "read");
        }
        return CoordinatedFileSystem::read(file);
    }
    // Runs before every read a stretch at a time: the read a save checks
    // the file with just before it writes.
    std::function<void(const fs::path&)> beforeCheck;
    bool readInStretches(const fs::path& file, const std::function<void(Stretch)>& take) override {
        if (beforeCheck) beforeCheck(file);
        return CoordinatedFileSystem::readInStretches(file, take);
    }
    std::optional<Bytes> replace(const fs::path& file, const Bytes& bytes) override {
        if (failing.contains(file.filename().string())) {
            throw FileError(std::make_error_code(std::errc::read_only_file_system), file, "write");
        }
        ++writes;
        return CoordinatedFileSystem::replace(file, bytes);
    }
};

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quivane-session-" + newUUID());
        fs::create_directories(root / "data");
        files = std::make_shared<TestFileSystem>();
        clock = std::make_shared<VirtualScheduler>();
        session = std::make_unique<DocumentSession>(
            files, std::make_shared<FileRecoveryStore>(root / "data" / "Recovery", 20), clock);
        // Automatic saves write on the executor: here at once, unless a test
        // holds them.
        session->setExecutor(std::make_shared<InlineExecutor>());
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(root);
    }

    std::u16string write(const std::string& relative, const std::string& text) {
        const fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return utf8ToUtf16(p.string());
    }
    std::string read(const std::u16string& path) {
        std::ifstream in(utf16ToUtf8(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Types `text` into the file's buffer, as the editor would: the first
    // time it attaches a buffer of its own over the file's state.
    void type(const std::u16string& path, const std::u16string& text, std::int64_t at = 0) {
        auto& buffer = editors[path];
        if (!buffer) {
            buffer = std::make_shared<StateBuffer>(*session->document(path));
            session->attach(buffer, path);
        }
        buffer->update([&](DocumentState& s) { s.apply({TextEdit{{at, at}, text}}, s.revision()); });
        session->bufferChanged(path);
    }

    fs::path root;
    std::shared_ptr<TestFileSystem> files;
    std::shared_ptr<VirtualScheduler> clock;
    std::unique_ptr<DocumentSession> session;
    std::map<std::u16string, std::shared_ptr<StateBuffer>> editors;
};

} // namespace quivane::session_testing
