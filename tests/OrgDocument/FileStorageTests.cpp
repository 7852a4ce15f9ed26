#include "OrgDocument/FileStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using testing::bytes;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Runs `body` in a child process and returns its exit status.
template <typename F>
int inChild(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(CoordinatedFileSystem, ReadsMissingEmptyAndFullFiles) {
    TempFolder dir;
    CoordinatedFileSystem files(false);
    EXPECT_EQ(files.read(dir / "none.org"), std::nullopt);
    writeFile(dir / "empty.org", "");
    EXPECT_EQ(files.read(dir / "empty.org"), Bytes{});
    writeFile(dir / "a.org", "* A\n");
    EXPECT_EQ(files.read(dir / "a.org"), bytes("* A\n"));
    EXPECT_THROW(files.read(dir.path()), FileError); // a folder
    // A large file is read straight into its buffer: every byte in its place.
    std::string large(std::size_t{33} << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 23);
    writeFile(dir / "large.org", large);
    EXPECT_EQ(files.read(dir / "large.org"), bytes(large));
}

TEST(CoordinatedFileSystem, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    TempFolder dir;
    CoordinatedFileSystem files(false);
    const auto pipe = dir / "note.org";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] {
        try {
            files.read(pipe);
            return std::string("(read)");
        } catch (const FileError& error) {
            return std::string(error.what());
        }
    });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked read end so the test can report instead of hanging.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "reading a named pipe waited for a writer";
    }
    EXPECT_EQ(reading.get(), "Couldn't read \"" + pipe.string() +
                                 "\": it is a named pipe, and only regular files are opened as documents.");
}

TEST(CoordinatedFileSystem, ReplaceReturnsThePreviousBytesAndKeepsTheMode) {
    TempFolder dir;
    CoordinatedFileSystem files(false);
    const auto file = dir / "notes.org";
    EXPECT_EQ(files.replace(file, bytes("first\n")), std::nullopt);
    EXPECT_EQ(readFile(file), "first\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});

    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(files.replace(file, bytes("second\n")), bytes("first\n"));
    EXPECT_EQ(readFile(file), "second\n");
    EXPECT_EQ(modeOf(file), 0600u);
    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(files.replace(file, bytes("")), bytes("second\n"));
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(files.replace(file, bytes("x")), Bytes{}); // an empty file is not a missing one
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});
}

