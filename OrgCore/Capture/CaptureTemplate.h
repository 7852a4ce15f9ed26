#pragma once

// The values of a capture: the template (what to insert, where, with which
// options), the context of the moment it is filled in, the questions it asks
// and the failure every capture step reports.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {

struct CaptureTemplate {
    // What kind of material is inserted.
    enum class Kind { entry, item, checkitem, plain, tableLine };
    // "entry", "item", "checkitem", "plain", "table-line"; matched exactly.
    static std::optional<Kind> kindFromRawValue(std::u16string_view rawValue);
    static std::u16string_view rawValue(Kind kind);

    // The levels of a date tree.
    struct TreeType {
        enum class Group { year, quarter, month, week, day };
        static constexpr std::array<Group, 5> allCases{Group::year, Group::quarter, Group::month, Group::week,
                                                       Group::day};
        static std::optional<Group> group(std::u16string_view rawValue);
        static std::u16string_view rawValue(Group group);

        std::set<Group> groups;

        TreeType() = default;
        explicit TreeType(std::set<Group> groups) : groups(std::move(groups)) {}
        static TreeType day();   // year, month, day
        static TreeType week();  // year, week, day
        static TreeType month(); // year, month

        bool contains(Group g) const { return groups.count(g) != 0; }
        // "day", "week" or "month" for those shapes, else the groups' names in
        // the fixed order joined by single spaces.
        std::u16string rawValue() const;
        // The three words exactly, or whitespace-separated group names (at
        // least one, each exact); nothing for any other text.
        static std::optional<TreeType> fromRawValue(std::u16string_view text);

        bool operator==(const TreeType&) const = default;
    };

    // Where the material goes. File paths are the application's; an offset is
    // a UTF-16 offset into the target file's text.
    struct Target {
        struct File {
            std::u16string file;
            bool operator==(const File&) const = default;
        };
        struct Headline {
            std::u16string file;
            std::u16string headline;
            bool operator==(const Headline&) const = default;
        };
        struct Outline {
            std::u16string file;
            std::vector<std::u16string> path; // outermost first
            bool operator==(const Outline&) const = default;
        };
        struct DateTree {
            std::u16string file;
            std::vector<std::u16string> path; // may be empty: top level
            TreeType tree;
            bool operator==(const DateTree&) const = default;
        };
        struct Regexp {
            std::u16string file;
            std::u16string regexp; // an Emacs regular expression
            bool operator==(const Regexp&) const = default;
        };
        struct Id {
            std::u16string id;
            bool operator==(const Id&) const = default;
        };
        struct Heading {
            std::u16string file;
            std::int64_t offset = 0;
            bool operator==(const Heading&) const = default;
        };
        struct Clock {
            bool operator==(const Clock&) const = default;
        };
        using Value = std::variant<File, Headline, Outline, DateTree, Regexp, Id, Heading, Clock>;

        Value value;

        Target() : value(File{}) {}
        template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, Target> && std::is_constructible_v<Value, T>) Target(T v)
            : value(std::move(v)) {}

        // The file of every case but `id` and `clock`.
        std::optional<std::u16string> file() const;

        bool operator==(const Target&) const = default;
    };

    struct Options {
        bool prepend = false;
        bool immediateFinish = false;
        std::optional<std::int64_t> emptyLines;
        std::optional<std::int64_t> emptyLinesBefore;
        std::optional<std::int64_t> emptyLinesAfter;
        bool jumpToCaptured = false;
        bool clockIn = false;
        bool clockKeep = false;
        bool clockResume = false;
        std::optional<std::u16string> tableLinePos;
        bool timePrompt = false;
        bool denote = false;

        bool operator==(const Options&) const = default;
    };

    std::u16string key;
    std::u16string name;
    Kind kind = Kind::entry;
    Target target;
    std::u16string templateText;
    Options options;

    // `prepend` is combined with the options' flag: either one sets it.
    CaptureTemplate(std::u16string key, std::u16string name, Kind kind, Target target,
                    std::u16string templateText, bool prepend, Options options);
    CaptureTemplate(std::u16string key, std::u16string name, Kind kind, Target target,
                    std::u16string templateText, bool prepend = false);

    const std::u16string& id() const { return key; }
    bool prepend() const { return options.prepend; }
    // The capture window asks the date of the date tree itself.
    bool asksTreeDate() const;
    CaptureTemplate retargeted(Target target) const;

    bool operator==(const CaptureTemplate&) const = default;
};

