// The settings of files without their own in-buffer settings (the TODO
// keywords, inheritance, ...) changing while files are open.

#include "OrgApp/Session/DocumentSession.h"
#include "OrgCore/Parser/SetupFile.h"

namespace quivane {

void DocumentSession::changeDefaults(OrgSettings defaults) {
    if (defaults == defaults_) return;
    defaults_ = std::move(defaults);
    // Each open file is read again with them, its own settings and setup
    // files still first; a file they don't reach stays as it was.
    for (const std::shared_ptr<Entry>& e : entries_) {
        if (!e->buffer) continue;
        const std::u16string path = e->path;
        bool changed = false;
        e->buffer->update([&](DocumentState& state) {
            const OrgSettings settings = SetupFile::resolvingSetupFiles(
                defaults_, state.text(), path, [this](const std::u16string& p) { return readText(p); });
            if (settings == state.defaults()) return;
            state.setDefaults(settings);
            changed = true;
        });
        if (!changed) continue;
        for (const auto& pane : panes_) {
            if (pane->path() == path) {
                refresh(*pane, true);
                pane->setEditVersion(pane->editVersion() + 1);
            }
        }
    }
}

} // namespace quivane
