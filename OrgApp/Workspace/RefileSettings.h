#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Support/SharedText.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {

// The content hash of one reading of a file, shared by every target made
// from that reading instead of copied into each.
class SharedHash {
  public:
    SharedHash() = default;
    SharedHash(std::string hash)
        : hash_(hash.empty() ? nullptr : std::make_shared<const std::string>(std::move(hash))) {}
    SharedHash(const char* hash) : SharedHash(std::string(hash)) {}

    const std::string& str() const { return hash_ ? *hash_ : none(); }
    operator const std::string&() const { return str(); }
    bool empty() const { return !hash_; }

    friend bool operator==(const SharedHash& a, const SharedHash& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedHash& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedHash& a, const char* b) { return a.str() == b; }

  private:
    static const std::string& none() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> hash_;
};

// One place to refile to: a heading, or a whole file (no start), with what
// finds it again after the file changed. A workspace offers tens of
// thousands, so the texts of one file's targets share one buffer.
struct RefileTarget {
    SharedText label;
    SharedText path;
    std::optional<std::int64_t> start; // the heading line's first character
    SharedText title;
    std::int64_t level = 0;
    SharedHash contentHash; // of the file `start` was computed from; may be empty
    bool operator==(const RefileTarget&) const = default;

    // Where the target starts in the document now: the stored start while
    // the file is as it was, else the first heading of the same title and
    // level. The outer nothing: not found; the inner: the file's top level.
    std::optional<std::optional<std::int64_t>> locate(const DocumentState& document) const;
};

// Where entries may be refiled to and how the places are labelled, written
// as the Lisp value of the Emacs refile variables.
struct RefileSettings {
    // Which files a rule covers.
    struct Paths {
        std::vector<std::u16string> paths; // relative: to the open file's folder, else the first root
        bool operator==(const Paths&) const = default;
    };
    struct Current { // the file open in the focused pane
        bool operator==(const Current&) const = default;
    };
    struct AgendaFiles {
        bool operator==(const AgendaFiles&) const = default;
    };
    struct Workspace { // every Org file of the workspace
        bool operator==(const Workspace&) const = default;
    };
    using Files = std::variant<Paths, Current, AgendaFiles, Workspace>;

    // Which headings of those files.
    struct Spec {
        enum class Kind { tag, todo, regexp, level, maxLevel, all };
        Kind kind = Kind::all;
        std::u16string text;     // tag, todo, regexp
        std::int64_t number = 0; // level, maxLevel
        bool operator==(const Spec&) const = default;

        static Spec tag(std::u16string t) { return {Kind::tag, std::move(t), 0}; }
        static Spec todo(std::u16string k) { return {Kind::todo, std::move(k), 0}; }
        static Spec regexp(std::u16string r) { return {Kind::regexp, std::move(r), 0}; }
        static Spec level(std::int64_t n) { return {Kind::level, {}, n}; }
        static Spec maxLevel(std::int64_t n) { return {Kind::maxLevel, {}, n}; }
        static Spec all() { return {}; }
    };

    struct Target {
        Files files;
        Spec spec;
        bool operator==(const Target&) const = default;
    };

    enum class OutlinePath { none, full, file, fullFilePath, bufferName, title };
    enum class Creating { no, yes, confirm };

    // A specification that can't be used, with the sentence saying why.
    struct Failure {
        std::u16string message;
        bool operator==(const Failure&) const = default;
    };

    std::vector<Target> targets = workspaceTargets();
    OutlinePath outlinePath = OutlinePath::file;
    Creating creating = Creating::no;
    bool operator==(const RefileSettings&) const = default;

    // Every heading down to level 3 of every Org file of the workspace.
    static std::vector<Target> workspaceTargets();
    static std::variant<std::vector<Target>, Failure> parseTargets(std::u16string_view text);
    // The Emacs regular expression of the heading lines a spec selects.
    static std::u16string regexp(const Spec& spec);

    static std::optional<OutlinePath> outlinePathFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(OutlinePath path);
    static std::optional<Creating> creatingFromRawValue(std::u16string_view raw);
    static std::u16string rawValue(Creating creating);

    // A typed answer split into an existing target (by its label) and the
    // title of a new child under it; nothing when it does not split so.
    struct NewNode {
        RefileTarget parent;
        std::u16string child;
    };
    static std::optional<NewNode> newNode(std::u16string_view answer,
                                          const std::vector<RefileTarget>& targets);
};

} // namespace quivane
