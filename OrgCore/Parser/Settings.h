#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Semantic/SemanticSettings.h"

namespace quivane {

struct RawLine;
class MarkedLine;
struct ClassifiedLine;
class BlockEnds;

// One TODO state, as written in a TODO keyword line ("WAIT(w@/!)").
struct TodoKeyword {
    std::u16string name;
    std::optional<std::u16string> fastKey;    // one character
    std::optional<std::u16string> logOnEnter; // the mark before "/", verbatim
    std::optional<std::u16string> logOnLeave; // the mark after "/", verbatim

    bool operator==(const TodoKeyword&) const = default;

    struct Hash {
        std::size_t operator()(const TodoKeyword& k) const;
    };
};

struct TodoSequence {
    enum class Kind { sequence, type };

    Kind kind = Kind::sequence;
    std::vector<TodoKeyword> active;
    std::vector<TodoKeyword> done;

    bool operator==(const TodoSequence&) const = default;
};

struct Priorities {
    std::u16string highest;
    std::u16string lowest;
    std::u16string defaultValue;

    bool operator==(const Priorities&) const = default;
};

// The Org settings that steer parsing and the meaning of one document.
struct OrgSettings {
    std::vector<TodoSequence> todoSequences;
    Priorities priorities;
    std::vector<std::u16string> radioTargets; // longest first
    bool listAllowAlphabetical = false;
    SemanticSettings::PropertyInheritance propertyInheritance = SemanticSettings::PropertyInheritance::none();
    std::int64_t deadlineWarningDays = 14;
    SemanticSettings::TagInheritance tagInheritance = SemanticSettings::TagInheritance::all();
    TextSet tagsExcludedFromInheritance;
    std::u16string attachIDDir = u"data/";
    std::optional<bool> attachUseInheritance;
    std::u16string setupKeywords; // keyword lines of setup files, each ended by a line feed
    std::vector<std::u16string> startup;

    OrgSettings() = default;
    OrgSettings(std::vector<TodoSequence> sequences, Priorities priorities,
                std::vector<std::u16string> radioTargets = {});

    // TODO | DONE, priorities A, C and B, every other field at its default.
    static const OrgSettings& defaults();

    // Whether a keyword is a done one of some sequence, under canonical
    // equivalence.
    bool isDone(std::u16string_view keyword) const;
    // The names of every keyword, active and done, of every sequence.
    TextSet todoKeywordNames() const;
    bool inheritsTag(std::u16string_view tag) const;
    // A copy whose sequences are read from one sequence per line; nothing
    // when no line yields a sequence.
    std::optional<OrgSettings> withTodoKeywords(std::u16string_view text) const;

    bool operator==(const OrgSettings&) const = default;
};

namespace SettingsScanner {

// The value of a TODO keyword line as one sequence; nothing when it has no words.
std::optional<TodoSequence> todoSequence(std::u16string_view text, TodoSequence::Kind kind);

// One word of a TODO keyword line.
TodoKeyword todoKeyword(std::u16string_view word);

// The text after the first ":" of a keyword line's content, not trimmed;
// empty when there is none.
std::u16string_view keywordValue(std::u16string_view content);

// Refines the defaults with the setup-file keywords they carry, then with the
// document's own keyword lines, and collects the document's radio targets.
// `holdsTripleOpen`, when the caller knows whether "<<<" occurs in the text
// (splitRawLines tells), spares the search for it.
OrgSettings scan(const std::vector<RawLine>& lines, const std::vector<ClassifiedLine>& info,
                 const BlockEnds& blockEnds, const OrgSettings& defaults,
                 std::optional<bool> holdsTripleOpen = std::nullopt);

// The same result, shared: one equal to the last this thread made from equal
// defaults is that one again. Most documents a thread parses one after the
// other come to the same settings, which are then neither copied nor made
// again for each (a tenth of the parse of a small note). `marked` are the
// table's marked lines (isMarkedLine), among which the keywords are.
std::shared_ptr<const OrgSettings> scanShared(const std::vector<RawLine>& lines,
                                              const std::vector<ClassifiedLine>& info, const BlockEnds& blockEnds,
                                              const OrgSettings& defaults, std::optional<bool> holdsTripleOpen,
                                              const std::vector<MarkedLine>& marked);

} // namespace SettingsScanner

namespace SetupFile {

// Splits keyword text ("#+KEY: value" lines) into upper-cased keys and values.
std::vector<std::pair<std::u16string, std::u16string>> keywords(std::u16string_view text);

} // namespace SetupFile

} // namespace quivane
