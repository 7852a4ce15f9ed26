#include "OrgDocument/Saving.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/OrgDocument/DocumentTesting.h"

namespace quivane {
namespace {

using testing::bytes;
using Change = DocumentState::ExternalChange;
using Kind = SaveOutcome::Kind;

// A file system of one file whose content a script changes between calls.
class ScriptedFileSystem : public FileSystem {
public:
    std::optional<Bytes> content;
    // Called before the n-th read (from 0) returns, and before a replacement
    // swaps; they may change `content`.
    std::function<void(int)> beforeRead = [](int) {};
    std::function<void()> beforeReplace = [] {};
    int reads = 0;
    std::vector<Bytes> written;

    std::optional<Bytes> read(const std::filesystem::path&) override {
        beforeRead(reads++);
        return content;
    }
    // Reads a few bytes at a time, counting these reads among the others
    // and apart: a large file is held whole only by a `read`.
    int stretched = 0;
    bool readInStretches(const std::filesystem::path&, const std::function<void(Stretch)>& take) override {
        beforeRead(reads++);
        ++stretched;
        if (!content) return false;
        for (std::size_t at = 0; at < content->size(); at += 3)
            take(Stretch(content->data() + at, std::min<std::size_t>(3, content->size() - at)));
        return true;
    }
    std::optional<Bytes> replace(const std::filesystem::path&, const Bytes& b) override {
        beforeReplace();
        auto old = content;
        content = b;
        written.push_back(b);
        return old;
    }
};

class RecordingStore : public RecoveryStore {
public:
    std::vector<std::pair<std::string, std::string>> kept; // label, content
    std::vector<std::string> snapshots;
    void keep(const Bytes& b, const std::filesystem::path&, const std::string& label) override {
        kept.emplace_back(label, std::string(b.begin(), b.end()));
    }
    void keepSnapshot(const Bytes& b, const std::filesystem::path&) override {
        snapshots.emplace_back(b.begin(), b.end());
    }
};

struct Fixture {
    std::shared_ptr<ScriptedFileSystem> files = std::make_shared<ScriptedFileSystem>();
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    Saver saver{files, store};
    DocumentState state;
    const std::filesystem::path file = "/w/notes.org";

