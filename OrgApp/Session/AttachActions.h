#pragma once

// The "app.attach." commands, and the files that reach an entry without a
// command (pasted images, dropped files, downloads). It asks, shows and
// changes the document only through the operations its owner gives it, so it
// needs no window of its own; each use makes a fresh value bound to the
// focused editor.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrgApp/Session/Attachments.h"
#include "OrgApp/Session/ImageYank.h"
#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

class AttachActions {
  public:
    using Answer = std::function<void(std::optional<std::u16string>)>;

    // What a finished download reports: the file system's or the network's
    // sentence, or the HTTP status (absent for a response without one).
    struct Fetched {
        std::optional<std::u16string> error;
        std::optional<int> status;
    };
    // Streams a URL into `file` (created new) and reports when done.
    using Fetch = std::function<void(const std::u16string& url, const std::u16string& file,
                                     std::function<void(Fetched)> done)>;

    struct Operations {
        // The focused editor's document, or nothing without one that has a path.
        std::function<std::optional<Attachments::Entry>()> entry;
        // The whole new text as one undoable edit, and the caret when given.
        std::function<void(const std::u16string& text, std::optional<std::int64_t> caret)> apply;
        std::function<void(const std::u16string& message)> show;
        std::function<void(Prompt prompt, Answer answer)> ask;
        std::function<void(const StoredLink& link)> storeLink;
        std::function<void(const std::u16string& path)> open;
        std::function<void(const std::u16string& folder)> reveal;
        std::function<void(Attachments::Method method)> pick;
    };

    // `keep`: folders never removed as attachments (workspace roots, the data
    // and configuration folders); `saveMethod`: where pasted images go.
    AttachActions(Operations operations, std::vector<std::u16string> keep = {}, Fetch fetch = nullptr,
                  ImageYank::SaveMethod saveMethod = {});

    static const std::map<std::u16string, Attachments::Method>& methods();
    // The success message for attached names: nothing for none.
    static std::optional<std::u16string> attached(const std::vector<std::u16string>& names);

    void run(const std::u16string& id);
    void attach(const std::vector<std::u16string>& files, Attachments::Method method);
    void attach(const std::string& bytes, const std::u16string& name);
    void yankImage(const std::string& bytes, const std::u16string& extension, const std::u16string& prefix,
                   Instant now);
    void drop(const std::vector<std::u16string>& files, ImageYank::DropMethod method,
              Attachments::Method attachMethod);

  private:
    std::optional<Attachments::Entry> take() const;
    // The entry taken and its folder when there is one; else says so.
    std::optional<std::u16string> existingFolder(std::optional<Attachments::Entry>& entry) const;
    void applyChange(const Attachments::Entry& before, const Attachments::Entry& after) const;
    void showError(const std::exception& error) const;
    void yes(const std::u16string& question, std::function<void(bool)> then) const;
    void download(const std::u16string& text) const;
    void offerMove(const std::u16string& old, const std::optional<std::u16string>& folder) const;
    void removeFolder(const std::u16string& folder, const std::u16string& documentPath) const;
    void insert(const std::function<std::vector<std::u16string>(Attachments::Entry&)>& body) const;
    void openAttachment() const;
    void deleteAttachment() const;
    void deleteAll() const;
    void setDirectory() const;

    Operations ops_;
    std::vector<std::u16string> keep_;
    Fetch fetch_;
    ImageYank::SaveMethod saveMethod_;
};

} // namespace quivane
