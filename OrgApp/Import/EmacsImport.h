#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Keymap/TOML.h"

namespace quivane {

class FileSystem;
class SettingsStore;

// What an Emacs or Doom Emacs configuration would change in quivane. The
// configuration is read, never run: Lisp forms are matched against the few
// shapes the import understands, values are folded by a side-effect-free
// evaluator, and everything else becomes a note saying why it stays behind.
//
// Files are read in EmacsImportScanner.cpp and values folded in
// EmacsImportValues.cpp; the scan is EmacsImportBuild.cpp. Variables, entries
// (templates and views), locations and publishing projects become items in
// EmacsImportVariables, EmacsImportEntries, EmacsImportLocations and
// EmacsImportPublish; EmacsImportApply.cpp writes the chosen items.
struct EmacsImport {
    using Environment = std::map<std::string, std::string>;
    // Variable values already worked out, by name.
    using Values = std::unordered_map<std::u16string, Sexp>;
    // Hands out the next id of the result being built.
    using IdSource = std::function<std::int64_t()>;

    // One proposed change, by kind.
    struct Change {
        struct Setting {
            std::u16string key;
            TOML::Value value;
            bool operator==(const Setting&) const = default;
        };
        struct Folder {
            std::u16string path; // may begin with "~"
            bool operator==(const Folder&) const = default;
        };
        struct Capture {
            std::u16string key;
            std::u16string toml; // a "[[template]]" table of capture.toml
            bool operator==(const Capture&) const = default;
        };
        struct Binding {
            std::u16string keys;
            std::u16string command; // quivane's command id
            std::optional<std::u16string> mode;
            bool operator==(const Binding&) const = default;
        };
        struct StructureTemplate {
            std::u16string key;
            std::u16string type;
            bool operator==(const StructureTemplate&) const = default;
        };
        struct View {
            std::u16string name;
            std::u16string toml; // a "[[view]]" table of views.toml
            bool operator==(const View&) const = default;
        };
        struct Publish {
            std::u16string name;
            std::u16string toml; // a "[[publish]]" table of config.toml
            bool operator==(const Publish&) const = default;
        };
        struct DenoteTemplate {
            std::u16string key;
            std::u16string text;
            bool operator==(const DenoteTemplate&) const = default;
        };
        using Kind =
            std::variant<Setting, Folder, Capture, Binding, StructureTemplate, View, Publish, DenoteTemplate>;

        Kind kind;

        template <typename T> Change(T value) : kind(std::move(value)) {}
        template <typename T> bool is() const { return std::holds_alternative<T>(kind); }
        template <typename T> const T* as() const { return std::get_if<T>(&kind); }
        bool operator==(const Change&) const = default;
    };

    struct Item {
        std::int64_t id = 0;
        std::u16string name;    // what the configuration calls the thing
        std::u16string summary; // what importing it writes, in quivane's terms
        std::u16string source;  // "init.el:12", "Doom default", or "" for the keymap item
        Change change;
    };

    // Something the configuration sets that is not carried over, and why.
    struct Note {
        std::int64_t id = 0;
        std::u16string name;
        std::u16string reason;
        std::u16string source;
    };

    // A key binding as written, before its command is looked up.
    struct Binding {
        std::u16string keys;
        Sexp command;                                     // unevaluated
        std::vector<std::optional<std::u16string>> modes; // an absent mode: no modal state
        std::u16string source;
    };

    // One assignment of a variable as found. Rank orders the assignments of
    // one variable: -2 a declared default, 0 and 1 Doom's defaults, 2 and 3
    // the user's own (the odd ranks run later, after a package loads).
    struct Assignment {
        std::u16string name;
        Sexp value; // unevaluated
        std::u16string source;
        int rank = 0;
    };

    // Walks the forms of the configuration files and collects what the
    // import can use. Nothing is evaluated.
    struct Scanner {
        std::vector<Assignment> assignments;
        std::vector<Binding> bindings;
        std::vector<std::pair<Sexp, std::u16string>> templates;      // org-structure-template-alist entries
        std::vector<std::pair<Sexp, std::u16string>> agendaCommands; // org-agenda-custom-commands entries
        bool evilModule = false;
        // Set when a form was nested too deeply to walk; the caller reports it
        // once per file and clears it.
        bool nestedTooDeeply = false;