    explicit Fixture(std::string_view loaded, std::optional<std::string_view> onDisk = std::nullopt)
        : state(bytes(loaded), OrgSettings::defaults()) {
        files->content = bytes(onDisk.value_or(loaded));
    }
    void edit(std::int64_t s, std::int64_t e, std::u16string r) { state.apply({TextEdit{{s, e}, std::move(r)}}, state.revision()); }
    std::string disk() const { return files->content ? std::string(files->content->begin(), files->content->end()) : "<none>"; }
    using Kept = std::vector<std::pair<std::string, std::string>>;
};

TEST(Saver, SavesWhenNothingChangedOnDisk) {
    Fixture f("1\n2\n");
    f.files->content.reset(); // a new or deleted file
    EXPECT_EQ(f.saver.save(f.state, f.file), SaveOutcome::saved());
    EXPECT_EQ(f.disk(), "1\n2\n");
    EXPECT_TRUE(f.store->kept.empty());
    EXPECT_TRUE(f.store->snapshots.empty());

    Fixture g("1\n2\n");
    g.edit(0, 1, u"one");
    EXPECT_EQ(g.saver.save(g.state, g.file), SaveOutcome::saved());
    EXPECT_EQ(g.disk(), "one\n2\n");
    EXPECT_TRUE(g.store->kept.empty());
    EXPECT_EQ(g.store->snapshots, std::vector<std::string>{"1\n2\n"});
    EXPECT_FALSE(g.state.isDirty());
    EXPECT_EQ(g.files->reads, 3); // before, just before and after the write
    // Only the first is held whole: the others compare a stretch at a time.
    EXPECT_EQ(g.files->stretched, 2);
    // An empty file has no snapshot taken, through either kind of save.
    for (const bool offTheThread : {false, true}) {
        Fixture e("");
        e.edit(0, 0, u"* new\n");
        if (offTheThread) {
            auto snapshot = Saver::snapshot(e.state);
            auto written = e.saver.write(snapshot, e.file);
            ASSERT_TRUE(written);
            EXPECT_EQ(e.saver.finish(e.state, snapshot, std::move(*written), e.file), SaveOutcome::saved());
        } else {
            EXPECT_EQ(e.saver.save(e.state, e.file), SaveOutcome::saved());
        }
        EXPECT_EQ(e.disk(), "* new\n");
        EXPECT_TRUE(e.store->snapshots.empty()) << offTheThread;
    }
}

TEST(Saver, TakesInAChangeFromDisk) {
    // No local changes: reload, write back the same bytes.
    Fixture r("1\n2\n", "1\nTWO\n");
    EXPECT_EQ(r.saver.save(r.state, r.file), SaveOutcome::mergedAndSaved({TextEdit{{2, 4}, u"TWO\n"}}));
    EXPECT_EQ(r.store->kept, (Fixture::Kept{{"external", "1\nTWO\n"}, {"local", "1\n2\n"}}));
    EXPECT_EQ(r.files->written, std::vector<Bytes>{bytes("1\nTWO\n")});
    EXPECT_EQ(r.state.text(), u"1\nTWO\n");

    // Local changes that merge cleanly.
    Fixture m("1\n2\n3\n4\n5\n", "1\n2\n3\nFOUR\n5\n");
    m.edit(2, 3, u"TWO");
    EXPECT_EQ(m.saver.save(m.state, m.file), SaveOutcome::mergedAndSaved({TextEdit{{8, 10}, u"FOUR\n"}}));
    EXPECT_EQ(m.store->kept, (Fixture::Kept{{"external", "1\n2\n3\nFOUR\n5\n"}, {"local", "1\nTWO\n3\n4\n5\n"}}));
    EXPECT_EQ(m.disk(), "1\nTWO\n3\nFOUR\n5\n");
    EXPECT_FALSE(m.state.isDirty());
}

TEST(Saver, ConflictWritesNothing) {
    Fixture c("1\n2\n3\n", "1\nY\n3\n");
    c.edit(2, 3, u"X");
    const auto revision = c.state.revision();
    EXPECT_EQ(c.saver.save(c.state, c.file), SaveOutcome::conflict({{u"2\n", u"X\n", u"Y\n"}}));
    EXPECT_TRUE(c.files->written.empty());
    EXPECT_EQ(c.disk(), "1\nY\n3\n");
    EXPECT_EQ(c.state.text(), u"1\nX\n3\n");
    EXPECT_EQ(c.state.revision(), revision);
    EXPECT_EQ(c.store->kept, (Fixture::Kept{{"external", "1\nY\n3\n"}, {"local", "1\nX\n3\n"}}));
}

TEST(Saver, GivesUpWhenTheFileKeepsChanging) {
    Fixture f("a\n");
    // Every read sees a new version.
    f.files->beforeRead = [&](int read) { f.files->content = bytes("outside " + std::to_string(read) + "\n"); };
    try {
        f.saver.save(f.state, f.file);
        FAIL() << "the save succeeded";
    } catch (const SaveError& e) {
        EXPECT_EQ(e.kind(), SaveError::Kind::fileKeepsChanging);
    }
    EXPECT_EQ(f.files->reads, 6);
    EXPECT_TRUE(f.files->written.empty());

    Fixture z("a\n");
    z.saver.maxAttempts = 0;
    EXPECT_THROW(z.saver.save(z.state, z.file), SaveError);
    EXPECT_EQ(z.files->reads, 0);
}

TEST(Saver, AFileFoundEmptyIsReadAgainBeforeItIsMerged) {
    // Emptied on the way to its next text, as a rewrite in place does.
    Fixture f("1\n2\n3\n");
    f.edit(0, 1, u"ONE");
    f.files->beforeRead = [&](int read) {
        if (read < 2) f.files->content = bytes(read == 0 ? "" : "1\n2\nTHREE\n");
    };
    EXPECT_EQ(f.saver.save(f.state, f.file).kind, Kind::mergedAndSaved);
    EXPECT_EQ(f.disk(), "ONE\n2\nTHREE\n");

    // Still empty at the last attempt: an emptied file, which conflicts
    // with the edits as before.
    Fixture e("1\n2\n3\n");
    e.edit(0, 1, u"ONE");
    e.files->content = bytes("");
    EXPECT_EQ(e.saver.save(e.state, e.file).kind, Kind::conflict);
    EXPECT_EQ(e.files->reads, 3);
    EXPECT_EQ(e.disk(), "");
}

TEST(Saver, CatchesAWriterBetweenTheLastReadAndTheWrite) {
    Fixture f("1\n2\n3\n");
    f.edit(0, 1, u"ONE");
    f.files->beforeReplace = [&] { f.files->content = bytes("1\n2\nTHREE\n"); };
    const auto outcome = f.saver.save(f.state, f.file);
    EXPECT_EQ(outcome, SaveOutcome::overwroteExternalChange(Change::merged({TextEdit{{6, 8}, u"THREE\n"}})));
    EXPECT_EQ(f.store->kept, (Fixture::Kept{{"external", "1\n2\nTHREE\n"}}));
    EXPECT_EQ(f.files->reads, 2); // no verifying read
    EXPECT_EQ(f.disk(), "ONE\n2\n3\n");
    EXPECT_EQ(f.state.text(), u"ONE\n2\nTHREE\n");
    EXPECT_TRUE(f.state.isDirty()); // the merged text is the next save's
    // The next save writes the merged text.
    f.files->beforeReplace = [] {};
    EXPECT_EQ(f.saver.save(f.state, f.file), SaveOutcome::saved());
    EXPECT_EQ(f.disk(), "ONE\n2\nTHREE\n");
}

// The lines a save took in from the version it replaced are on disk no
// more; a writer that goes on from what it finds there changes them again.
// Those lines are not the user's: only the user's own edits conflict.
TEST(Saver, LinesTakenInFromAReplacedVersionDoNotConflictWithTheirNextChange) {
    Fixture f("1\n2\n3\n4\n5\n");
    f.edit(8, 9, u"FIVE");
    f.files->beforeReplace = [&] { f.files->content = bytes("ONE\n2\n3\n4\n5\n"); };
    EXPECT_EQ(f.saver.save(f.state, f.file).kind, Kind::overwroteExternalChange);
    f.files->beforeReplace = [] {};
    EXPECT_EQ(f.disk(), "1\n2\n3\n4\nFIVE\n");
    EXPECT_EQ(f.state.text(), u"ONE\n2\n3\n4\nFIVE\n");
    f.edit(6, 7, u"THREE");
    struct Step {
        std::string_view disk;
        Change::Kind kind;
        std::u16string text;
    };
    const Step steps[] = {
        // Built on our write: line 1 as we wrote it, a line added.
        {"1\n2\n3\n4\nFIVE\nsix\n", Change::Kind::merged, u"ONE\n2\nTHREE\n4\nFIVE\nsix\n"},
        // Then line 1 changed again.
        {"ONE-b\n2\n3\n4\nFIVE\nsix\n", Change::Kind::merged, u"ONE-b\n2\nTHREE\n4\nFIVE\nsix\n"},
        // A change of the line the user edited still waits for the user.
        {"ONE-c\n2\ntheirs\n4\nFIVE\nsix\n", Change::Kind::conflict, u"ONE-b\n2\nTHREE\n4\nFIVE\nsix\n"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(f.state.diskChanged(bytes(step.disk)).kind, step.kind) << step.disk;
        EXPECT_EQ(f.state.text(), step.text) << step.disk;
    }
}

// A writer that adds lines while our save replaces the file, and again
// after it, from the file as it then finds it: the lines it added the first
// time are in the buffer only, and its next lines land where those were
// lost from the file, or beside a line it put back. Neither touches the
// user's edit: its next lines follow those the file lost, without asking,
// and the buffer keeps every line it held.
TEST(Saver, LinesTakenInStayWhenTheirWriterAddsBesideThemAgain) {
    struct Case {
        std::string_view replaced; // what the writer wrote just before our write
        std::string_view next;     // what it wrote after
        std::u16string text;       // the buffer after the save
        std::u16string after;      // and after the next write
    };
    const Case cases[] = {
        // Appended twice: the second line goes where the first was.
        {"1\n2\n3\nW1\n", "ONE\n2\n3\nW2\n", u"ONE\n2\n3\nW1\n", u"ONE\n2\n3\nW1\nW2\n"},
        // The last line rewritten, then a line appended after the last line
        // as our save put it back.
        {"1\n2\nW1\n", "ONE\n2\n3\nW2\n", u"ONE\n2\nW1\n", u"ONE\n2\nW1\nW2\n"},
    };
    for (const Case& c : cases) {
        Fixture f("1\n2\n3\n");
        f.edit(0, 1, u"ONE");
        f.files->beforeReplace = [&] { f.files->content = bytes(c.replaced); };
        ASSERT_EQ(f.saver.save(f.state, f.file).kind, Kind::overwroteExternalChange) << c.replaced;
        f.files->beforeReplace = [] {};
        ASSERT_EQ(f.state.text(), c.text) << c.replaced;
        f.files->content = bytes(c.next);
        EXPECT_EQ(f.state.diskChanged(bytes(c.next)).kind, Change::Kind::merged) << c.replaced;
        EXPECT_EQ(f.state.text(), c.after) << c.replaced;
        // The next save writes the lines the file lacked.
        EXPECT_EQ(f.saver.save(f.state, f.file).kind, Kind::saved) << c.replaced;
        EXPECT_EQ(f.disk(), utf16ToUtf8(c.after)) << c.replaced;
    }
}

TEST(Saver, FollowsAChangeRightAfterTheWrite) {
    Fixture f("1\n2\n3\n");
    f.edit(0, 1, u"ONE");
    f.files->beforeRead = [&](int read) {
        if (read == 2) f.files->content = bytes("ONE\n2\nTHREE\n");
    };
    const auto outcome = f.saver.save(f.state, f.file);
    EXPECT_EQ(outcome, SaveOutcome::changedAfterWrite(Change::reloaded({TextEdit{{6, 8}, u"THREE\n"}})));
    EXPECT_EQ(f.store->kept, (Fixture::Kept{{"local", "ONE\n2\n3\n"}}));
    EXPECT_EQ(f.state.text(), u"ONE\n2\nTHREE\n");
    EXPECT_FALSE(f.state.isDirty());
}

TEST(Saver, ReadOnlyStatesAreNeverWritten) {
    Fixture f("\xFF\n");
    EXPECT_THROW(f.saver.save(f.state, f.file), DocumentState::EditError);
    EXPECT_THROW(f.saver.overwrite(f.state, f.file), DocumentState::EditError);
    EXPECT_EQ(f.files->reads, 0);
    EXPECT_TRUE(f.files->written.empty());
}

// Another program's bytes that are not UTF-8 make a clean document read-only
// as opening them would; the save then writes nothing over them, or their
// text would be gone for replacement characters.
TEST(Saver, AFileThatStopsBeingUTF8IsTakenInReadOnlyAndNotWrittenOver) {
    Fixture f("* a\n", "* caf\xE9\n");
    EXPECT_THROW(f.saver.save(f.state, f.file), DocumentState::EditError);
    EXPECT_TRUE(f.files->written.empty());
    EXPECT_EQ(f.disk(), "* caf\xE9\n");
    EXPECT_FALSE(f.state.isEditable());
    EXPECT_EQ(f.state.text(), u"* caf\uFFFD\n");
    // Both versions are kept before it is taken in.
    EXPECT_EQ(f.store->kept, (Fixture::Kept{{"external", "* caf\xE9\n"}, {"local", "* a\n"}}));

    // With unsaved edits it is a conflict, and nothing is written either.
    Fixture g("* a\n", "* caf\xE9\n");
    g.edit(2, 3, u"b");
    EXPECT_EQ(g.saver.save(g.state, g.file).kind, Kind::conflict);
    EXPECT_TRUE(g.files->written.empty());
    EXPECT_TRUE(g.state.isEditable());
}

TEST(Saver, OverwriteKeepsOnlyAnUnseenVersion) {
    Fixture f("a\n");
    f.edit(0, 1, u"b");
    f.saver.overwrite(f.state, f.file);
    EXPECT_TRUE(f.store->kept.empty());
    EXPECT_EQ(f.disk(), "b\n");
    f.edit(0, 1, u"c");
    f.files->content = bytes("outside\n");
    f.saver.overwrite(f.state, f.file);
    EXPECT_EQ(f.store->kept, (Fixture::Kept{{"external", "outside\n"}}));
    EXPECT_EQ(f.disk(), "c\n");
    EXPECT_FALSE(f.state.isDirty());
}

TEST(Saver, AWriteOffTheDocumentsThreadKeepsTheMarkAndLineEnds) {
    struct Case {
        std::string_view loaded;
        std::int64_t at;
        std::u16string insert;
        std::string_view written;
        bool clean = true; // the text is the one the written bytes read back as
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF* A\r\nb\r\n", 3, u"!", "\xEF\xBB\xBF* A!\r\nb\r\n"},
        {"* A\r\n", 5, u"\u00E9\U0001F600\r\n", "* A\r\n\xC3\xA9\xF0\x9F\x98\x80\r\n"},
        // A text that now begins with U+FEFF: read back, that unit is the mark.
        {"x\n", 0, u"\uFEFF", "\xEF\xBB\xBFx\n", false},
    };
    for (const Case& c : cases) {
        Fixture f(c.loaded);
        f.edit(c.at, c.at, c.insert);
        auto snapshot = Saver::snapshot(f.state);
        auto written = f.saver.write(snapshot, f.file);
        ASSERT_TRUE(written);
        EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
        EXPECT_EQ(f.disk(), c.written);
        EXPECT_EQ(f.state.mergeBase(), bytes(c.written));
        EXPECT_EQ(f.state.diskChanged(bytes(c.written)), Change::unchanged());
        EXPECT_EQ(f.state.isDirty(), !c.clean);
        if (c.clean) {
            EXPECT_EQ(f.state.encodedText(), bytes(c.written));
        }
    }
}

// A write tells an unchanged file from one another program changed without
// holding the file whole: the saved text's pieces are encoded as the file is
// read, a stretch at a time. A piece cut inside a surrogate pair is compared
// the slow way, the file read whole. Either way the text is let go once the
// write returns.
TEST(Saver, AWriteComparesTheFileWithTheSavedTextAStretchAtATime) {
    struct Edit {
        std::int64_t start, end;
        std::u16string replacement;
    };
    struct Case {
        const char* name;
        std::string loaded;
        std::vector<Edit> edits;
        std::optional<std::string> disk; // what another program left; none: the file as loaded
        bool writes;
        bool slow = false;
    };
    const std::string crlf = "* One\r\nfirst body\r\n* Two\r\nsecond body\r\n";
    const std::string marked = "\xEF\xBB\xBF* Caf\xC3\xA9\n\xC3\xBC" "ber\n";
    const std::string pair = "* \xF0\x9F\x98\x80 smile\n";
    const Case cases[] = {
        {"two stretches, unchanged", crlf, {{2, 5, u"Uno"}, {30, 30, u"\u00e9!"}}, std::nullopt, true},
        {"two stretches, changed between them", crlf, {{2, 5, u"Uno"}, {30, 30, u"!"}},
         "* One\r\nFIRST body\r\n* Two\r\nsecond body\r\n", false},
        {"changed where the saved text keeps its own", crlf, {{2, 5, u"Uno"}},
         "* Ode\r\nfirst body\r\n* Two\r\nsecond body\r\n", false},
        {"changed in length", crlf, {{0, 0, u"x"}}, crlf + "more\r\n", false},
        {"holding our own text is no saved text", crlf, {{0, 0, u"x"}}, "x" + crlf, false},
        {"a mark and accents, unchanged", marked, {{7, 7, u"\u00e8"}}, std::nullopt, true},
        {"the mark gone", marked, {{7, 7, u"\u00e8"}}, marked.substr(3), false},
        {"a pair cut by an edit, unchanged", pair, {{3, 3, u"x"}}, std::nullopt, true, true},
        {"a pair cut by an edit, changed", pair, {{3, 3, u"x"}}, "* \xF0\x9F\x98\x81 smile\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.loaded, c.disk);
        for (const Edit& e : c.edits)
            f.edit(e.start, e.end, e.replacement);
        const std::u16string text = f.state.text();
        auto snapshot = Saver::snapshot(f.state);
        auto written = f.saver.write(snapshot, f.file);
        EXPECT_EQ(snapshot.text, nullptr);
        // Reads of the whole file: the slow way's first read.
        EXPECT_EQ(f.files->reads - f.files->stretched, c.slow ? 1 : 0);
        EXPECT_EQ(written.has_value(), c.writes);
        if (c.writes) {
            ASSERT_TRUE(written);
            EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
            EXPECT_EQ(f.disk(), utf16ToUtf8(text).insert(0, c.loaded.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : ""));
            EXPECT_FALSE(f.state.isDirty());
        } else {
            EXPECT_TRUE(f.files->written.empty());
            EXPECT_EQ(f.disk(), *c.disk);
        }
    }
}

// The bytes a write makes a stretch at a time, to compare the file with the
// saved text and to write the new one, are those of the text encoded whole,
// wherever the encoder's stretches (65,536 units) and the file's read
// stretches (3 bytes here) cut a pair, a mark or a line end, and whether the
// saved text's piece is the current text's or its own.
TEST(Saver, AWriteMakesTheBytesAStretchAtATimeAsTheWholeTextEncodes) {
    const std::string smile = "\xF0\x9F\x98\x80";
    const auto as = [](std::size_t n) { return std::string(n, 'a'); };
    struct Case {
        const char* name;
        std::string loaded;
        std::int64_t start, end; // the edit
        std::u16string replacement;
        std::optional<std::string> disk; // what another program left; none: the file as loaded
    };
    const std::string across = as(65535) + smile + "\r\nrest\r\n";
    const std::string ownAcross = "* A\n" + as(65535) + smile + as(10) + "\r\n* B\n";
    const Case cases[] = {
        {"a pair across a stretch, typed after", across, 65545, 65545, u"!", std::nullopt},
        {"a pair across a stretch, typed before", across, 0, 0, u"\U0001F600", std::nullopt},
        {"a pair ending a stretch", as(65534) + smile + "\n", 65536, 65536, u"x", std::nullopt},
        {"a pair starting a stretch", as(65536) + smile + "\n", 65538, 65538, u"x", std::nullopt},
        {"marked, a pair across a stretch", "\xEF\xBB\xBF" + across, 2, 3, u"b", std::nullopt},
        {"the saved text's own piece across a stretch", ownAcross, 4, 65550, u"", std::nullopt},
        {"its own piece changed on disk after the pair", ownAcross, 4, 65550, u"",
         "* A\n" + as(65535) + smile + "b" + as(9) + "\r\n* B\n"},
        {"a pair across a stretch changed on disk", across, 65545, 65545, u"!",
         as(65535) + "\xF0\x9F\x98\x81\r\nrest\r\n"},
        {"a byte short on disk", across, 0, 0, u"x", across.substr(0, across.size() - 1)},
        {"a byte more on disk", across, 0, 0, u"x", across + "\n"},
        {"the mark added on disk", across, 0, 0, u"x", "\xEF\xBB\xBF" + across},
        {"emptied", "* A\n", 0, 4, u"", std::nullopt},
        {"marked, emptied", "\xEF\xBB\xBF* A\n", 0, 4, u"", std::nullopt},
        {"an empty file written", "", 0, 0, u"* new\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.loaded, c.disk);
        f.edit(c.start, c.end, c.replacement);
        const std::string expected =
            (c.loaded.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "") + utf16ToUtf8(f.state.text());
        auto snapshot = Saver::snapshot(f.state);
        auto written = f.saver.write(snapshot, f.file);
        EXPECT_EQ(f.files->reads, f.files->stretched); // never read whole
        EXPECT_EQ(written.has_value(), !c.disk);
        if (!written) {
            EXPECT_TRUE(f.files->written.empty());
            continue;
        }
        EXPECT_EQ(written->print, ContentPrint::of(bytes(expected)));
        EXPECT_EQ(written->bytes, std::nullopt);
        EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
        EXPECT_EQ(f.disk(), expected);
        EXPECT_FALSE(f.state.isDirty());
        EXPECT_EQ(f.state.mergeBase(), bytes(expected));
        // A snapshot of the file replaced, unless it was empty.
        EXPECT_EQ(f.store->snapshots,
                  c.loaded.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.loaded});
    }
}

// A file system whose file carries a stamp that its writers move on, as
// the machine's does; a writer that keeps the stamp is the one who lies.
class StampedFileSystem : public ScriptedFileSystem {
  public:
    FileStamp now{1, 2, 0, 100, 100};
    std::optional<FileStamp> stamp(const std::filesystem::path&) override {
        if (!content) return std::nullopt;
        FileStamp s = now;
        s.size = static_cast<std::int64_t>(content->size());
        return s;
    }
    bool hasStamps() const override { return true; }
    std::optional<Bytes> replace(const std::filesystem::path& file, const Bytes& b) override {
        ++now.inode;
        return ScriptedFileSystem::replace(file, b);
    }
};

// A write after a write that the state took in, or the first one after
// the state was read, knows the file by its stamp and reads it only when
// the stamp moved or the state's saved version is another one since; a
// change by another program is still found.
TEST(Saver, AWriteAfterOurOwnOrAfterTheReadKnowsTheFileByItsStamp) {
    struct Case {
        const char* name;
        std::function<void(StampedFileSystem&)> outside; // what another program does meanwhile
        bool savedOnTheSpot;                              // the state saved another way in between
        int readsBefore;                                  // reads before the write swaps
        bool writes;
    };
    const Case cases[] = {
        {"nothing changed", [](StampedFileSystem&) {}, false, 0, true},
        {"changed by another program",
         [](StampedFileSystem& fs) {
             fs.content = bytes("* One\r\nBODY\r\n");
             ++fs.now.modified;
         },
         false, 1, false},
        {"touched only", [](StampedFileSystem& fs) { ++fs.now.changed; }, false, 1, true},
        {"saved on the spot since", [](StampedFileSystem&) {}, true, 1, true},
    };
    // CR LF and a mark: the print made from the text is that of the bytes.
    for (const std::string& loaded : {std::string("* One\r\nbody\r\n"), std::string("\xEF\xBB\xBF* One\nbody\n")})
        for (const bool fromRead : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (fromRead ? ", first write" : ", second write"));
                auto files = std::make_shared<StampedFileSystem>();
                files->content = bytes(loaded);
                Saver saver(files, std::make_shared<RecordingStore>());
                DocumentState state(bytes(loaded), OrgSettings::defaults());
                const auto edit = [&](std::int64_t at) {
                    state.apply({TextEdit{{at, at}, u"!"}}, state.revision());
                };
                std::optional<Saver::Known> known;
                if (fromRead) {
                    const std::optional<Saver::AsRead> read = Saver::asRead(state, *files->stamp("/w/notes.org"));
                    ASSERT_TRUE(read);
                    // Printed after the first edits: the text taken is the one read.
                    edit(5);
                    known = Saver::known(*read);
                } else {
                    edit(5);
                    auto first = Saver::snapshot(state);
                    auto written = saver.write(first, "/w/notes.org");
                    ASSERT_TRUE(written);
                    known = Saver::known(*written);
                    ASSERT_EQ(saver.finish(state, first, std::move(*written), "/w/notes.org"),
                              SaveOutcome::saved());
                }
                ASSERT_TRUE(known);
                if (c.savedOnTheSpot) {
                    edit(0);
                    ASSERT_EQ(saver.save(state, "/w/notes.org"), SaveOutcome::saved());
                }
                c.outside(*files);
                const Bytes onDisk = *files->content;
                edit(1);
                const Bytes expected = state.encodedText();
                int readsBefore = -1;
                files->beforeReplace = [&] { readsBefore = files->reads; };
                files->reads = 0;
                auto second = Saver::snapshot(state);
                auto written = saver.write(second, "/w/notes.org", known);
                EXPECT_EQ(written.has_value(), c.writes);
                if (!written) {
                    EXPECT_EQ(*files->content, onDisk);
                    EXPECT_EQ(files->reads, c.readsBefore);
                    continue;
                }
                EXPECT_EQ(readsBefore, c.readsBefore);
                EXPECT_EQ(saver.finish(state, second, std::move(*written), "/w/notes.org"), SaveOutcome::saved());
                EXPECT_EQ(*files->content, expected);
            }
}

// Only a state that holds the bytes read tells what the file held: one
// with edits, or one read from a file that is not UTF-8, does not.
TEST(Saver, OnlyACleanValidStateTellsTheFileAsRead) {
    const FileStamp stamp{1, 2, 9, 100, 100};
    DocumentState edited(bytes("* A\n"), OrgSettings::defaults());
    edited.apply({TextEdit{{0, 0}, u"x"}}, edited.revision());
    EXPECT_FALSE(Saver::asRead(edited, stamp));
    const DocumentState invalid(Bytes{'*', ' ', 0xFF, '\n'}, OrgSettings::defaults());
    EXPECT_FALSE(Saver::asRead(invalid, stamp));
    const DocumentState empty(Bytes{}, OrgSettings::defaults());
    const std::optional<Saver::AsRead> read = Saver::asRead(empty, stamp);
    ASSERT_TRUE(read);
    const std::optional<Saver::Known> known = Saver::known(*read);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->print, ContentPrint::of(Bytes{}));
    EXPECT_EQ(known->stamp, stamp);
}

// A state that took in another version while its write was in flight, or
// that can no longer tell what it wrote, reads the written file again: the
// write kept only its print.
TEST(Saver, AFinishThatNeedsTheBytesWrittenReadsThemBack) {
    {
        Fixture f("* A\nbody\n");
        f.edit(3, 3, u"!");
        auto snapshot = Saver::snapshot(f.state);
        auto written = f.saver.write(snapshot, f.file);
        ASSERT_TRUE(written);
        // Reloaded meanwhile from a version the write then replaced.
        EXPECT_EQ(f.state.diskChanged(bytes("* A\nbody\nmore\n")).kind, Change::Kind::merged);
        const int reads = f.files->reads;
        const SaveOutcome outcome = f.saver.finish(f.state, snapshot, std::move(*written), f.file);
        EXPECT_EQ(outcome.kind, Kind::changedAfterWrite);
        EXPECT_EQ(f.files->reads, reads + 1);
        EXPECT_EQ(f.state.text(), u"* A!\nbody\n");
        EXPECT_FALSE(f.state.isDirty());
    }
    // The state forgot the edits since the snapshot, and the file changed
    // again before the state took the outcome in: both versions are kept
    // and the change is taken in.
    const std::string line(70000, 'c');
    const std::string rest = "\nkeep\nkeep\nkeep\n";
    const std::string ours = "A\nsep\nsep\n" + line + rest;
    for (const bool changedAgain : {false, true}) {
        SCOPED_TRACE(changedAgain);
        Fixture f("a\nsep\nsep\n" + line + rest);
        f.edit(0, 1, u"A");
        auto snapshot = Saver::snapshot(f.state);
        auto written = f.saver.write(snapshot, f.file);
        ASSERT_TRUE(written);
        std::vector<TextEdit> many;
        for (std::int64_t i = 0; i < 65537; ++i)
            many.push_back(TextEdit{{10 + i, 11 + i}, u"d"});
        f.state.apply(many, f.state.revision());
        const std::u16string edited = f.state.text();
        if (changedAgain) f.files->content = bytes(ours + "more\n");
        const SaveOutcome outcome = f.saver.finish(f.state, snapshot, std::move(*written), f.file);
        if (!changedAgain) {
            EXPECT_EQ(outcome, SaveOutcome::saved());
            EXPECT_EQ(f.state.savedText(), utf8ToUtf16(ours));
            EXPECT_EQ(f.state.text(), edited);
            EXPECT_TRUE(f.store->kept.empty());
        } else {
            EXPECT_EQ(outcome.kind, Kind::changedAfterWrite);
            EXPECT_EQ(f.state.savedText(), utf8ToUtf16(ours + "more\n"));
            EXPECT_EQ(f.state.text(), edited + u"more\n");
            ASSERT_EQ(f.store->kept.size(), 2u);
            EXPECT_EQ(f.store->kept[0].first, "local");
            EXPECT_EQ(f.store->kept[1], (std::pair<std::string, std::string>{"external", ours + "more\n"}));
        }
    }
}

// Edits made while a write is in flight stay unsaved, and the snapshot
// being written is not changed by them.
TEST(Saver, EditsWhileTheFileIsWrittenStayUnsaved) {
    Fixture f("* A\nbody\n");
    f.edit(3, 3, u"!");
    auto snapshot = Saver::snapshot(f.state);
    f.edit(0, 0, u"x"); // before the write starts
    EXPECT_EQ(snapshot.text->whole(), u"* A!\nbody\n");
    auto written = f.saver.write(snapshot, f.file);
    ASSERT_TRUE(written);
    f.edit(11, 11, u"y"); // while it is written
    f.edit(1, 2, u"");
    EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
    EXPECT_EQ(f.disk(), "* A!\nbody\n");
    EXPECT_EQ(f.state.text(), u"x A!\nbody\ny");
    EXPECT_EQ(f.state.savedText(), u"* A!\nbody\n");
    EXPECT_TRUE(f.state.isSaved(bytes("* A!\nbody\n")));
    EXPECT_TRUE(f.state.isDirty());
    f.state.undo();
    f.state.undo();
    f.state.undo();
    EXPECT_EQ(f.state.text(), u"* A!\nbody\n");
    EXPECT_FALSE(f.state.isDirty());
}

// Keys typed while a write encodes the text make new versions of its chunks
// beside the one the encoder reads a stretch at a time: the file gets
// the text as the snapshot took it, byte for byte, and the next save the
// edits. The text spans several of the encoder's stretches and holds pairs
// and CR LF, so that edits land before, inside and after what is encoded.
// When another reader holds the text as one string too, it and the snapshot
// keep the text they had.
TEST(Saver, KeysTypedWhileTheTextIsEncodedGoOnAndTheFileGetsTheSnapshot) {
    std::string loaded = "\xEF\xBB\xBF";
    for (int i = 0; i < 6000; ++i)
        loaded += "* Heading " + std::to_string(i) + " \xF0\x9F\x98\x80\r\nbody \xC3\xA9 text\r\n";
    enum class When { beforeTheWrite, whileItRuns, withAnotherReader };
    for (const When when : {When::beforeTheWrite, When::whileItRuns, When::withAnotherReader}) {
        SCOPED_TRACE(static_cast<int>(when));
        Fixture f(loaded);
        f.edit(10, 10, u"first ");
        const std::u16string taken = f.state.text();
        const std::string expected = "\xEF\xBB\xBF" + utf16ToUtf8(taken);
        auto snapshot = Saver::snapshot(f.state);
        // Inserts and deletions all over the text, some of them between the
        // two halves of a pair.
        const auto type = [&](int k) {
            const auto size = static_cast<std::int64_t>(f.state.size());
            const std::int64_t at = size - 1 - (static_cast<std::int64_t>(k) * 7919) % size;
            if (k % 3 == 2) {
                f.edit(at, std::min(size, at + 5), u"");
            } else {
                f.edit(at, at, k % 3 ? u"\U0001F601" : u"\r\nx");
            }
        };
        std::optional<Saver::Written> written;
        if (when == When::whileItRuns) {
            std::thread writer([&] { written = f.saver.write(snapshot, f.file); });
            for (int k = 0; k < 300; ++k)
                type(k);
            writer.join();
        } else {
            for (int k = 0; k < 300; ++k) {
                const bool held = when == When::withAnotherReader && k == 150;
                const auto reader = held ? f.state.sharedText() : nullptr;
                type(k);
            }
            EXPECT_EQ(snapshot.text->whole(), taken);
            written = f.saver.write(snapshot, f.file);
        }
        // While the write runs the edits make new versions of the chunks
        // beside the one it encodes; once it has ended first (a slow, loaded
        // machine types slower than it encodes), the snapshot this test still
        // holds is a reader like any other: either way the bytes below hold.
        ASSERT_TRUE(written);
        const std::u16string edited = f.state.text();
        EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
        EXPECT_EQ(f.disk(), expected);
        EXPECT_EQ(f.state.text(), edited);
        EXPECT_TRUE(f.state.isDirty());
        EXPECT_TRUE(f.state.isSaved(bytes(expected)));
        // The next write takes the edits.
        auto next = Saver::snapshot(f.state);
        auto again = f.saver.write(next, f.file);
        ASSERT_TRUE(again);
        EXPECT_EQ(f.saver.finish(f.state, next, std::move(*again), f.file), SaveOutcome::saved());
        EXPECT_EQ(f.disk(), "\xEF\xBB\xBF" + utf16ToUtf8(edited));
        EXPECT_FALSE(f.state.isDirty());
    }
}

// A write in flight while more edits are made than the state remembers: the
// bytes written still become the saved text, so nothing deleted meanwhile
// comes back as if the file had brought it.
TEST(Saver, EditsPastWhatTheStateRemembersWhileTheFileIsWrittenStayDeleted) {
    const std::string line(70000, 'c');
    Fixture f("a\n" + line + "\n");
    f.edit(2, 2, u"b\n");
    auto snapshot = Saver::snapshot(f.state);
    auto written = f.saver.write(snapshot, f.file);
    ASSERT_TRUE(written);
    f.edit(2, 4, u"");
    std::vector<TextEdit> many;
    for (std::int64_t i = 0; i < 65537; ++i)
        many.push_back(TextEdit{{2 + i, 3 + i}, u"d"});
    f.state.apply(many, f.state.revision());
    const std::u16string edited = f.state.text();
    EXPECT_EQ(f.saver.finish(f.state, snapshot, std::move(*written), f.file), SaveOutcome::saved());
    EXPECT_EQ(f.disk(), "a\nb\n" + line + "\n");
    EXPECT_EQ(f.state.text(), edited);
    EXPECT_EQ(f.state.savedText(), utf8ToUtf16("a\nb\n" + line + "\n"));
    EXPECT_TRUE(f.state.isDirty());
}

// A write of a real file of many read stretches compares the file with the
// saved text, and reads back what it wrote, a stretch at a time: a change
// anywhere is found, a version another program writes before, at the last
// moment or just after the write is kept or followed byte for byte, and the
// snapshot of the replaced file holds it whole.
TEST(Saver, AWriteOfAFileOfManyStretchesFindsEveryOutsideVersion) {
    using Step = CoordinatedFileSystem::Step;
    enum class When { never, beforeTheWrite, atTheLastMoment, afterTheWrite };
    struct Change {
        const char* name;
        // What the other program makes of a text.
        std::function<std::string(std::string, const std::string& end)> apply;
    };
    const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos);
        return text.replace(at, from.size(), to);
    };
    const Change changes[] = {
        {"a heading deep in the file, in place",
         [&](std::string t, const std::string&) { return replaced(std::move(t), "Heading 5000 ", "HEADING 5000 "); }},
        {"a heading deep in the file, longer",
         [&](std::string t, const std::string&) { return replaced(std::move(t), "Heading 5000 ", "Heading 5000 theirs "); }},
        {"a line added at the end", [](std::string t, const std::string& end) { return t + "* Theirs" + end; }},
        {"the last line gone", [&](std::string t, const std::string& end) {
             const std::size_t last = t.rfind("body", t.size() - end.size() - 1);
             return t.substr(0, last);
         }},
    };
    for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
        std::string loaded = end == "\r\n" ? "\xEF\xBB\xBF" : "";
        for (int i = 0; i < 8000; ++i)
            loaded += "* Heading " + std::to_string(i) + " \xC3\xA9" + end + "body " + std::to_string(i) + end;
        for (const When when : {When::never, When::beforeTheWrite, When::atTheLastMoment, When::afterTheWrite}) {
            for (const Change& change : changes) {
                if (when == When::never && &change != &changes[0]) continue;
                SCOPED_TRACE(std::string(change.name) + ", when " + std::to_string(static_cast<int>(when)) +
                             (end == "\n" ? ", LF" : ", CR LF"));
                testing::TempFolder dir;
                const auto file = dir / "notes.org";
                testing::writeFile(file, loaded);
                auto files = std::make_shared<CoordinatedFileSystem>(false);
                auto store = std::make_shared<FileRecoveryStore>(dir / "Recovery", 20);
                Saver saver(files, store);
                DocumentState state(*files->read(file), OrgSettings::defaults());
                // Edits at the start and in the middle, so that the saved
                // text is pieces of its own and stretches of the new bytes.
                state.apply({TextEdit{{2, 2}, u"Ours "}}, state.revision());
                const auto middle = static_cast<std::int64_t>(state.text().find(u"Heading 4000 "));
                state.apply({TextEdit{{middle, middle}, u"ours "}}, state.revision());
                const std::string mark = end == "\r\n" ? "\xEF\xBB\xBF" : "";
                const std::string ours = mark + utf16ToUtf8(state.text());
                const std::string theirs = change.apply(when == When::afterTheWrite ? ours : loaded, end);
                if (when == When::beforeTheWrite) testing::writeFile(file, theirs);
                bool changed = false;
                files->onStep = [&](Step step) {
                    if (changed) return;
                    if ((when == When::atTheLastMoment && step == Step::temporaryWritten) ||
                        (when == When::afterTheWrite && step == Step::finished)) {
                        testing::writeFile(file, theirs);
                        changed = true;
                    }
                };
                auto snapshot = Saver::snapshot(state);
                auto written = saver.write(snapshot, file);
                std::vector<std::string> kept;
                for (const auto& version : store->versions(file))
                    kept.push_back(testing::readFile(version));
                if (when == When::beforeTheWrite) {
                    EXPECT_FALSE(written);
                    EXPECT_EQ(testing::readFile(file), theirs);
                    EXPECT_TRUE(kept.empty());
                    continue;
                }
                ASSERT_TRUE(written);
                const SaveOutcome outcome = saver.finish(state, snapshot, std::move(*written), file);
                const std::string after = mark + utf16ToUtf8(state.text());
                for (const auto& version : store->versions(file))
                    if (std::find(kept.begin(), kept.end(), testing::readFile(version)) == kept.end())
                        kept.push_back(testing::readFile(version));
                // The first save of the file keeps a snapshot of what it replaced.
                EXPECT_NE(std::find(kept.begin(), kept.end(), loaded), kept.end());
                switch (when) {
                case When::never:
                    EXPECT_EQ(outcome, SaveOutcome::saved());
                    EXPECT_EQ(testing::readFile(file), ours);
                    EXPECT_EQ(kept.size(), 1u);
                    EXPECT_FALSE(state.isDirty());
                    break;
                case When::atTheLastMoment:
                    // Theirs is kept, and merged into ours.
                    EXPECT_EQ(outcome.kind, Kind::overwroteExternalChange);
                    EXPECT_EQ(testing::readFile(file), ours);
                    EXPECT_NE(std::find(kept.begin(), kept.end(), theirs), kept.end());
                    EXPECT_EQ(after, change.apply(ours, end));
                    break;
                case When::afterTheWrite:
                    // The document follows the file.
                    EXPECT_EQ(outcome.kind, Kind::changedAfterWrite);
                    EXPECT_EQ(testing::readFile(file), theirs);
                    EXPECT_EQ(after, theirs);
                    EXPECT_FALSE(state.isDirty());
                    break;
                case When::beforeTheWrite:
                    break;
                }
            }
        }
    }
}

