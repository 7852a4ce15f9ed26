#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"

namespace quivane {

// One entry of the editor's command table: every id a key binding, menu,
// palette entry or window request can name.
struct EditorCommand {
    enum class Kind {
        text, // a core command run against an edit context
        edit, // a text-view action named by its selector
        find, // a find-bar action (raw value in findAction)
        view, // carried out by the editor itself
        mark, // set the mark, or quit
        app,  // handed to the application
    };

    std::u16string id;
    std::u16string title;
    Kind kind = Kind::app;
    std::shared_ptr<const OrgCommand> command; // text
    std::u16string selector;                   // edit
    std::optional<std::u16string> extending;   // edit: the selector that extends the selection
    int findAction = 0;                        // find

    // The title through the installed translation (CommandTitle), else the English title.
    std::u16string localizedTitle() const;
    // Text-view actions and the mark commands never show in the palette.
    bool inPalette() const { return kind != Kind::edit && kind != Kind::mark; }
};

namespace EditorCommands {

// The core commands first (in the registry's order), then the editor's own
// entries. Built once, on first use.
const std::vector<EditorCommand>& all();
// The entry whose id equals `id` exactly, or null.
const EditorCommand* command(std::u16string_view id);
// The editor's own entries alone, in table order.
const std::vector<EditorCommand>& editorEntries();

} // namespace EditorCommands
} // namespace quivane
