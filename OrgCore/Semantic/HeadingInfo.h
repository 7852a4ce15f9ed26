#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Semantic/CompactIndex.h"
#include "OrgCore/Semantic/CompactList.h"
#include "OrgCore/Semantic/CompactRange.h"
#include "OrgCore/Support/CompactText.h"
#include "OrgCore/Semantic/PackedStamps.h"
#include "OrgCore/Semantic/RareFields.h"
#include "OrgCore/Semantic/SharedList.h"
#include "OrgCore/Semantic/SharedWord.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// One property: from a node-property line (":KEY: value", ":KEY+: value") or
// a "#+PROPERTY:" keyword. An additive property extends an inherited or
// earlier value of the same key instead of replacing it. Key and value are
// compact texts: a large file has a property or two in most headings, and
// the keys are the same few, shared when the model reads them.
struct Property {
    CompactText key; // as written, without the trailing "+"
    CompactText value;
    bool additive = false;

    Property() = default;
    Property(CompactText key, CompactText value, bool additive)
        : key(std::move(key)), value(std::move(value)), additive(additive) {}

    // Reads one node-property line; nothing when the line is not one. The
    // key is taken from `keys`, so that equal keys share one text.
    static std::optional<Property> fromLine(std::u16string_view line, TextShare& keys);
    static std::optional<Property> fromLine(std::u16string_view line) {
        TextShare keys;
        return fromLine(line, keys);
    }

    bool operator==(const Property&) const = default;
};

// The facts of one heading. Headings are named by their index in
// DocumentModel::headings; a parent always has a smaller index than its
// children, and one subtree occupies consecutive indices.
//
// A large file holds millions of headings for as long as it is open, so
// each fact is held in the smallest form that reads as its value: the
// heading line's range, the section's end, the level and the parent's index
// in 32 bits each (a text has fewer than 2^31 units, CompactRange.h); the
// keyword as a word shared by every heading that has the same (SharedWord.h);
// the title, like the keys and values of properties and the targets of
// links, as one pointer (CompactText.h): to a block of its units, or, for a
// file just opened, to where it lies in the file's text, which the tree keeps
// anyway; the tags as one list shared by every heading with the same tags,
// each tag one block shared by all that have it (a file has a few distinct
// sets of tags on many headings, SharedList.h). What most headings have none
// of (the priority, properties, planning stamps, clocks, other stamps and
// links) lies behind one word holding only the ones a heading has
// (RareFields.h), each in its own small form (CompactList.h,
// PackedStamps.h). 56 bytes a plain heading, where the plain records took
// 280; the rare facts read through accessors.
struct HeadingInfo {
    CompactRange headingRange; // the heading line, which opens its section

  private:
    std::int32_t sectionEnd_ = 0;

  public:
    std::int32_t level = 0;
    CompactIndex parent;
    bool isDone = false;

  private:
    // Which stamps of the planning line the planning field holds, in the
    // order of `Planning`.
    std::uint8_t planningPresent_ = 0;

  public:
    SharedWord todo;
    CompactText title;
    SharedList<CompactText> localTags; // one block for the headings with the same tags

    // Heading line to the end of the subtree.
    CompactRange sectionRange() const { return CompactRange(headingRange.start, sectionEnd_); }
    // The section starts with its heading line: only its end is its own.
    void setSectionEnd(std::int64_t end) { sectionEnd_ = CompactRange(0, end).end; }
    // Moves both ranges by `by` units.
    void shift(std::int64_t by) {
        headingRange = CompactRange(headingRange.start + by, headingRange.end + by);
        setSectionEnd(sectionEnd_ + by);
    }

    // The letter or number of the priority cookie.
    const SharedWord& priority() const { return rare_.get<priorityField>(); }
    void setPriority(SharedWord word) { rare_.set<priorityField>(std::move(word)); }
    const CompactList<Property>& properties() const { return rare_.get<propertiesField>(); }
    // Packed (see PackedStamps.h): read by value, added to at the end.
    const HeadingClocks& clocks() const { return rare_.get<clocksField>(); }
    const TimestampList& timestamps() const { return rare_.get<timestampsField>(); } // other than planning ones
    const CompactList<CompactText>& links() const { return rare_.get<linksField>(); }
    // The lists to change in place. A reference lasts until the next change
    // to another rare fact of the heading, which may move them all.
    CompactList<Property>& editProperties() { return rare_.edit<propertiesField>(); }
    HeadingClocks& editClocks() { return rare_.edit<clocksField>(); }
    TimestampList& editTimestamps() { return rare_.edit<timestampsField>(); }
    CompactList<CompactText>& editLinks() { return rare_.edit<linksField>(); }
    // Once the heading is read whole: drops the spare room of its lists.
    void fit() { rare_.fit(); }

    // The stamps of the planning line, by value: they are held packed.
    std::optional<Timestamp> scheduled() const { return planned(scheduledStamp); }
    std::optional<Timestamp> deadline() const { return planned(deadlineStamp); }
    std::optional<Timestamp> closed() const { return planned(closedStamp); }
    void setScheduled(std::optional<Timestamp> stamp) { plan(scheduledStamp, std::move(stamp)); }
    void setDeadline(std::optional<Timestamp> stamp) { plan(deadlineStamp, std::move(stamp)); }
    void setClosed(std::optional<Timestamp> stamp) { plan(closedStamp, std::move(stamp)); }

    // The value of the last plain property whose key is "ID" in any case;
    // only the heading's own properties count.
    std::optional<std::u16string> id() const;

    bool operator==(const HeadingInfo&) const = default;

  private:
    // Most headings have no planning line, and a planning line seldom holds
    // more than one or two stamps: only the ones present are held, packed,
    // in this order.
    enum Planning : std::uint8_t { scheduledStamp, deadlineStamp, closedStamp };

    bool hasPlanned(Planning which) const { return (planningPresent_ >> which) & 1; }
    // Where a stamp is (or would be) among the ones held.
    std::size_t plannedPlace(Planning which) const;
    std::optional<Timestamp> planned(Planning which) const;
    void plan(Planning which, std::optional<Timestamp> stamp);

    enum : std::size_t { priorityField, propertiesField, planningField, clocksField, timestampsField, linksField };
    RareFields<SharedWord, CompactList<Property>, PlanningStamps, HeadingClocks, TimestampList,
               CompactList<CompactText>>
        rare_;
};
static_assert(sizeof(HeadingInfo) == 56);

} // namespace quivane