// A stamp stands for the content it was taken with: a later write, even in
// place, of the same size and within the same tick of the clock, gives
// another one once the stamp is told at all.
TEST(CoordinatedFileSystem, AStampChangesWithEveryWriteAfterIt) {
    TempFolder dir;
    const auto file = dir / "notes.org";
    CoordinatedFileSystem files(false);
    EXPECT_EQ(files.stamp(file), std::nullopt);
    files.replace(file, bytes("* One\n"));
    const auto settled = [&] {
        std::optional<FileStamp> stamp;
        for (int i = 0; i < 1000 && !stamp; ++i) {
            stamp = files.stamp(file);
            if (!stamp) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return stamp;
    };
    const std::optional<FileStamp> ours = settled();
    ASSERT_TRUE(ours);
    EXPECT_EQ(files.stamp(file), ours);
    writeFile(file, "* Two\n"); // in place, same size
    EXPECT_NE(files.stamp(file), ours);
    EXPECT_NE(settled(), ours);
    files.replace(file, bytes("* One\n"));
    EXPECT_NE(settled(), ours);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(files.stamp(dir / "folder"), std::nullopt);
}

TEST(CoordinatedFileSystem, ReplaceFollowsSymbolicLinks) {
    TempFolder dir;
    CoordinatedFileSystem files(false);
    std::filesystem::create_directory(dir / "real");
    writeFile(dir / "real" / "target.org", "old\n");
    ::chmod((dir / "real" / "target.org").c_str(), 0600);
    std::filesystem::create_symlink("real/target.org", dir / "link.org");
    std::filesystem::create_symlink("link.org", dir / "link2.org");

    EXPECT_EQ(files.replace(dir / "link2.org", bytes("new\n")), bytes("old\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.org"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2.org"));
    EXPECT_EQ(readFile(dir / "real" / "target.org"), "new\n");
    EXPECT_EQ(modeOf(dir / "real" / "target.org"), 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.org", "link2.org", "real"}));

    // A relative link is read from the real folder that holds it, even when
    // the path reaches that folder through another link.
    std::filesystem::create_directories(dir / "A");
    std::filesystem::create_directories(dir / "B" / "sub");
    std::filesystem::create_directories(dir / "B" / "real");
    writeFile(dir / "B" / "real" / "inbox.org", "inbox\n");
    std::filesystem::create_symlink("../B/sub", dir / "A" / "shelf");
    std::filesystem::create_symlink("../real/inbox.org", dir / "B" / "sub" / "inbox.org");
    EXPECT_EQ(files.replace(dir / "A" / "shelf" / "inbox.org", bytes("saved\n")), bytes("inbox\n"));
    EXPECT_EQ(readFile(dir / "B" / "real" / "inbox.org"), "saved\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "A" / "real"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "B" / "sub" / "inbox.org"));

    // A link loop is an error, not a hang.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    EXPECT_THROW(files.replace(dir / "loop-a", bytes("x")), FileError);
}

// A file with other names is written in place: they all hold the new
// content, and nothing is left beside the file.
TEST(CoordinatedFileSystem, ReplaceKeepsTheOtherNamesOfAFile) {
    TempFolder dir;
    CoordinatedFileSystem files(false);
    writeFile(dir / "notes.org", "old\n");
    std::filesystem::create_hard_link(dir / "notes.org", dir / "other.org");
    struct stat before {};
    ASSERT_EQ(::stat((dir / "notes.org").c_str(), &before), 0);

    EXPECT_EQ(files.replace(dir / "notes.org", bytes("a longer new content\n")), bytes("old\n"));
    EXPECT_EQ(readFile(dir / "other.org"), "a longer new content\n");
    EXPECT_EQ(files.replace(dir / "other.org", bytes("short\n")), bytes("a longer new content\n"));
    EXPECT_EQ(readFile(dir / "notes.org"), "short\n");
    struct stat after {};
    ASSERT_EQ(::stat((dir / "notes.org").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"notes.org", "other.org"}));

    // A version another program wrote since the last read is kept first.
    std::vector<std::string> kept;
    const auto keep = [&](const Bytes& b, const char* label) {
        kept.push_back(label + (":" + std::string(b.begin(), b.end())));
    };
    writeFile(dir / "other.org", "theirs\n");
    EXPECT_EQ(files.replaceKeeping(dir / "notes.org", bytes("mine\n"), bytes("short\n"), keep),
              bytes("theirs\n"));
    EXPECT_EQ(kept, std::vector<std::string>{"external:theirs\n"});
    EXPECT_EQ(readFile(dir / "other.org"), "mine\n");
}

TEST(CoordinatedFileSystem, WaitsForAnotherSaveInTheFolder) {
    TempFolder dir;
    const auto file = dir / "notes.org";
    writeFile(file, "old\n");
    // Another of our processes holds the folder's lock.
    const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> done = false;
    std::thread saver([&] {
        CoordinatedFileSystem(false).replace(file, bytes("new\n"));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_EQ(readFile(file), "old\n");
    ::flock(held, LOCK_UN);
    ::close(held);
    saver.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(readFile(file), "new\n");
}

TEST(CoordinatedFileSystem, FailuresLeaveNothingBehind) {
    TempFolder dir;
    const auto file = dir / "notes.org";
    writeFile(file, "old content\n");
    // A write that fails after the temporary item exists: the file-size
    // limit of a child process.
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            CoordinatedFileSystem(false).replace(file, bytes(std::string(100, 'x')));
        } catch (const FileError& e) {
            return e.code().value() == EFBIG ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(file), "old content\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});

    // A folder that does not exist, and a folder in place of the file.
    CoordinatedFileSystem files(false);
    EXPECT_THROW(files.replace(dir / "missing" / "x.org", bytes("x")), FileError);
    std::filesystem::create_directory(dir / "sub.org");
    EXPECT_THROW(files.replace(dir / "sub.org", bytes("x")), FileError);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"notes.org", "sub.org"}));
}

// A document its owner made read-only, or whose permissions keep us out, is
// refused with a sentence and left as it was, though the folder would let an
// exchange replace it.
TEST(CoordinatedFileSystem, ADocumentThatMayNotBeWrittenIsNotReplaced) {
    TempFolder dir;
    const auto file = dir / "notes.org";
    const auto keep = [](const Bytes&, const char*) { ADD_FAILURE() << "nothing was swapped out"; };
    // 0: refused as read-only; 1: replaced; 2: another failure.
    const auto attempt = [&] {
        try {
            CoordinatedFileSystem(false).replaceExpecting(file, bytes("new\n"),
                                                          ContentPrint::of(bytes("mine\n")), keep);
            return 1;
        } catch (const FileError& e) {
            const bool said =
                e.what() == "Couldn't write \"" + file.string() + "\": it is read-only on disk.";
            return said && CoordinatedFileSystem::isPermissionDenied(e) ? 0 : 2;
        }
    };
    writeFile(file, "mine\n");
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(attempt(), 0);
    EXPECT_THROW(CoordinatedFileSystem(false).replaceKeeping(file, bytes("new\n"), bytes("mine\n"), keep),
                 FileError);
    EXPECT_EQ(readFile(file), "mine\n");
    EXPECT_EQ(modeOf(file), 0444u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});
    if (::geteuid() == 0) {
        // Another user's file in a folder open to all.
        ::chmod(file.c_str(), 0644);
        ::chmod(dir.path().c_str(), 0777);
        EXPECT_EQ(inChild([&] { return ::setgid(65534) == 0 && ::setuid(65534) == 0 ? attempt() : 3; }), 0);
        EXPECT_EQ(readFile(file), "mine\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});
    }
}

// What the refusal foresees is what a document's replacement then does. Each
// case runs as a user without privileges, since the tests may run as root,
// whom no permission stops.
TEST(CoordinatedFileSystem, AWriteRefusalForeseesWhatTheReplacementDoes) {
    const struct Case {
        const char* name;
        mode_t folder;
        std::optional<mode_t> file; // none: no file yet
        bool inPlace;
        std::optional<std::string> refusal;
    } cases[] = {
        {"writable", 0777, 0666, false, std::nullopt},
        {"a new file", 0777, std::nullopt, false, std::nullopt},
        {"a read-only file", 0777, 0444, false, "it is read-only on disk"},
        {"a read-only folder", 0555, 0666, false, "its folder is read-only"},
        {"a read-only folder, written in place", 0555, 0666, true, std::nullopt},
        {"a new file in a read-only folder", 0555, std::nullopt, true, "its folder is read-only"},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        TempFolder dir;
        const auto folder = dir / "notes";
        std::filesystem::create_directory(folder);
        const auto file = folder / "notes.org";
        if (c.file) {
            writeFile(file, "mine\n");
            ::chmod(file.c_str(), *c.file);
        }
        ::chmod(folder.c_str(), c.folder);
        // 0: refused as foreseen; 1: replaced as foreseen; else what went otherwise.
        const int status = inChild([&] {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
            CoordinatedFileSystem files(c.inPlace);
            if (files.writeRefusal(file) != c.refusal) return 4;
            try {
                files.replaceKeeping(file, bytes("new\n"),
                                     c.file ? std::optional(bytes("mine\n")) : std::nullopt,
                                     [](const Bytes&, const char*) {});
            } catch (const FileError& e) {
                return CoordinatedFileSystem::isPermissionDenied(e) ? 0 : 5;
            }
            return 1;
        });
        EXPECT_EQ(status, c.refusal ? 0 : 1) << c.name;
        ::chmod(folder.c_str(), 0755);
    }
    // A file its owner made read-only is refused even to root.
    TempFolder dir;
    writeFile(dir / "mine.org", "mine\n");
    ::chmod((dir / "mine.org").c_str(), 0400);
    EXPECT_EQ(CoordinatedFileSystem(false).writeRefusal(dir / "mine.org"), "it is read-only on disk");
}

// A replacement killed while it writes the new content (here by the signal
// of the file-size limit) leaves a torn item beside the file: the next sweep
// removes it without handing it over as a version, and keeps a whole one.
TEST(CoordinatedFileSystem, AnItemCutShortWhileWrittenIsRemovedUnkept) {
    TempFolder dir;
    const auto file = dir / "notes.org";
    writeFile(file, "old content\n");
    const int status = inChild([&] {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            CoordinatedFileSystem(false).replaceKeeping(
                file, bytes(std::string(100, 'x')), bytes("old content\n"), [](const Bytes&, const char*) {});
        } catch (...) {
            return 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 100); // killed in the middle of the write
    ASSERT_EQ(dir.names().size(), 2u);
    const std::string whole = ".notes.org.quivane-" + newUUID();
    writeFile(dir / whole, "a version\n");
    std::vector<std::string> kept;
    CoordinatedFileSystem::removeLeftovers(file, [&](const Bytes& b, const char* label) {
        kept.push_back(std::string(label) + ": " + std::string(b.begin(), b.end()));
    });
    EXPECT_EQ(kept, std::vector<std::string>{"leftover: a version\n"});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});
    EXPECT_EQ(readFile(file), "old content\n");
}

TEST(CoordinatedFileSystem, WritesInPlaceOnlyWhenAllowedAndDenied) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to an unprivileged user";
    TempFolder dir;
    const auto file = dir / "shared.org";
    writeFile(file, "before\n");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(file.c_str(), 0666);
    // An unprivileged user may change the file but create nothing beside it.
    auto attempt = [&](bool inPlace) {
        return inChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
            try {
                auto old = CoordinatedFileSystem(inPlace).replace(file, bytes("after\n"));
                return old == bytes("before\n") ? 0 : 4;
            } catch (const FileError& e) {
                // The sentence says it is the folder that refuses.
                if (e.what() !=
                    "Couldn't write \"" + file.string() +
                        "\": its folder doesn't let a new file be made, and saving first writes the "
                        "new text to a temporary file beside it.")
                    return 7;
                return CoordinatedFileSystem::isPermissionDenied(e) ? 5 : 6;
            }
        });
    };
    EXPECT_EQ(attempt(false), 5);
    EXPECT_EQ(readFile(file), "before\n");
    EXPECT_EQ(attempt(true), 0);
    EXPECT_EQ(readFile(file), "after\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shared.org"});
}

