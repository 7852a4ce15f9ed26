#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Semantic/PackedStamps.h"
#include "OrgCore/Syntax/SyntaxNode.h"
#include "OrgCore/Time/Timestamp.h"

namespace quivane {

// One property: from a node-property line (":KEY: value", ":KEY+: value") or
// a "#+PROPERTY:" keyword. An additive property extends an inherited or
// earlier value of the same key instead of replacing it.
struct Property {
    std::u16string key; // as written, without the trailing "+"
    std::u16string value;
    bool additive = false;

    Property() = default;
    Property(std::u16string key, std::u16string value, bool additive)
        : key(std::move(key)), value(std::move(value)), additive(additive) {}

    // Reads one node-property line; nothing when the line is not one.
    static std::optional<Property> fromLine(std::u16string_view line);

    bool operator==(const Property&) const = default;
};

// The facts of one heading. Headings are named by their index in
// DocumentModel::headings; a parent always has a smaller index than its
// children, and one subtree occupies consecutive indices.
struct HeadingInfo {
    TextRange sectionRange; // heading line to the end of the subtree
    TextRange headingRange; // the heading line
    std::int64_t level = 0;
    std::optional<std::int64_t> parent;
    std::optional<std::u16string> todo;
    bool isDone = false;
    std::optional<std::u16string> priority; // the letter or number of the cookie
    std::u16string title;
    std::vector<std::u16string> localTags;
    std::vector<Property> properties;
    // Packed (see PackedStamps.h): read by value, added to at the end.
    ClockList clocks;
    TimestampList timestamps; // other than planning ones
    std::vector<std::u16string> links;

    // The stamps of the planning line, by value: they are held packed.
    std::optional<Timestamp> scheduled() const { return planning_.get(PlanningBox::scheduled); }
    std::optional<Timestamp> deadline() const { return planning_.get(PlanningBox::deadline); }
    std::optional<Timestamp> closed() const { return planning_.get(PlanningBox::closed); }
    void setScheduled(std::optional<Timestamp> stamp) {
        planning_.set(PlanningBox::scheduled, std::move(stamp));
    }
    void setDeadline(std::optional<Timestamp> stamp) {
        planning_.set(PlanningBox::deadline, std::move(stamp));
    }
    void setClosed(std::optional<Timestamp> stamp) { planning_.set(PlanningBox::closed, std::move(stamp)); }

    // The value of the last plain property whose key is "ID" in any case;
    // only the heading's own properties count.
    std::optional<std::u16string> id() const;

    bool operator==(const HeadingInfo&) const = default;

  private:
    // Most headings have no planning line, and a planning line seldom holds
    // more than one or two stamps: only the ones present are held, packed,
    // in the order of `Which`.
    class PlanningBox {
      public:
        enum Which : std::uint8_t { scheduled, deadline, closed };

        std::optional<Timestamp> get(Which which) const;
        void set(Which which, std::optional<Timestamp> stamp);
        bool operator==(const PlanningBox& other) const = default;

      private:
        bool has(Which which) const { return (present_ >> which) & 1; }
        // Where a stamp is (or would be) among the ones held.
        std::size_t place(Which which) const;

        TimestampList held_;
        std::uint8_t present_ = 0;
    };

    PlanningBox planning_;
};

} // namespace quivane
