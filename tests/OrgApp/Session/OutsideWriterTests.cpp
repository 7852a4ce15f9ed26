/*
 * Seeded random runs drive a document session while an outside writer appends to the same file,
 * and check which lines survive in the buffer and on disk. Each run opens a scratch file, attaches
 * a buffer whose change hook reports to the session, then mixes typing, appends, clock moves and
 * background jobs. Every choice draws from one generator, so a seed fixes the order of choices the
 * test makes. At the end the appends stop, the remaining work is drained, and file and buffer must
 * match exactly.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Support/Utf.h"
#include "tests/OrgApp/Session/TellingBuffer.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session over a scratch folder whose background work runs only when the
// test says; off the main thread, its changes and saves go there.
struct WriterSession {
    // A fresh UUID in the name keeps runs apart, so no file left by one is opened by another.
    fs::path root = fs::temp_directory_path() / ("quivane-writer-" + newUUID());
    std::shared_ptr<CoordinatedFileSystem> files = std::make_shared<CoordinatedFileSystem>(false);
    std::shared_ptr<VirtualScheduler> clock = std::make_shared<VirtualScheduler>();
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    // Declared last, so it is destroyed before the executor, clock and file system it was given.
    std::unique_ptr<DocumentSession> session;

    explicit WriterSession(bool offTheMainThread) {
        fs::create_directories(root);
        session = std::make_unique<DocumentSession>(
            files, std::make_shared<FileRecoveryStore>(root / "Recovery", 20), clock);
        session->setExecutor(executor);
        if (offTheMainThread) {
            // A size of one sends even these tiny files down the background path; without these
            // calls the session keeps its default sizes.
            session->setBackgroundChangeSize(1);
            session->setBackgroundSaveSize(1);
        }
    }
};

// Reads the bytes as they are, since binary mode leaves line endings untranslated. A file that
// can't be opened gives an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A user typing lines anywhere in a file while another program appends
// lines to it, also in the middle of our saves' replacements, with the
// watcher's news late or missing, saves and merges off the main thread
// taken in at any moment, and conflicts settled by keeping the buffer's
// text or merging with markers. No line the user typed ever leaves the
// buffer; no line the other program added leaves it while the file lacks
// it; and once the program stops, everything reaches the file.
TEST(OutsideWriter, AnAppendingProgramAndATypingUserLoseNoLine) {
    for (const bool offTheMainThread : {false, true}) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (offTheMainThread ? " off" : " on"));
            std::mt19937 random(seed);
            // True about one time in `in`, which must not be zero. Each call takes a draw, so
            // adding or moving one changes every later choice of that seed.
            const auto chance = [&](unsigned in) { return random() % in == 0; };
            WriterSession w(offTheMainThread);
            const fs::path& root = w.root;
            auto& files = w.files;
            auto& clock = w.clock;
            auto& executor = w.executor;
            auto& session = w.session;
            const fs::path file = root / "notes.org";
            std::ofstream(file, std::ios::binary) << "* one\n* two\n* three\n* four\n";
            const std::u16string path = utf8ToUtf16(file.string());
            session->open(path);
            auto buffer = std::make_shared<TellingBuffer>(*session->document(path));
            // The hook goes through `session`, so it must not run once the session has been reset.
            buffer->changed = [&] { session->bufferChanged(path); };
            session->attach(buffer, path);

            int added = 0;
            // Entries keep their newline so that a search for "theirs 1\n" isn't satisfied by
            // "theirs 12\n". `seenInBuffer` holds the other program's lines that were in the
            // buffer when last checked.
            std::set<std::string> typed, theirs, seenInBuffer;
            const auto append = [&] {
                const std::string line = "theirs " + std::to_string(++added) + "\n";
                // The temporary stream closes at the end of the statement, so the line is in the
                // file before anything else runs. It bypasses `files`, so an append doesn't set
                // off the step hook again.
                std::ofstream(file, std::ios::binary | std::ios::app) << line;
                theirs.insert(line);
            };
            files->onStep = [&](CoordinatedFileSystem::Step) {
                if (chance(6)) append();
            };
            for (int step = 0; step < 150; ++step) {
                // At most one job runs per step, and only a third of the time, so results arrive
                // after further typing and appends.
                if (chance(3)) executor->runNext();
                const unsigned action = random() % 10;
                if (action < 4) {
                    const std::u16string text = buffer->document().text();
                    // Offsets where a line may be inserted without splitting another, which would
                    // break the searches below. The opening text gives 0, 6, 12, 20 and 27, the
                    // last being the end of the text.
                    std::vector<std::int64_t> starts{0};
                    for (std::size_t i = 0; i < text.size(); ++i)
                        if (text[i] == u'\n') starts.push_back(static_cast<std::int64_t>(i + 1));
                    const std::int64_t at = starts[random() % starts.size()];
                    const std::string line = "mine " + std::to_string(step) + "\n";
                    typed.insert(line);
                    buffer->update([&](DocumentState& s) {
                        s.apply({TextEdit{{at, at}, utf8ToUtf16(line)}}, s.revision());
                    });
                } else if (action < 7) {
                    append();
                    // About a quarter of the appends go unreported, and the session has to learn
                    // of them some other way or from later news.
                    if (!chance(4)) session->fileChanged(path);
                } else {
                    clock->advance(std::chrono::milliseconds(random() % 1500));
                }
                if (session->conflict()) {
                    if (chance(2))
                        session->keepMine();
                    else
                        session->mergeConflictWithMarkers();
                }
                const std::string now = utf16ToUtf8(buffer->document().text());
                const std::string disk = contents(file);
                for (const std::string& line : typed)
                    ASSERT_NE(now.find(line), std::string::npos) << "step " << step << ": " << line;
                // A line the buffer hasn't shown yet is not checked, as its news may still be on
                // the way. Once shown, it may leave the buffer only while the file holds it; it is
                // then forgotten until it shows up again.
                for (const std::string& line : theirs) {
                    if (now.find(line) != std::string::npos) {
                        seenInBuffer.insert(line);
                    } else if (seenInBuffer.contains(line)) {
                        ASSERT_NE(disk.find(line), std::string::npos) << "step " << step << ": " << line;
                        seenInBuffer.erase(line);
                    }
                }
            }
            // Appends must end before settling, or each save could meet a new change. The hook
            // also refers to locals of this run.
            files->onStep = nullptr;
            const auto settle = [&] {
                // Moving the clock can queue more jobs, which the next round drains. The fixed
                // number of rounds lets a session that never settles reach the expectations below.
                for (int round = 0; round < 20; ++round) {
                    while (executor->runNext()) {
                    }
                    if (session->conflict()) session->keepMine();
                    clock->advance(2s);
                }
            };
            settle();
            // The last appends may never have been reported, so this gives the news once more, and
            // the second settling carries the result through to the file.
            session->fileChanged(path);
            settle();
            EXPECT_EQ(contents(file), utf16ToUtf8(buffer->document().text()));
            EXPECT_FALSE(session->focused()->isDirty());
            // The session goes first, so it is no longer there when its folder is removed.
            session.reset();
            fs::remove_all(root);
        }
    }
}

// A user typing at the top of a file while another program appends lines
// at its end, also in the middle of our saves' replacements and with the
// watcher's news late or missing: the two never touch the same lines, so
// every change on disk merges without asking, in either line ending.
TEST(OutsideWriter, AppendsAtTheEndNeverConflictWithTypingAtTheTop) {
    for (const bool crlf : {false, true}) {
        for (const bool offTheMainThread : {false, true}) {
            for (unsigned seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << (offTheMainThread ? " off" : " on")
                                                << (crlf ? " crlf" : ""));
                const std::string end = crlf ? "\r\n" : "\n";
                std::mt19937 random(seed);
                const auto chance = [&](unsigned in) { return random() % in == 0; };
                WriterSession w(offTheMainThread);
                const fs::path& root = w.root;
                auto& files = w.files;
                auto& clock = w.clock;
                auto& executor = w.executor;
                auto& session = w.session;
                const fs::path file = root / "log.org";
                // Four lines, from "* Log" to "three", stand between the line being typed on and
                // the first append, keeping the two sides' changes apart.
                std::ofstream(file, std::ios::binary) << "* Notes" + end + "top" + end + "* Log" + end +
                                                             "one" + end + "two" + end + "three" + end;
                const std::u16string path = utf8ToUtf16(file.string());
                session->open(path);
                auto buffer = std::make_shared<TellingBuffer>(*session->document(path));
                buffer->changed = [&] { session->bufferChanged(path); };
                session->attach(buffer, path);

                int added = 0;
                // Kept without line endings, as the final search puts `end` on both sides.
                std::vector<std::string> theirs, typed;
                const auto append = [&] {
                    const std::string line = "theirs " + std::to_string(++added);
                    std::ofstream(file, std::ios::binary | std::ios::app) << line + end;
                    theirs.push_back(line);
                };
                files->onStep = [&](CoordinatedFileSystem::Step) {
                    if (chance(4)) append();
                };
                int conflicts = 0;
                for (int step = 0; step < 200; ++step) {
                    if (chance(3)) executor->runNext();
                    const unsigned action = random() % 10;
                    if (action < 4) {
                        // A word at the end of the second line.
                        const std::string word = " w" + std::to_string(step);
                        typed.push_back(word);
                        buffer->update([&](DocumentState& s) {
                            const std::u16string& text = s.text();
                            // Finds the end of the second line. With "\n" the first break is at 7
                            // and the word goes in at 11, right after "top"; with "\r\n" it goes
                            // in at 12. Searching for the whole "\r\n" matters, as "\n" alone
                            // would give 13 and split the pair.
                            const auto at = static_cast<std::int64_t>(
                                text.find(crlf ? u"\r\n" : u"\n", text.find(u'\n') + 1));
                            s.apply({TextEdit{{at, at}, utf8ToUtf16(word)}}, s.revision());
                        });
                    } else if (action < 7) {
                        append();
                        if (!chance(4)) session->fileChanged(path);
                    } else {
                        clock->advance(std::chrono::milliseconds(random() % 1500));
                    }
                    if (session->conflict()) {
                        // Any conflict fails the test, but only at the end; settling it here lets
                        // the run go on and count the rest.
                        ++conflicts;
                        session->keepMine();
                    }
                }
                files->onStep = nullptr;
                // Drains as in the first test, but a conflict that appears this late still counts.
                for (int round = 0; round < 20; ++round) {
                    while (executor->runNext()) {
                    }
                    if (session->conflict()) {
                        ++conflicts;
                        session->keepMine();
                    }
                    clock->advance(2s);
                }
                // Covers appends that were never reported: the jobs this queues run, the clock
                // brings delayed work due, and the last drain finishes what that started.
                session->fileChanged(path);
                while (executor->runNext()) {
                }
                clock->advance(2s);
                while (executor->runNext()) {
                }
                EXPECT_EQ(conflicts, 0);
                const std::string disk = contents(file);
                EXPECT_EQ(disk, utf16ToUtf8(buffer->document().text()));
                // With an ending on both sides, "theirs 1" can't be found inside "theirs 12", and
                // a line joined to its neighbour or given the wrong ending fails.
                for (const std::string& line : theirs)
                    EXPECT_NE(disk.find(end + line + end), std::string::npos) << line;
                for (const std::string& word : typed)
                    EXPECT_NE(disk.find(word), std::string::npos) << word;
                session.reset();
                fs::remove_all(root);
            }
        }
    }
}

} // namespace
} // namespace quivane