// A content longer than one read stretch, and the same with its last byte
// changed.
std::string severalStretches(char last) {
    std::string content;
    for (int i = 0; i < 9000; ++i)
        content += "* Heading " + std::to_string(i) + "\nbody\n";
    return content + last;
}

TEST(CoordinatedFileSystem, ReadsAFileAStretchAtATime) {
    TempFolder dir;
    const std::string content = severalStretches('x');
    writeFile(dir / "notes.org", content);
    CoordinatedFileSystem files(false);
    std::string read;
    int stretches = 0;
    EXPECT_TRUE(files.readInStretches(dir / "notes.org", [&](FileSystem::Stretch s) {
        read.append(s.begin(), s.end());
        ++stretches;
    }));
    EXPECT_EQ(read, content);
    EXPECT_GT(stretches, 1);
    EXPECT_FALSE(files.readInStretches(dir / "missing.org", [](FileSystem::Stretch) { ADD_FAILURE(); }));
    EXPECT_THROW(files.readInStretches(dir.path(), [](FileSystem::Stretch) {}), FileError);
}

// A replacement that knows the content last read by its print alone tells
// whether it swapped out that content, and hands over and returns only
// another one: by an exchange, over a file with other names, and in place
// in a folder that takes no new items.
TEST(CoordinatedFileSystem, AReplacementExpectingAPrintKeepsOnlyAnotherContent) {
    enum class How { exchange, otherNames, inPlace };
    const std::string before = severalStretches('x');
    const ContentPrint same = ContentPrint::of(bytes(before));
    const ContentPrint other = ContentPrint::of(bytes(severalStretches('y')));
    struct Case {
        std::optional<ContentPrint> expected;
        bool unexpected;
    };
    const Case cases[] = {{same, false}, {other, true}, {std::nullopt, true}};
    // The new content given whole, or made as it is written in stretches.
    for (const bool made : {false, true})
        for (const How how : {How::exchange, How::otherNames, How::inPlace}) {
            if (how == How::inPlace && ::geteuid() != 0) continue; // needs to switch to an unprivileged user
            for (const Case& c : cases) {
                SCOPED_TRACE(static_cast<int>(made) * 100 + static_cast<int>(how) * 10 +
                             static_cast<int>(&c - cases));
                TempFolder dir;
                const auto file = dir / "notes.org";
                writeFile(file, before);
                if (how == How::otherNames) std::filesystem::create_hard_link(file, dir / "other.org");
                // 0: as expected; 1: the wrong content came back or was kept.
                const auto replace = [&] {
                    std::vector<std::string> kept;
                    const FileSystem::Keeper keep = [&](const Bytes& b, const char* label) {
                        kept.push_back(label + (":" + std::string(b.begin(), b.end())));
                    };
                    int asked = 0;
                    const FileSystem::Content content =
                        [&](const std::function<void(FileSystem::Stretch)>& take) {
                            ++asked;
                            for (const char* part : {"af", "", "ter", "\n"})
                                take(FileSystem::Stretch(reinterpret_cast<const std::uint8_t*>(part),
                                                         std::strlen(part)));
                        };
                    CoordinatedFileSystem files(how == How::inPlace);
                    const auto swapped =
                        made ? files.replaceWriting(file, content, c.expected, keep, std::nullopt, {})
                             : files.replaceExpecting(file, bytes("after\n"), c.expected, keep);
                    if (asked != (made ? 1 : 0)) return 1;
                    const FileSystem::SwappedOut wanted{true, c.unexpected ? std::optional(bytes(before))
                                                                           : std::nullopt};
                    const auto keptWanted = c.unexpected ? std::vector<std::string>{"external:" + before}
                                                         : std::vector<std::string>{};
                    return swapped.existed == wanted.existed && swapped.unexpected == wanted.unexpected &&
                                   kept == keptWanted
                               ? 0
                               : 1;
                };
                if (how == How::inPlace) {
                    ::chmod(dir.path().c_str(), 0755);
                    ::chmod(file.c_str(), 0666);
                    EXPECT_EQ(inChild([&] {
                                  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
                                  try {
                                      return replace();
                                  } catch (const std::exception&) {
                                      return 2;
                                  }
                              }),
                              0);
                } else {
                    EXPECT_EQ(replace(), 0);
                }
                EXPECT_EQ(readFile(file), "after\n");
                if (how == How::otherNames) {
                    EXPECT_EQ(readFile(dir / "other.org"), "after\n");
                }
                EXPECT_EQ(dir.names().size(), how == How::otherNames ? 2u : 1u);
            }
        }
    // No file: nothing swapped out, whatever was expected.
    TempFolder dir;
    std::vector<std::string> kept;
    EXPECT_EQ(CoordinatedFileSystem(false).replaceExpecting(dir / "new.org", bytes("new\n"), same,
                                                            [&](const Bytes&, const char*) { kept.emplace_back(); }),
              FileSystem::SwappedOut{});
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(readFile(dir / "new.org"), "new\n");
}

