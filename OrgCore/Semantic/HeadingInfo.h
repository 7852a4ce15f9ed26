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
    const std::optional<Timestamp>& scheduled() const { return planning_.get().scheduled; }
    const std::optional<Timestamp>& deadline() const { return planning_.get().deadline; }
    const std::optional<Timestamp>& closed() const { return planning_.get().closed; }
    void setScheduled(std::optional<Timestamp> stamp) { planning_.set(&Planning::scheduled, std::move(stamp)); }
    void setDeadline(std::optional<Timestamp> stamp) { planning_.set(&Planning::deadline, std::move(stamp)); }
    void setClosed(std::optional<Timestamp> stamp) { planning_.set(&Planning::closed, std::move(stamp)); }

    // The value of the last plain property whose key is "ID" in any case;
    // only the heading's own properties count.
    std::optional<std::u16string> id() const;

    bool operator==(const HeadingInfo&) const = default;

private:
    struct Planning {
        std::optional<Timestamp> scheduled;
        std::optional<Timestamp> deadline;
        std::optional<Timestamp> closed;
        bool operator==(const Planning&) const = default;
    };

    // Most headings have no planning line, and its three stamps would make up
    // two thirds of every heading's size, so they live apart, copied with
    // the heading: no allocation while the heading has none of them.
    class PlanningBox {
    public:
        PlanningBox() = default;
        PlanningBox(const PlanningBox& other)
            : stamps_(other.stamps_ ? std::make_unique<Planning>(*other.stamps_) : nullptr) {}
        PlanningBox& operator=(const PlanningBox& other) {
            if (this != &other) stamps_ = other.stamps_ ? std::make_unique<Planning>(*other.stamps_) : nullptr;
            return *this;
        }
        PlanningBox(PlanningBox&&) noexcept = default;
        PlanningBox& operator=(PlanningBox&&) noexcept = default;
        ~PlanningBox() = default;

        const Planning& get() const { return stamps_ ? *stamps_ : none(); }
        void set(std::optional<Timestamp> Planning::*which, std::optional<Timestamp> stamp);
        bool operator==(const PlanningBox& other) const { return get() == other.get(); }

    private:
        static const Planning& none();
        std::unique_ptr<Planning> stamps_;
    };

    PlanningBox planning_;
};

} // namespace quivane