        void visit(const Sexp& form, const std::u16string& source, int priority, bool deferred,
                   bool insideDefun, bool doom);
        std::vector<Binding> mapBindings(std::span<const Sexp> forms, const std::u16string& prefix,
                                         const std::vector<std::optional<std::u16string>>& modes,
                                         const std::u16string& source);

        // The modal states of an evil-define-key state argument; one absent
        // state when none is recognised.
        static std::vector<std::optional<std::u16string>> evilStates(const Sexp& value);
        // A key given as a string or as (kbd "..."), else nothing.
        static std::optional<std::u16string> keyString(const Sexp& value);

        // Walks deeper than this are skipped.
        static constexpr int maxDepth = 1000;

      private:
        void visit(const Sexp& form, const std::u16string& source, int priority, bool deferred,
                   bool insideDefun, bool doom, int depth);
        void mapBindings(std::span<const Sexp> forms, std::u16string prefix,
                         std::vector<std::optional<std::u16string>> modes, const std::u16string& source,
                         std::vector<Binding>& out, int depth);
        void keyBinding(std::u16string_view head, std::span<const Sexp> args, const std::u16string& source);
    };

    // --- The result ---
    std::vector<Item> items;
    std::vector<Note> unsupported;
    std::vector<Note> unreadable; // values only running Emacs could work out
    std::vector<std::u16string> problems;
    std::int64_t skipped = 0;
    std::int64_t doomDefaultsLeftOut = 0;
    bool isDoom = false;
    bool doomDefaultsRead = false;

    // --- Where a configuration lives ---
    // Every function reads the home folder and the environment afresh; the
    // overloads taking them are what tests call.

    // The files read from a location, in reading order: a file is itself; a
    // folder gives init.el, config.el (else config.org) and custom.el, those
    // that exist.
    static std::vector<std::filesystem::path> files(const std::filesystem::path& location);
    static std::vector<std::filesystem::path> defaultLocations();
    static std::vector<std::filesystem::path> defaultLocations(const std::filesystem::path& home,
                                                               const Environment& environment);
    // Where the folder picker opens: the first default location, else home.
    static std::filesystem::path pickerLocation();
    static std::filesystem::path pickerLocation(const std::filesystem::path& home,
                                                const Environment& environment);
    static std::vector<std::filesystem::path> doomInstallLocations();
    static std::vector<std::filesystem::path> doomInstallLocations(const std::filesystem::path& home,
                                                                   const Environment& environment);
    static std::vector<std::filesystem::path> doomDefaultFiles();
    static std::vector<std::filesystem::path> doomDefaultFiles(const std::filesystem::path& home,
                                                               const Environment& environment);
    static std::vector<std::filesystem::path> doomDefaultFiles(const std::filesystem::path& root);
    // Whether `folder` (already standardised) is one of the workspace's root
    // paths, compared after removing dot segments; links are not resolved.
    static bool isRoot(const std::filesystem::path& folder, const std::vector<std::u16string>& rootPaths);
    // The process environment as the functions above read it.
    static Environment processEnvironment();

    // --- Reading ---

    // The text of one configuration file, or nothing when it is not a
    // regular file within its bound holding UTF-8 (and then `why` says so).
    // A leading byte-order mark goes, CR LF becomes LF, and a config.org
    // becomes its Lisp.
    static std::optional<std::u16string> readText(const std::filesystem::path& file,
                                                  std::u16string* why = nullptr);

    // The files read and walked: the scanner with everything collected, and
    // a result carrying the problems, isDoom and doomDefaultsRead. Doom's
    // own defaults join when the configuration is a Doom one; without
    // `doomDefaults` they are looked for with `doomDefaultFiles()`.
    struct Reading;
    static Reading read(const std::vector<std::filesystem::path>& files,
                        const std::optional<std::vector<std::filesystem::path>>& doomDefaults);

