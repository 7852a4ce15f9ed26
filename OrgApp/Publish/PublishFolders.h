#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Publish/PublishProject.h"

namespace quivane {

class SettingsStore;

// The folders granted to publishing projects whose publishing directory lies
// outside the workspace, kept per project name under the key
// "publishFolders" so that they survive restarts. On Linux there is no
// sandbox: a bookmark is the folder's path, which resolves while a folder
// exists there and never goes stale.
class PublishFolders {
  public:
    // Restores the stored grants. Main thread only.
    PublishFolders(SettingsStore& defaults, bool sandboxed);

    // The one instance, made on the first call from the store given then.
    static PublishFolders& shared(SettingsStore& defaults);

    static constexpr const char* key = "publishFolders";

    std::optional<std::u16string> folder(const std::u16string& name) const;
    // Records the grant for this run and stores its bookmark; false when the
    // bookmark could not be made or stored.
    bool set(const std::u16string& folder, const std::u16string& name);
    // The projects, in order, with granted publishing directories put in.
    std::vector<PublishProject> applied(const std::vector<PublishProject>& projects) const;
    // The expanded projects whose publishing directory is neither granted nor
    // inside a root; throws what the expansion throws.
    std::vector<PublishProject> needed(const std::vector<PublishProject>& projects,
                                       const std::vector<PublishProject>& all,
                                       const std::vector<std::u16string>& roots) const;

  private:
    SettingsStore& defaults_;
    bool sandboxed_;
    std::map<std::u16string, std::u16string> folders_;
};

} // namespace quivane
