// The core's process-wide hooks that need the workspace: a remote table
// reference names an entry ID, and only the index knows which file holds it.

#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Tables/TableFormulas.h"

namespace quivane {

namespace {

// Files a formula reads are regular files of bounded size, so a FIFO or a
// device that a synced document names never blocks the window.
constexpr std::int64_t remoteCap = Bounds::formulaFile.bytes;

} // namespace

void WorkspaceModel::installTableHooks() {
    const std::weak_ptr<bool> alive = alive_;
    Tables::RemoteTables::install([this, alive](const std::u16string& id) -> std::optional<std::u16string> {
        const auto live = alive.lock();
        if (!live || !*live) return std::nullopt;
        std::vector<HeadingLocation> hits;
        try {
            hits = index_->headings(id, {});
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (hits.empty()) return std::nullopt;
        const std::u16string path = utf8ToUtf16(hits.front().path);
        if (openText) {
            if (auto text = openText(path)) return text;
        }
        const auto bytes = readRegularFile(hits.front().path, remoteCap);
        if (!bytes) return std::nullopt;
        return SourceText(Bytes(bytes->begin(), bytes->end())).text;
    });
}

} // namespace quivane
