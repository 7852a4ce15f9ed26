#pragma once

// In-buffer completion: what is being typed at the caret (a template key, a
// keyword or its value, a block language or header, a link type, an entity, a
// tag, a TODO keyword, a heading in a link, a property or drawer name), the
// text the chosen candidate replaces, and the candidates in order.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

struct Completion {
    enum class Kind {
        keyword, keywordValue, link, entity, tag, todo, heading, drawer, property, srcLanguage, srcHeader,
        clocktable, templateKey
    };
    static std::u16string rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::u16string_view raw);

    Kind kind = Kind::keyword;
    TextRange range; // ends at the caret
    std::vector<std::u16string> candidates;
    std::vector<StructureTemplate> templates; // for templateKey only

    // What the pop-up shows for a candidate ("<s  src" for a template key).
    std::u16string label(const std::u16string& candidate) const;
    // The text that replaces the range, and the caret offset inside it.
    std::pair<std::u16string, std::int64_t> insertion(const std::u16string& candidate) const;

    bool operator==(const Completion&) const = default;
};

namespace OrgCompletion {

// The completion at the caret, or nothing when the caret is in none of the
// places that complete.
std::optional<Completion> at(const EditContext& context);

// The fixed candidate lists.
const std::vector<std::u16string>& fileOptions();
const std::vector<std::u16string>& startupOptions();
const std::vector<std::u16string>& exportOptions();
const std::vector<std::u16string>& srcHeaders();
const std::vector<std::u16string>& languages();
const std::vector<std::u16string>& clocktableOptions();
const std::vector<std::u16string>& linkTypes();
const std::vector<std::u16string>& defaultProperties();
using KeyPairs = std::vector<std::pair<std::u16string, std::u16string>>;
const KeyPairs& keywordKeys();

// Each string in upper case, then in lower case.
std::vector<std::u16string> caseDouble(const std::vector<std::u16string>& list);
// One (key, type) pair per template, then the keyword keys.
KeyPairs templateKeys(const std::vector<StructureTemplate>& templates);
// The block (or keyword line) of a "<key" candidate and the caret offset in it.
std::optional<std::pair<std::u16string, std::int64_t>> templateExpansion(const std::u16string& candidate,
                                                                         const std::vector<StructureTemplate>& templates);
// Property names the document uses or Org knows; duplicates kept.
std::vector<std::u16string> propertyKeys(const EditContext& context);
// When the line at `lineStart` is the place for a new property line of an
// entry's drawer: the keys to leave out there (upper case, with CATEGORY).
std::optional<std::set<std::u16string>> propertyEntry(const EditContext& context, std::int64_t lineStart);
// The name of every drawer other than property drawers; duplicates kept.
std::vector<std::u16string> drawerNames(const OrgTree& tree);

// Candidate order: ICU's root collation with numbers compared by value and
// letter case ignored; a stable sort, so case-only ties keep their order.
void sortCandidates(std::vector<std::u16string>& candidates);

} // namespace OrgCompletion
} // namespace quivane