// The values of the moment a template may insert.
struct CaptureContext {
    using FileReader = std::function<std::optional<std::u16string>(const std::u16string&)>;

    Instant now;
    CalendarContext calendar;
    std::u16string initial;    // the selected text
    std::u16string annotation; // a link to where capture started
    std::u16string clipboard;
    std::u16string file; // the file capture started from
    std::u16string userName;
    std::u16string clockHeading;
    std::u16string clockLink;
    std::vector<std::u16string> fileTags;
    std::vector<std::u16string> allTags;
    std::int64_t tagsColumn;
    std::map<std::u16string, std::u16string> linkProperties; // empty
    std::u16string directory;                                // the home folder
    FileReader readFile; // reads nothing; may throw UserError for a file it refuses

    CaptureContext(Instant now, CalendarContext calendar, std::u16string initial, std::u16string annotation,
                   std::u16string clipboard, std::u16string file, std::u16string userName,
                   std::u16string clockHeading, std::u16string clockLink,
                   std::vector<std::u16string> fileTags, std::vector<std::u16string> allTags,
                   std::int64_t tagsColumn);
};

namespace Capture {

// One question a template asks.
struct Question {
    struct Kind {
        enum class Case { date, clipboard, text, tags, property };
        Case value = Case::text;
        bool withTime = false; // date
        bool inactive = false; // date
        bool link = false;     // clipboard

        static Kind date(bool withTime, bool inactive) { return {Case::date, withTime, inactive, false}; }
        static Kind clipboard(bool link) { return {Case::clipboard, false, false, link}; }
        static Kind text() { return {Case::text}; }
        static Kind tags() { return {Case::tags}; }
        static Kind property() { return {Case::property}; }
        bool operator==(const Kind&) const = default;
    };

    std::u16string prompt;
    std::u16string defaultValue;
    std::vector<std::u16string> choices;
    Kind kind;

    bool operator==(const Question&) const = default;
};

// A capture step failed; the sentence is for the user.
class Failure : public UserError {
  public:
    explicit Failure(std::u16string message);
    const std::u16string& message() const { return message_; }
    friend bool operator==(const Failure& a, const Failure& b) { return a.message_ == b.message_; }

  private:
    std::u16string message_;
};

// A value or the failure that took its place.
template <typename T> using Result = std::variant<T, Failure>;

// The cursor mark %? leaves in expanded text, and the two marks that bound an
// embedded Lisp form while a template is expanded.
inline constexpr char16_t cursorMark = u'\uE000';
inline constexpr char16_t lispStart = u'\uE001';
inline constexpr char16_t lispEnd = u'\uE002';
// While a template is expanded, the "%" and backslash of every value put into it
// (a selection, the clipboard, a link's properties, a form's result) stand
// for themselves under these two marks: the later steps look for escapes and
// quoting backslashes and so never read a value's text as template text.
// They become "%" and backslash again in the finished text.
inline constexpr char16_t percentStandIn = u'\uE003';
inline constexpr char16_t backslashStandIn = u'\uE004';

// Text from outside (a selection, the clipboard, a URL, a file, an answer)
// without the five marks, so that it can never pose as an escape.
std::u16string withoutMarks(std::u16string_view text);

// Whether a target file needs the user's confirmation before it is written:
// when it lies outside every workspace root (compared lexically, after "."
// and ".." are resolved; the caller resolves symbolic links), the question
// naming it; else nothing.
std::optional<std::u16string> confirmationFor(std::u16string_view targetPath,
                                              const std::vector<std::u16string>& roots);

} // namespace Capture
} // namespace quivane
