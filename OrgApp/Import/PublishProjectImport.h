#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Config/Sexp.h"

namespace quivane {

// One element of an Emacs configuration's org-publish-project-alist as a
// proposed [[publish]] table of config.toml, with a note on what cannot be
// carried over. The import's result type gathers these: the note goes to its
// unsupported notes, the item (a publish change) to its items.
namespace PublishProjectImport {

struct Note {
    std::int64_t id = 0;
    std::u16string name;
    std::u16string reason;
    std::u16string source;
    bool operator==(const Note&) const = default;
};

struct Item {
    std::int64_t id = 0;
    std::u16string name;
    std::u16string summary;
    std::u16string source;
    // The change: the project's name and its table, appended to config.toml
    // as it stands.
    std::u16string project;
    std::u16string toml;
    bool operator==(const Item&) const = default;
};

struct Conversion {
    std::optional<Note> note; // comes before the item
    std::optional<Item> item;
    bool operator==(const Conversion&) const = default;
};

// Folds a configuration value without running anything; nothing when it
// cannot. The import's evaluator with its environment bound.
using Evaluate = std::function<std::optional<Sexp>(const Sexp& form)>;
// The import's counter: the next identifier of an item or note.
using NextID = std::function<std::int64_t()>;

// Never fails: an element that names no project gives nothing, a value that
// cannot be converted refuses the project with a note, and keywords the
// publishing projects do not read are named in a note.
Conversion publishProject(const Sexp& element, std::u16string_view source, const Evaluate& evaluate,
                          const NextID& id);

} // namespace PublishProjectImport
} // namespace quivane
