#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One clock line: its start, its end when closed, and the duration written
// after "=>" (never computed from the stamps).
struct Clock {
    Timestamp::Point start;
    std::optional<Timestamp::Point> end;
    std::optional<std::int64_t> minutes;

    bool operator==(const Clock&) const = default;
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
    std::vector<Clock> clocks;
    std::vector<Timestamp> timestamps; // other than planning ones
    std::vector<std::u16string> links;

    // The stamps of the planning line.
    const std::optional<Timestamp>& scheduled() const { return planning_.get(PlanningBox::scheduled); }
    const std::optional<Timestamp>& deadline() const { return planning_.get(PlanningBox::deadline); }
    const std::optional<Timestamp>& closed() const { return planning_.get(PlanningBox::closed); }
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
    // Most headings have no planning line, and a stamp is two thirds of a
    // heading's size, so the stamps live apart, copied with the heading: no
    // allocation while the heading has none of them, and room for only the
    // ones it has (a planning line seldom holds more than one or two).
    class PlanningBox {
      public:
        enum Which : std::uint8_t { scheduled, deadline, closed };

        PlanningBox() = default;
        PlanningBox(const PlanningBox& other);
        PlanningBox& operator=(const PlanningBox& other);
        PlanningBox(PlanningBox&&) noexcept = default;
        PlanningBox& operator=(PlanningBox&&) noexcept = default;
        ~PlanningBox() = default;

        const std::optional<Timestamp>& get(Which which) const;
        void set(Which which, std::optional<Timestamp> stamp);
        bool operator==(const PlanningBox& other) const;

      private:
        bool has(Which which) const { return (present_ >> which) & 1; }
        // Where a stamp is (or would be) among the ones held, in the order of `Which`.
        std::size_t place(Which which) const;
        std::size_t count() const;

        // Only engaged values: one for each bit of `present_`.
        std::unique_ptr<std::optional<Timestamp>[]> held_;
        std::uint8_t present_ = 0;
    };

    PlanningBox planning_;
};

} // namespace quivane
