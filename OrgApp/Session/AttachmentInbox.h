#pragma once

// A folder of incoming files, in batches: each `add` copies its files into
// a new sub-folder named by the time and a UUID, so that the batches sort in
// the order they came.

#include <optional>
#include <string>
#include <vector>

namespace quivane {

class AttachmentInbox {
  public:
    explicit AttachmentInbox(std::u16string folder) : folder_(std::move(folder)) {}
    // The inbox of a shared group: "Attachments" in <data folder>/Shared;
    // nothing for an empty group name.
    static std::optional<AttachmentInbox> ofGroup(const std::u16string& group);

    const std::u16string& folder() const { return folder_; }
    // Copies the files into a new batch; the first failure stops and throws.
    std::u16string add(const std::vector<std::u16string>& files) const;
    std::vector<std::u16string> batches() const;
    static std::vector<std::u16string> files(const std::u16string& batch);
    // Removes a batch or a file of this inbox; anything outside it is left.
    void remove(const std::u16string& item) const;

  private:
    std::u16string folder_;
};

} // namespace quivane