// A replacement made as it is written goes through `replace` as every other
// does, so that an override refusing or counting replacements sees it; a
// refused one never asks for its content and leaves the file as it was.
TEST(CoordinatedFileSystem, AReplacementMadeAsItIsWrittenPassesThroughReplace) {
    class Refusing : public CoordinatedFileSystem {
      public:
        Refusing() : CoordinatedFileSystem(false) {}
        bool refusing = false;
        int calls = 0;
        std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& bytes) override {
            ++calls;
            if (refusing)
                throw FileError(std::make_error_code(std::errc::read_only_file_system), file, "write");
            return CoordinatedFileSystem::replace(file, bytes);
        }
    };
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing);
        TempFolder dir;
        const auto file = dir / "notes.org";
        writeFile(file, "before\n");
        Refusing files;
        files.refusing = refusing;
        int asked = 0;
        const FileSystem::Content content = [&](const std::function<void(FileSystem::Stretch)>& take) {
            ++asked;
            take(bytes("after\n"));
        };
        const auto replace = [&] {
            return files.replaceWriting(file, content, ContentPrint::of(bytes("before\n")),
                                        [](const Bytes&, const char*) { ADD_FAILURE(); }, std::nullopt, {});
        };
        if (refusing) {
            EXPECT_THROW(replace(), FileError);
        } else {
            const FileSystem::SwappedOut out = replace();
            EXPECT_TRUE(out.existed);
            EXPECT_EQ(out.unexpected, std::nullopt);
        }
        EXPECT_EQ(files.calls, 1);
        EXPECT_EQ(asked, refusing ? 0 : 1);
        EXPECT_EQ(readFile(file), refusing ? "before\n" : "after\n");
        EXPECT_EQ(dir.names().size(), 1u);
    }
}