    // The whole import of a configuration: the files read and walked, then
    // `build`. Never fails; problems are reported inside the result.
    static EmacsImport scan(const std::vector<std::filesystem::path>& files,
                            const std::optional<std::vector<std::filesystem::path>>& doomDefaults);
    // Turns what the scanner collected into items and notes, on a result
    // that already carries the problems and the two flags of the reading.
    void build(const Scanner& scanner);
    // One variable with its evaluated value.
    void convert(const std::u16string& name, const Sexp& value, const std::u16string& source,
                 const Values& env, const IdSource& id);
    // The items under fixed titles, in a fixed order, empty groups left out;
    // folder items only with `folders`.
    std::vector<std::pair<std::u16string, std::vector<Item>>> groups(bool folders) const;

    // --- Applying ---

    // The workspace as applying an import sees it.
    class Workspace {
      public:
        virtual ~Workspace() = default;
        // The saved paths of the roots.
        virtual std::vector<std::u16string> rootPaths() const = 0;
        // Adds a folder as a root; the reason when that failed.
        virtual std::optional<std::u16string> addRoot(const std::filesystem::path& folder) = 0;
    };

    // Writes the chosen items and says what was imported in one sentence,
    // naming what failed. Settings and templates go into the store, folders
    // into the workspace (when there is one), new capture templates, views,
    // publishing projects and key bindings are appended to the files of the
    // configuration folder `directory` through `files`. With `writeConfig`
    // the imported settings are also set in config.toml. `chosenFolders`
    // maps folder paths of the configuration to the folders the user picked.
    static std::u16string
    apply(const std::vector<Item>& chosen, SettingsStore& store, Workspace* workspace,
          const std::filesystem::path& directory, bool writeConfig,
          const std::optional<std::map<std::u16string, std::filesystem::path>>& chosenFolders,
          FileSystem& files);

    // --- Values ---

    // The form inside (quote x), (function x) or a backquote, else nothing.
    static std::optional<Sexp> unquote(const Sexp& value);
    // The value of a pure form, folded with `env`; nothing when only running
    // Emacs could say.
    static std::optional<Sexp> evaluate(const Sexp& form, const Values& env);
    static std::optional<Sexp> backquote(const Sexp& templ, const Values& env);
    // Values nested deeper than this evaluate to nothing.
    static constexpr int maxEvaluationDepth = 1000;

    struct Font {
        std::optional<std::u16string> family;
        std::optional<std::int64_t> size;
        bool operator==(const Font&) const = default;
    };
    // A doom-font value: "Family-Size" or (font-spec :family ... :size ...).
    static std::optional<Font> fontSpec(const Sexp& value);
    // The entries of org-tag-alist in #+TAGS syntax, lines joined by line
    // feeds; nothing when an entry is none of the shapes it may take.
    static std::optional<std::u16string> tagAlist(std::span<const Sexp> entries);
    // The org-agenda-files text with entries moved into the folders the user
    // chose for them; nothing when no entry remains.
    static std::optional<std::u16string>
    agendaFiles(std::u16string_view text,
                const std::map<std::u16string, std::filesystem::path>& chosenFolders, bool keepingOriginals);
    static std::optional<std::u16string>
    agendaFiles(std::u16string_view text,
                const std::map<std::u16string, std::filesystem::path>& chosenFolders, bool keepingOriginals,
                std::u16string_view home);

    // The first `count` characters of a value's Lisp text, printed within a
    // budget so that a huge value is never printed whole.
    static std::u16string printedPrefix(const Sexp& value, std::size_t count);

    // --- Conversions of entries ---
    // Each appends its items and notes, taking ids from `id` as it makes them.

    void structureTemplates(std::span<const Sexp> entries, const std::u16string& source, const IdSource& id);
    void agendaCommand(const Sexp& entry, const std::u16string& source, const IdSource& id);
    void captureTemplate(const Sexp& element, const std::u16string& source, const Values& env,
                         const IdSource& id);
    void publishProject(const Sexp& element, const std::u16string& source, const Values& env,
                        const IdSource& id);

    // Emacs command names and the quivane command ids doing their job.
    static const std::unordered_map<std::u16string, std::u16string>& commands();
};

struct EmacsImport::Reading {
    EmacsImport result;
    Scanner scanner;
};

} // namespace quivane
