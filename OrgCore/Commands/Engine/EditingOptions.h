#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

// How a state change is logged; raw texts "time" and "note".
enum class LogHow { time, note };
std::u16string rawValue(LogHow how);
std::optional<LogHow> logHowFromRawValue(std::u16string_view raw);

namespace DenoteSequence {
// How Denote sequences are numbered; raw texts "numeric", "alphanumeric" and
// "alphanumeric-delimited".
enum class Scheme { numeric, alphanumeric, alphanumericDelimited };
std::u16string rawValue(Scheme scheme);
std::optional<Scheme> schemeFromRawValue(std::u16string_view raw);
} // namespace DenoteSequence

// One structure template: the key typed after "<" and the block type it makes.
struct StructureTemplate {
    std::u16string key;
    std::u16string type;
    bool operator==(const StructureTemplate&) const = default;

    // The ten built-in templates, "a" (export ascii) to "v" (verse).
    static const std::vector<StructureTemplate>& defaults();
    // The defaults with the user's templates laid over them: a user template
    // takes the place of the default with its key, the others follow in the
    // user's order.
    static std::vector<StructureTemplate> merged(const std::vector<StructureTemplate>& user);
};

// The relative or countdown timer a front end keeps.
struct OrgTimer {
    Instant start{};
    std::optional<Instant> paused;
    bool isCountdown = false;
    std::optional<std::u16string> title;
    bool operator==(const OrgTimer&) const = default;
};

// Decoding JSON into options failed: a key is missing or holds a value of the
// wrong type. No partial value is ever produced.
class OptionsDecodingError : public UserError {
public:
    enum class Kind { keyNotFound, typeMismatch };
    OptionsDecodingError(Kind kind, std::string key);
    Kind kind() const { return kind_; }
    const std::string& key() const { return key_; }

private:
    Kind kind_;
    std::string key_;
};

// The user's editing preferences as one plain value. Front ends start from
// `org()`, build a value from the user's settings with the constructor, and
// copy their current timer into `timer`.
struct EditingOptions {
    std::int64_t tagsColumn;
    bool insertHeadingRespectContent;
    bool metaReturnMaySplitLine;
    bool listAllowAlphabetical;
    bool logRepeat;
    std::optional<LogHow> logDone;
    std::optional<std::u16string> logIntoDrawer;
    std::optional<LogHow> logReschedule;
    std::optional<LogHow> logRedeadline;
    bool fastTodoSelection;
    bool enforceTodoDependencies = false;
    bool enforceTodoCheckboxDependencies = false;
    std::optional<std::u16string> tagAlist;
    std::int64_t clockRoundingMinutes = 0;
    bool clockOutRemoveZeroTimeClocks = false;
    std::optional<std::u16string> clockInSwitchToState;
    std::optional<std::u16string> clockIntoDrawer;
    std::optional<std::vector<StructureTemplate>> structureTemplates;
    std::optional<std::u16string> archiveLocation;
    std::optional<std::vector<std::u16string>> agendaFiles;
    std::optional<std::vector<std::u16string>> denoteDirectories;
    DenoteSequence::Scheme denoteSequenceScheme = DenoteSequence::Scheme::numeric;
    std::optional<std::u16string> filePath;
    std::u16string exportLanguage = u"en";
    std::optional<std::u16string> trackOrderedPropertyWithTag;
    bool useSpeedCommands;
    bool startupWithInlineImages;
    bool startupWithLatexPreview = false;
    std::u16string remoteInlineImages = u"skip";
    bool startupIndented;
    bool hideLeadingStars;
    bool startupAlignAllTables;
    bool startupTruncated;
    bool spellCheck;
    bool electricPair = false;
    bool hideDrawerStartup;
    bool hideBlockStartup;
    std::int64_t fillColumn;
    bool hideEmphasisMarkers;
    bool prettyEntities;
    bool subSuperscriptsNeedBraces;
    std::optional<OrgTimer> timer;
    bool autoFill = false;
    std::u16string timerFormat = u"%s ";
    std::u16string timerDefault = u"0";
    // The user trusts this document to run its code blocks from table
    // formulas (org-sbe); the application sets it for a trusted file.
    bool codeTrusted = false;

    // The fields without a declared initial value, in this order; every other
    // field takes its initial value (the one `org()` has).
    EditingOptions(std::int64_t tagsColumn, bool insertHeadingRespectContent, bool metaReturnMaySplitLine,
                   bool listAllowAlphabetical, bool logRepeat, std::int64_t fillColumn, bool hideEmphasisMarkers,
                   bool prettyEntities, bool subSuperscriptsNeedBraces, std::optional<LogHow> logDone,
                   std::optional<std::u16string> logIntoDrawer, bool fastTodoSelection, bool hideDrawerStartup,
                   bool hideBlockStartup, std::optional<LogHow> logReschedule,
                   std::optional<LogHow> logRedeadline, bool useSpeedCommands, bool startupWithInlineImages,
                   bool startupIndented, bool hideLeadingStars, bool startupAlignAllTables,
                   bool startupTruncated, bool spellCheck);

    // The built-in defaults.
    static const EditingOptions& org();

    bool operator==(const EditingOptions&) const = default;

    // The keyed form: one entry per field under its own name, in declared
    // order; absent optional fields are left out.
    nlohmann::ordered_json toJson() const;
    // Every non-optional key must be present with a value of the right type;
    // optional keys may be missing or null; unknown keys are ignored. Throws
    // OptionsDecodingError at the first failing key.
    static EditingOptions fromJson(const nlohmann::ordered_json& json);
    static EditingOptions fromJson(const nlohmann::json& json);

    // True when `key` names one of the 45 fields.
    static bool isKey(std::string_view key);
};

} // namespace quivane
