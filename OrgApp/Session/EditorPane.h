#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Session/PaneLayout.h"
#include "OrgPresentation/Display/Folding.h"

namespace quivane {

// One editor pane's observable state. The document session writes every
// field; windows and views read them and follow the change signals. Setters
// store an equal value silently, except the reveal request, which always
// notifies so that revealing the same place twice still reaches the view.
class EditorPane : public QObject {
    Q_OBJECT
public:
    struct RevealRequest {
        std::int64_t offset = 0;
        std::int64_t id = 0;
        bool operator==(const RevealRequest&) const = default;
    };

    EditorPane() = default;

    const PaneID& id() const { return id_; }

    const std::optional<std::u16string>& path() const { return path_; }
    void setPath(std::optional<std::u16string> path);
    // The pane's tab list: every path shown here, in first-shown order.
    const std::vector<std::u16string>& shown() const { return shown_; }
    void setShown(std::vector<std::u16string> shown);
    // Most recent first.
    const std::vector<std::u16string>& history() const { return history_; }
    void setHistory(std::vector<std::u16string> history);
    // The headings of the shown file; empty for a file that is not Org. The
    // list is immutable and shared with the session and the outline's view,
    // so that a large file's hundreds of thousands of headings are held once.
    using Outline = std::shared_ptr<const std::vector<OutlineEntry>>;
    const std::vector<OutlineEntry>& outline() const;
    const Outline& sharedOutline() const { return outline_; }
    void setOutline(std::vector<OutlineEntry> outline);
    void setOutline(Outline outline);
    // The same, from one who compared the lists already and found `outline`
    // unlike `differsFrom`: a pane still holding that list takes the new one
    // without comparing again, which in a large file is a walk of millions
    // of titles on the main thread.
    void setOutline(Outline outline, const Outline& differsFrom);
    std::int64_t editVersion() const { return editVersion_; }
    void setEditVersion(std::int64_t version);
    bool isDirty() const { return isDirty_; }
    void setDirty(bool dirty);
    bool isReadOnly() const { return isReadOnly_; }
    void setReadOnly(bool readOnly);
    // The pane's file went away on disk; its buffer keeps the text.
    bool isMissing() const { return isMissing_; }
    void setMissing(bool missing);
    const std::optional<std::u16string>& conflict() const { return conflict_; }
    void setConflict(std::optional<std::u16string> conflict);
    const std::optional<RevealRequest>& revealRequest() const { return revealRequest_; }
    void setRevealRequest(std::optional<RevealRequest> request);
    // Whether the pane's file is still being read: its path is set, but no
    // buffer is open for it yet.
    bool isOpening() const { return isOpening_; }
    void setOpening(bool opening);

Q_SIGNALS:
    void pathChanged();
    void shownChanged();
    void historyChanged();
    void outlineChanged();
    void editVersionChanged();
    void dirtyChanged();
    void readOnlyChanged();
    void missingChanged();
    void conflictChanged();
    void revealRequestChanged();
    void openingChanged();

private:
    const PaneID id_;
    std::optional<std::u16string> path_;
    std::vector<std::u16string> shown_;
    std::vector<std::u16string> history_;
    Outline outline_;
    std::int64_t editVersion_ = 0;
    bool isDirty_ = false;
    bool isReadOnly_ = false;
    bool isMissing_ = false;
    std::optional<std::u16string> conflict_;
    std::optional<RevealRequest> revealRequest_;
    bool isOpening_ = false;
};

} // namespace quivane