TEST(CoordinatedFileSystem, PermissionDenialIsFoundThroughNestedErrors) {
    auto nested = [](std::error_code code) -> bool {
        try {
            try {
                try {
                    throw FileError(code, "/x", "write");
                } catch (...) {
                    std::throw_with_nested(std::runtime_error("middle"));
                }
            } catch (...) {
                std::throw_with_nested(std::runtime_error("outer"));
            }
        } catch (const std::exception& e) {
            return CoordinatedFileSystem::isPermissionDenied(e);
        }
        return false;
    };
    EXPECT_TRUE(nested(std::error_code(EACCES, std::generic_category())));
    EXPECT_TRUE(nested(std::error_code(EPERM, std::generic_category())));
    EXPECT_FALSE(nested(std::error_code(ENOSPC, std::generic_category())));
    EXPECT_TRUE(CoordinatedFileSystem::isPermissionDenied(std::system_error(EACCES, std::generic_category())));
    EXPECT_FALSE(CoordinatedFileSystem::isPermissionDenied(std::runtime_error("no")));
}

TEST(CoordinatedFileSystem, LeftoversOfTheFileAreRemovedAndNothingElse) {
    TempFolder dir;
    writeFile(dir / "a.org", "a");
    const std::string uuid = newUUID();
    ASSERT_EQ(uuid.size(), 36u);
    for (const char* name : {".a.org.quivane-", ".a.org.quivane-backup-"}) writeFile(dir / (name + uuid), "x");
    writeFile(dir / (".b.org.quivane-" + uuid), "other document");
    writeFile(dir / ".a.org.quivane-notes", "not ours");
    std::vector<std::string> kept;
    CoordinatedFileSystem::removeLeftovers(dir / "a.org", [&](const Bytes& b, const char* label) {
        kept.push_back(std::string(label) + ": " + std::string(b.begin(), b.end()));
    });
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".a.org.quivane-notes", ("." "b.org.quivane-" + uuid), "a.org"}));
    EXPECT_EQ(kept, (std::vector<std::string>{"leftover: x", "leftover: x"}));
}

TEST(CoordinatedFileSystem, ALeftoverThatDiffersFromTheFileIsNeverRemovedUnread) {
    TempFolder dir;
    writeFile(dir / "a.org", "mine\n");
    const std::string same = ".a.org.quivane-" + newUUID(), other = ".a.org.quivane-" + newUUID();
    writeFile(dir / same, "mine\n");
    writeFile(dir / other, "theirs\n");
    // A keeper that fails: the differing one stays for the next sweep.
    CoordinatedFileSystem::removeLeftovers(
        dir / "a.org", [](const Bytes&, const char*) { throw std::runtime_error("disk full"); });
    EXPECT_EQ(dir.names(), (std::vector<std::string>{other, "a.org"}));
    // A replacement that keeps hands it over before removing it.
    std::vector<std::string> kept;
    CoordinatedFileSystem(false).replaceKeeping(
        dir / "a.org", bytes("new\n"), bytes("mine\n"), [&](const Bytes& b, const char* label) {
            kept.push_back(std::string(label) + ": " + std::string(b.begin(), b.end()));
        });
    EXPECT_EQ(kept, std::vector<std::string>{"leftover: theirs\n"});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.org"});
}

} // namespace
} // namespace quivane
