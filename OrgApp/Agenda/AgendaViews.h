#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/AgendaItem.h"
#include "OrgCore/Agenda/AgendaOptions.h"
#include "OrgCore/Support/UserError.h"
#include "OrgPresentation/Agenda/AgendaRow.h"

namespace quivane {

class SettingsStore;
struct AgendaBlock;

// What an agenda shows: days, the TODO list, a match, a text search, the
// stuck projects, or a view made of blocks of those.
struct AgendaMode {
    enum class Kind { agenda, todo, match, search, stuck, blocks };
    Kind kind = Kind::agenda;
    std::optional<std::int64_t> span;        // agenda; none: the model's
    std::optional<std::int64_t> startOffset; // agenda; none: the model's
    std::optional<std::u16string> keywords;  // todo
    std::u16string text;                     // match, search
    bool todoOnly = false;                   // match, search
    std::optional<StuckProjects> stuck;      // stuck; none: the options'
    std::vector<AgendaBlock> blocks;         // blocks

    static AgendaMode agenda(std::optional<std::int64_t> span = std::nullopt,
                             std::optional<std::int64_t> startOffset = std::nullopt);
    static AgendaMode todo(std::optional<std::u16string> keywords = std::nullopt);
    static AgendaMode match(std::u16string text, bool todoOnly);
    static AgendaMode search(std::u16string text, bool todoOnly);
    static AgendaMode stuckProjects(std::optional<StuckProjects> definition = std::nullopt);
    static AgendaMode blockView(std::vector<AgendaBlock> blocks);

    // The per-view tables of the options its overrides go into: "agenda",
    // "todo", "tags" or "search".
    std::u16string viewKey() const;
    std::u16string title() const;
    static std::u16string spanTitle(std::optional<std::int64_t> span);

    friend bool operator==(const AgendaMode&, const AgendaMode&);
};

// Per-view overrides of the agenda options.
struct AgendaViewSettings {
    std::optional<std::u16string> prefixFormat;
    std::optional<std::vector<std::u16string>> sortingStrategy; // an empty list is a value of its own
    std::optional<AgendaSkip> skip;
    std::optional<std::u16string> header;

    bool operator==(const AgendaViewSettings&) const = default;
    bool isEmpty() const { return !prefixFormat && !sortingStrategy && !skip && !header; }

    AgendaOptions apply(AgendaOptions options, std::u16string_view view) const;
    // A block's settings (`other`) over its view's; the header is never inherited.
    AgendaViewSettings merged(const AgendaViewSettings& other) const;
};

struct AgendaBlock {
    AgendaMode mode;
    AgendaViewSettings settings;
    bool operator==(const AgendaBlock&) const = default;
};

inline bool operator==(const AgendaMode&, const AgendaMode&) = default;

// One block (or the single view) as computed.
struct AgendaBlockResult {
    std::u16string header;
    AgendaMode mode;
    std::vector<AgendaDay> days;
    std::vector<AgendaItem> list;
    std::vector<AgendaEvent> events;
    bool operator==(const AgendaBlockResult&) const = default;
    bool isAgenda() const { return mode.kind == AgendaMode::Kind::agenda; }
};

struct AgendaViewDefinition {
    std::u16string name;
    AgendaMode mode;
    AgendaViewSettings settings;
    const std::u16string& id() const { return name; }
    bool operator==(const AgendaViewDefinition&) const = default;
};

// The overrides per mode, in the order of the views they came from.
using AgendaViewSettingsMap = std::vector<std::pair<AgendaMode, AgendaViewSettings>>;
const AgendaViewSettings* find(const AgendaViewSettingsMap& map, const AgendaMode& mode);

// The built-in views and the user's saved views in views.toml.
namespace AgendaViewLoader {

// A save refused; the sentence says why.
class SaveFailure : public UserError {
  public:
    using UserError::UserError;
};

struct Loaded {
    std::vector<AgendaViewDefinition> views;
    std::vector<std::u16string> problems;
};

std::filesystem::path userFile();
// "Agenda", "TODO List" and "Stuck Projects".
const std::vector<AgendaViewDefinition>& builtIn();

// Never fails: problems are sentences naming the file and the line; the
// views always begin with the built-in ones. The store supplies the stuck
// project definition that a stuck view's missing keys take.
Loaded load(const std::filesystem::path& file, const SettingsStore& store);
// The first view of each mode that carries overrides gives that mode's.
AgendaViewSettingsMap settings(const std::vector<AgendaViewDefinition>& views);
// Appends a view for the mode; throws SaveFailure.
void save(std::u16string_view name, const AgendaMode& mode, const std::filesystem::path& file,
          const SettingsStore& store);
// The text of one [[view]] table; none for modes that cannot be written.
std::optional<std::u16string> table(std::u16string_view name, const AgendaMode& mode);

} // namespace AgendaViewLoader
} // namespace quivane