TEST(Saver, SavesRealFiles) {
    testing::TempFolder dir;
    const auto file = dir / "notes.org";
    testing::writeFile(file, "* A\n* B\n* C\n");
    auto files = std::make_shared<CoordinatedFileSystem>(false);
    auto store = std::make_shared<FileRecoveryStore>(dir / "Recovery", 20);
    Saver saver(files, store);
    DocumentState state(*files->read(file), OrgSettings::defaults());
    state.apply({TextEdit{{3, 3}, u"!"}}, 0);
    testing::writeFile(file, "* A\n* B\n* C!\n"); // another program
    EXPECT_EQ(saver.save(state, file).kind, Kind::mergedAndSaved);
    EXPECT_EQ(testing::readFile(file), "* A!\n* B\n* C!\n");
    EXPECT_EQ(store->versions(file).size(), 3u); // external, local and the snapshot of the disk
}

// On the machine's file system a write knows the file it left by its stamp
// and reads it back only when something wrote it since: a program that
// writes it in place right after, to the same size, is still followed.
TEST(Saver, AWriteReadsBackOnlyAFileWrittenSinceItsReplacement) {
    class Counting : public CoordinatedFileSystem {
      public:
        Counting() : CoordinatedFileSystem(false) {}
        int reads = 0;
        std::optional<Bytes> read(const std::filesystem::path& file) override {
            ++reads;
            return CoordinatedFileSystem::read(file);
        }
        bool readInStretches(const std::filesystem::path& file, const std::function<void(Stretch)>& take) override {
            ++reads;
            return CoordinatedFileSystem::readInStretches(file, take);
        }
    };
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside);
        testing::TempFolder dir;
        const auto file = dir / "notes.org";
        testing::writeFile(file, "* A\n* B\n");
        auto files = std::make_shared<Counting>();
        files->onStep = [&](CoordinatedFileSystem::Step step) {
            // The clock moves past the write, as it does while a large file
            // is flushed.
            if (step == CoordinatedFileSystem::Step::temporaryWritten)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (step == CoordinatedFileSystem::Step::finished && outside)
                std::ofstream(file, std::ios::binary) << "* A\n* C!\n";
        };
        Saver saver(files, std::make_shared<FileRecoveryStore>(dir / "Recovery", 20));
        DocumentState state(*files->read(file), OrgSettings::defaults());
        state.apply({TextEdit{{3, 3}, u"!"}}, 0);
        files->reads = 0;
        auto snapshot = Saver::snapshot(state);
        auto written = saver.write(snapshot, file);
        ASSERT_TRUE(written);
        // The check before; after it, a read by print and one whole.
        EXPECT_EQ(files->reads, outside ? 3 : 1);
        EXPECT_EQ(written->stamp.has_value(), !outside);
        const SaveOutcome outcome = saver.finish(state, snapshot, std::move(*written), file);
        EXPECT_EQ(outcome.kind, outside ? Kind::changedAfterWrite : Kind::saved);
        EXPECT_EQ(utf16ToUtf8(state.text()), outside ? "* A\n* C!\n" : "* A!\n* B\n");
        EXPECT_EQ(testing::readFile(file), outside ? "* A\n* C!\n" : "* A!\n* B\n");
    }
}

