#pragma once

// A clocked heading that can be found again after its file changed (by its
// ID, else by its number among the file's headings and its title), the
// history of recently clocked tasks, and the choices offered when the user
// picks a task to clock into. Files come in through a reader from a path to
// the file's current text (nothing when it cannot be read).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrgCore/Commands/Engine/RequestPayloads.h"

namespace quivane {

class DocumentModel;

struct ClockTask {
    std::u16string path;
    std::u16string title;
    std::int64_t ordinal = 0;
    std::optional<std::u16string> id;

    bool operator==(const ClockTask&) const = default;

    // The task of the heading whose line starts last at or before `offset`.
    static std::optional<ClockTask> at(std::int64_t offset, std::u16string_view text, std::u16string path);
    // The same from the text's model (parsed with the default settings).
    static std::optional<ClockTask> at(std::int64_t offset, const DocumentModel& model, std::u16string path);
    // The heading number of the task: by ID, then by ordinal and title, then
    // by the first heading with its title.
    std::optional<std::int64_t> index(const DocumentModel& model) const;
    // The start of the task's heading line in a text.
    std::optional<std::int64_t> locate(std::u16string_view text) const;
    std::optional<std::int64_t> locate(const DocumentModel& model) const;
    // The task read again from its heading in a text (same path).
    std::optional<ClockTask> refreshed(std::u16string_view text) const;

    // {"path", "title", "ordinal", "id"}; "id" left out when absent.
    nlohmann::json toJson() const;
    // Nothing when "path", "title" or "ordinal" is missing or of the wrong type.
    static std::optional<ClockTask> fromJson(const nlohmann::json& json);
};

namespace ClockHistory {

using Reader = std::function<std::optional<std::u16string>(const std::u16string&)>;
// A path to the model of the file's current text as parsed with the default
// settings (null when it cannot be read).
using ModelReader = std::function<std::shared_ptr<const DocumentModel>(const std::u16string&)>;

inline constexpr std::int64_t defaultLength = 5;

struct Choice {
    char32_t key = 0;
    std::u16string section;
    ClockTask task;
    std::u16string line;
    bool operator==(const Choice&) const = default;
};

// The history with `task` in front: entries whose file or heading is gone
// dropped, the others refreshed, the task's older entry removed, at most
// `length` (at least 1) entries.
std::vector<ClockTask> push(const ClockTask& task, const std::vector<ClockTask>& history, std::int64_t length,
                            const Reader& read);
std::vector<ClockTask> push(const ClockTask& task, const std::vector<ClockTask>& history, std::int64_t length,
                            const ModelReader& models);
// The clock-in choices: default "d", interrupted "i", current "c", then the
// history "1"..."9", "A"...; nothing when the history is empty.
std::optional<std::vector<Choice>> selection(const std::optional<ClockTask>& defaultTask,
                                             const std::optional<ClockTask>& interrupted,
                                             const std::optional<ClockTask>& current,
                                             const std::vector<ClockTask>& history, const Reader& read);
// "category    " (12 columns at least) + two spaces + keyword, priority, title.
std::optional<std::u16string> line(const ClockTask& task, std::u16string_view text);
// The category of heading `n`: its own or nearest ancestor's CATEGORY
// property, the last #+CATEGORY line, the file's property, the file name.
std::u16string category(std::int64_t n, const DocumentModel& model, std::u16string_view text,
                        std::u16string_view path);
FastSelection fastSelection(const std::vector<Choice>& choices);

} // namespace ClockHistory
} // namespace quivane
