#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrgEditorQt/EditorCommands.h"

namespace quivane {

// The command palette's ranking, without widgets: the commands that may show
// in the palette, scored against the query by their translated title, else
// their English one, best first: titles the query begins, or begins a word
// of, before those that only hold its letters scattered.
class PaletteModel {
  public:
    struct Entry {
        std::u16string id;
        std::u16string title;     // the table's English title
        std::u16string localized; // the title as shown
        bool operator==(const Entry&) const = default;
    };

    // The titles are translated once here, not on every keystroke.
    explicit PaletteModel(const std::vector<EditorCommand>& table = EditorCommands::all(),
                          const std::set<std::u16string>& hidden = {});

    // Every entry the palette lists for the query, in its order.
    std::vector<const Entry*> matches(std::u16string_view query) const;
    const std::vector<Entry>& entries() const { return entries_; }

    // Whether the query, without its outer blanks and ignoring case, begins
    // the title or a word of it (after a blank, "/", "-", "_", "." or "(").
    static bool beginsAWord(std::u16string_view query, std::u16string_view title);

    // Unicode scalar order, so that a title with a character beyond U+FFFF
    // does not sort before one with a character from U+E000 to U+FFFF.
    static int compareCodePoints(std::u16string_view a, std::u16string_view b);

  private:
    std::vector<Entry> entries_;
};

} // namespace quivane
