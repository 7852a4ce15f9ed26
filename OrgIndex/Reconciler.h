#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgIndex/Discovery.h"
#include "OrgIndex/FileRecord.h"
#include "OrgIndex/IndexStore.h"

namespace quivane {

// What one pass did.
struct ReconcileReport {
    std::vector<std::string> indexed; // records written, in the order of the found files
    std::vector<std::string> touched; // modification time only
    std::vector<std::string> moved;   // new paths of moved files
    std::vector<std::string> removed; // in path order
    std::int64_t unchanged = 0;
    std::vector<std::string> placeholders; // cloud files not yet downloaded (none on Linux)
    // Of `indexed`, those made from a written version instead of being read.
    std::vector<std::string> fromVersions;
    // Of `indexed`, the files whose headings could not be read, each with
    // the sentence saying why: they are listed without rows.
    std::vector<std::pair<std::string, std::string>> failed;

    bool operator==(const ReconcileReport&) const = default;
};

// The versions of files that the program just wrote from an open document,
// each kept until a pass meets its file: that file's record is then made
// from the document's own tree and model instead of reading and parsing the
// file again. Shared by the threads that put and take.
class WrittenVersions {
  public:
    struct Version {
        // The file as found right after the write: a file found otherwise
        // has changed since, and is read.
        std::int64_t size = 0;
        double mtime = 0;
        OrgTree tree;
        // The model of `tree`, when the document had it made; else one is
        // made from the tree.
        std::shared_ptr<const DocumentModel> model;
        bool hasBOM = false;
        // What the text was parsed with: the index's settings must be the same.
        OrgSettings parsedWith;
    };

    // Replaces the version kept for the path; the number names this one.
    std::uint64_t put(const std::string& path, Version version);
    // The version kept for a file found with this size and time, taken out;
    // one kept for another size or time is dropped. The file then counts as
    // being written at that size and time until `release`.
    std::optional<Version> take(const std::string& path, std::int64_t size, double mtime);
    // Whether a pass took a version of the file at this size and time and
    // has not released it: another pass that meets the same file meanwhile
    // leaves it to that one instead of reading and parsing it again.
    bool beingWritten(const std::string& path, std::int64_t size, double mtime) const;
    // The pass that took a version of the path is done with it.
    void release(const std::string& path, std::int64_t size, double mtime);
    // Drops the version `put` numbered, unless a later one replaced it.
    void drop(const std::string& path, std::uint64_t number);
    bool holds(const std::string& path) const;

    // A write of the path has begun: `version` holds the tree of the text it
    // writes (its size and time are not known yet). A pass that meets the
    // file before the write's version is put makes its record from that
    // tree when the file's bytes are the tree's text, instead of parsing the
    // file a second time beside the document. Kept only while the writer
    // holds `version`.
    void expect(const std::string& path, const std::shared_ptr<const Version>& version);
    // The versions of the writes of the path still under way, oldest first.
    std::vector<std::shared_ptr<const Version>> expected(const std::string& path) const;

    // A load of the file into the editor has begun: a pass that meets the
    // file meanwhile waits for the load's parse and makes its record from
    // that tree, instead of reading and parsing the file beside it. The
    // loader holds the Load and gives it its version (the size and time the
    // read found, unchanged across it) once the parse is made; a Load let
    // go without one (the read failed, or the file changed meanwhile) sends
    // the pass to read the file itself.
    class Load {
      public:
        struct State;
        explicit Load(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~Load();
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;
        void done(Version version);

      private:
        std::shared_ptr<State> state_;
    };
    std::shared_ptr<Load> loading(const std::string& path);
    // Waits while loads of the path are under way, at most `patience`; the
    // version the latest of them gave, if any.
    std::optional<Version> awaitLoad(const std::string& path, std::chrono::milliseconds patience) const;
    // Whether a load of the path is under way or has ended with a version.
    bool isLoading(const std::string& path) const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::pair<std::uint64_t, Version>> versions_;
    std::uint64_t count_ = 0;
    // Taken versions by path: their size and time, once per pass that holds one.
    std::unordered_multimap<std::string, std::pair<std::int64_t, double>> writing_;
    // The versions of writes under way, by path; their writers hold them.
    std::unordered_map<std::string, std::vector<std::weak_ptr<const Version>>> expected_;
    // The loads under way or just ended, by path; their loaders hold them.
    std::unordered_map<std::string, std::vector<std::weak_ptr<Load::State>>> loads_;
};

// Brings the index in step with one root folder, by a full pass or by the
// paths that changed, in one transaction per pass. Only new and changed
// files are parsed; a file that only changed its name keeps its rows.
// A plain value: passes may run on any thread, the store serialises them.
struct Reconciler {
    std::shared_ptr<IndexStore> index;
    IndexSettings settings;
    ScanRules rules;
    // Files just written from open documents; none when empty.
    std::shared_ptr<WrittenVersions> written;
    // A record made from a version with more headings than this is written a
    // batch of this many headings at a time, so that the bodies of a large
    // file are never all held at once.
    // Such a record reads its model from the tree a few top-level sections
    // at a time instead of taking the document's.
    static constexpr std::size_t defaultHeadingBatch = 2048;
    std::size_t headingBatch = defaultHeadingBatch;
    // A file read whole of more bytes than this is parsed into a tree whose
    // rows are made a batch of headings at a time, as a version's are: its
    // bytes and text go once parsed, and its whole model and all its bodies
    // are never held (for a file of hundreds of megabytes, each as large as
    // the editor's own copy).
    static constexpr std::size_t defaultBatchedReadBytes = std::size_t{1} << 20;
    std::size_t batchedReadBytes = defaultBatchedReadBytes;
    // How long a pass waits for the editor's load of a file it meets: a
    // load that never ends (a test's executor that does not run it) leaves
    // the pass to read the file itself.
    std::chrono::milliseconds loadPatience{120000};

    // Scans the root. Fails with the scan's error (a root that cannot be
    // listed keeps its rows) or the store's.
    ReconcileReport reconcile(const std::string& root) const;
    // Examines the given paths below the root. A path that is a folder (a
    // folder created, renamed or moved) is walked, and stored files below a
    // given path are compared too, so that a moved folder's files move in the
    // index instead of staying behind.
    ReconcileReport reconcile(const std::string& root, const std::vector<std::string>& paths) const;
    // The comparison both passes share: found files against known states.
    ReconcileReport reconcile(const std::string& root, const std::vector<DiscoveredFile>& found,
                              const std::unordered_map<std::string, FileState>& known) const;
};

// How many files the passes of this process have read whole, for tests.
std::int64_t filesReadByPasses();

// The bytes of a regular file (a link to one is followed); nothing for a
// missing or unreadable file and for anything else, such as a FIFO or a
// device, which could block or never end. A file larger than the bound on an
// Org file is not read (nor held beyond the bound when it grows while read):
// nothing, with `tooLarge` set.
std::optional<std::vector<std::uint8_t>> readIndexedFile(const std::string& path, bool* tooLarge = nullptr);

} // namespace quivane