// A program that writes the file between a write's look at it and the
// replacement is caught by what the replacement swaps out, whether the file
// was known by the stamp of our last write or read before writing: in place
// to the same size, or renamed over it keeping the old times.
TEST(Saver, AWriterJustBeforeTheReplacementIsCaughtOnTheMachinesFiles) {
    const std::string loaded = "* A\n* B\n";
    for (const bool renamed : {false, true})
        for (const bool known : {false, true}) {
            SCOPED_TRACE(std::to_string(renamed) + std::to_string(known));
            testing::TempFolder dir;
            const auto file = dir / "notes.org";
            testing::writeFile(file, loaded);
            auto files = std::make_shared<CoordinatedFileSystem>(false);
            auto store = std::make_shared<RecordingStore>();
            Saver saver(files, store);
            DocumentState state(*files->read(file), OrgSettings::defaults());
            std::optional<Saver::Known> last;
            if (known) {
                state.apply({TextEdit{{3, 3}, u"!"}}, state.revision());
                auto first = Saver::snapshot(state);
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the clock moves past the file's write
                auto written = saver.write(first, file);
                ASSERT_TRUE(written);
                last = Saver::known(*written);
                ASSERT_TRUE(last);
                ASSERT_EQ(saver.finish(state, first, std::move(*written), file), SaveOutcome::saved());
            }
            const std::string disk = testing::readFile(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            files->onStep = [&](CoordinatedFileSystem::Step step) {
                if (step != CoordinatedFileSystem::Step::temporaryWritten) return;
                std::string outside = disk;
                outside[outside.find('B')] = 'Z';
                struct stat was {};
                ::stat(file.c_str(), &was);
                const auto target = renamed ? dir / "theirs.tmp" : file;
                testing::writeFile(target, outside);
                if (renamed) {
                    const timespec times[2] = {was.st_atim, was.st_mtim};
                    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
                    std::filesystem::rename(target, file);
                }
                files->onStep = nullptr;
            };
            state.apply({TextEdit{{0, 0}, u"x"}}, state.revision());
            auto snapshot = Saver::snapshot(state);
            auto written = saver.write(snapshot, file, last);
            ASSERT_TRUE(written);
            EXPECT_TRUE(written->overwrote);
            ASSERT_TRUE(written->old);
            EXPECT_NE(std::string(written->old->begin(), written->old->end()).find("* Z"), std::string::npos);
            ASSERT_FALSE(store->kept.empty());
            EXPECT_EQ(store->kept.back().first, "external");
        }
}

// The hour's snapshot of the version a write replaces is the file swapped
// out itself, moved into the recovery folder and made private there: the
// person's file keeps its mode, and the snapshot holds exactly the bytes
// replaced (line ends and mark as they were). A file with another name is
// written over in place, so its snapshot is written from the saved text.
TEST(Saver, TheVersionAWriteReplacesIsTheHoursSnapshot) {
    const auto inodeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    for (const std::string loaded : {"* A\nbody\n", "* A\r\nbody\r\n", "\xEF\xBB\xBF* A\nbody\n"})
        for (const bool fromRead : {false, true})
            for (const bool linked : {false, true}) {
                SCOPED_TRACE(::testing::PrintToString(loaded) + (fromRead ? " known as read" : " read again") +
                             (linked ? ", with another name" : ""));
                testing::TempFolder dir;
                const auto file = dir / "notes.org";
                const auto other = dir / "other.org";
                testing::writeFile(file, loaded);
                ::chmod(file.c_str(), 0640);
                if (linked) std::filesystem::create_hard_link(file, other);
                const auto before = inodeOf(file);
                auto files = std::make_shared<CoordinatedFileSystem>(false);
                auto store = std::make_shared<FileRecoveryStore>(dir / "Recovery", 20);
                Saver saver(files, store);
                DocumentState state(*files->read(file), OrgSettings::defaults());
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the clock moves past the file's write
                std::optional<Saver::Known> known;
                if (fromRead) {
                    const std::optional<Saver::AsRead> read = Saver::asRead(state, *files->stamp(file));
                    ASSERT_TRUE(read);
                    known = Saver::known(*read);
                }
                const auto save = [&](std::int64_t at) {
                    state.apply({TextEdit{{at, at}, u"!"}}, state.revision());
                    auto snapshot = Saver::snapshot(state);
                    auto written = saver.write(snapshot, file, known);
                    ASSERT_TRUE(written);
                    known = Saver::known(*written);
                    ASSERT_EQ(saver.finish(state, snapshot, std::move(*written), file), SaveOutcome::saved());
                    const Bytes encoded = state.encodedText();
                    EXPECT_EQ(testing::readFile(file), std::string(encoded.begin(), encoded.end()));
                };
                save(4);
                auto kept = store->versions(file);
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_EQ(kept[0].filename().string().substr(20, 10), "-snapshot-");
                EXPECT_EQ(testing::readFile(kept[0]), loaded);
                EXPECT_EQ(modeOf(kept[0]), 0600u);
                EXPECT_EQ(modeOf(kept[0].parent_path()), 0700u);
                EXPECT_EQ(modeOf(file), 0640u);
                EXPECT_EQ(inodeOf(kept[0]) == before, !linked);
                if (linked) {
                    EXPECT_EQ(testing::readFile(other), testing::readFile(file));
                    EXPECT_EQ(modeOf(other), 0640u);
                }
                // Within the hour no other is kept, and the folder keeps
                // nothing of the replacements beside the file.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                save(5);
                EXPECT_EQ(store->versions(file).size(), 1u);
                std::size_t items = 0;
                for (const auto& entry : std::filesystem::directory_iterator(dir.path())) items += !entry.is_directory();
                EXPECT_EQ(items, linked ? 2u : 1u);
            }
}

// A child saves two texts in turn as fast as it can and is killed at random
// moments; the file must always hold one of them whole.
TEST(Saver, SurvivesBeingKilledAtAnyMoment) {
    testing::TempFolder dir, recovery;
    const auto file = dir / "notes.org";
    std::string one, two;
    for (int i = 0; i < 1500; ++i) {
        one += "* Heading " + std::to_string(i) + "\nSome body text of the first version.\n";
        two += "* Other " + std::to_string(i) + "\nThe second version, a little longer than the first one.\n";
    }
    testing::writeFile(file, one);
    std::mt19937 random(12345);
    int kills = 0, interrupted = 0; // temporary items left by kills in the middle of a replacement
    for (int round = 0; round < 200; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                auto files = std::make_shared<CoordinatedFileSystem>(false);
                Saver saver(files, std::make_shared<FileRecoveryStore>(recovery.path(), 20));
                // Both edited states are made before the saving starts, so
                // that the loop spends its time saving.
                DocumentState toTwo(bytes(one), OrgSettings::defaults()), toOne(bytes(two), OrgSettings::defaults());
                toTwo.apply({TextEdit{{0, static_cast<std::int64_t>(one.size())}, utf8ToUtf16(two)}}, 0);
                toOne.apply({TextEdit{{0, static_cast<std::int64_t>(two.size())}, utf8ToUtf16(one)}}, 0);
                bool holdsOne = *files->read(file) == bytes(one);
                (void)!::write(ready[1], "r", 1);
                for (;;) {
                    DocumentState state = holdsOne ? toTwo : toOne;
                    saver.save(state, file);
                    holdsOne = !holdsOne;
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        char signal = 0;
        ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);
        std::uniform_int_distribution<int> wait(0, 20000);
        ::usleep(static_cast<useconds_t>(wait(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself at round " << round;
        kills += WTERMSIG(status) == SIGKILL;

        const std::string content = testing::readFile(file);
        ASSERT_TRUE(content == one || content == two) << "round " << round << ": " << content.size() << " bytes";
        // Whatever a killed save left beside the file is what the next start removes.
        for (const auto& name : dir.names()) {
            if (name == "notes.org") continue;
            EXPECT_EQ(name.rfind(".notes.org.quivane-", 0), 0u) << name;
            ++interrupted;
        }
        // ... after keeping those that differ from the file, since each may be
        // the only copy of a version.
        FileRecoveryStore store(recovery.path(), 20);
        CoordinatedFileSystem::removeLeftovers(file, [&](const Bytes& b, const char* label) {
            const std::string kept(b.begin(), b.end());
            EXPECT_TRUE(kept == one || kept == two)
                << "round " << round << ": a torn version of " << kept.size() << " bytes";
            store.keep(b, file, label);
        });
        EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"}) << "round " << round;
    }
    EXPECT_EQ(kills, 200);
    RecordProperty("interruptedReplacements", interrupted);
}

// Another program writes the file after the save's last read; the save is
// killed between two steps of its replacement. What the other program wrote
// must survive: in the file, in the recovery store, or beside the file until
// the next save's sweep keeps it.
TEST(Saver, AnOutsideWriteSurvivesAKillBetweenTheStepsOfASave) {
    using Step = CoordinatedFileSystem::Step;
    for (const bool offTheDocumentsThread : {false, true})
    for (const Step stop : {Step::temporaryWritten, Step::exchanged, Step::swappedOutKept, Step::finished}) {
        SCOPED_TRACE(static_cast<int>(stop) + (offTheDocumentsThread ? 10 : 0));
        testing::TempFolder dir, recovery;
        const auto file = dir / "notes.org";
        testing::writeFile(file, "* A\n");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto files = std::make_shared<CoordinatedFileSystem>(false);
            files->onStep = [&](Step step) {
                if (step == Step::temporaryWritten) testing::writeFile(file, "* A\n* Theirs\n");
                if (step == stop) ::_exit(0);
            };
            Saver saver(files, std::make_shared<FileRecoveryStore>(recovery.path(), 20));
            DocumentState state(bytes("* A\n"), OrgSettings::defaults());
            state.apply({TextEdit{{4, 4}, u"* Mine\n"}}, 0);
            try {
                if (offTheDocumentsThread) {
                    auto snapshot = Saver::snapshot(state);
                    saver.write(snapshot, file);
                } else {
                    saver.save(state, file);
                }
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        // The next start saves the file again, sweeping what the kill left.
        auto files = std::make_shared<CoordinatedFileSystem>(false);
        auto store = std::make_shared<FileRecoveryStore>(recovery.path(), 20);
        Saver saver(files, store);
        DocumentState state(*files->read(file), OrgSettings::defaults());
        state.apply({TextEdit{{0, 0}, u"# later\n"}}, 0);
        saver.save(state, file);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.org"});
        std::vector<std::string> copies{testing::readFile(file)};
        for (const auto& version : store->versions(file))
            copies.push_back(testing::readFile(version));
        EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [](const std::string& c) {
            return c.find("* Theirs\n") != std::string::npos;
        }));
    }
}

} // namespace
} // namespace quivane
