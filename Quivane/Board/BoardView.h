#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "OrgApp/Agenda/AgendaModel.h"
#include "OrgApp/Board/BoardRows.h"
#include "OrgCore/Commands/Engine/Command.h"

namespace quivane {

class AppCommands;
class DocumentSession;
class SettingsStore;
class WorkspaceModel;

// The board window's state: its stored settings, the entries of the latest
// load through its own agenda model, the table's sort and selection, and the
// actions that change an entry's keyword or a property. Widgets draw it and
// hand input back to it. Main thread only.
class BoardView : public QObject {
    Q_OBJECT
  public:
    // What the board depends on; every change of it starts a load.
    struct RefreshKey {
        std::u16string match;
        bool subfolders = false;
        std::int64_t files = 0;
        std::optional<std::int64_t> changed;
        std::int64_t edits = 0;
        std::optional<std::u16string> path;
        std::int64_t tick = 0;
        bool operator==(const RefreshKey&) const = default;
    };

    BoardView(WorkspaceModel& workspace, DocumentSession& session, AppCommands& commands,
              SettingsStore& store, std::shared_ptr<BackgroundExecutor> executor, QObject* parent = nullptr);
    ~BoardView() override;

    AgendaModel& agenda() { return *agenda_; }
    AppCommands& commands() const { return commands_; }

    // --- Stored settings ---
    bool kanban() const;
    void setKanban(bool on);
    std::u16string match() const;
    void setMatch(const std::u16string& match);
    std::u16string columnText() const;
    void setColumnText(const std::u16string& text);
    bool includeSubfolders() const;

    // --- The latest load ---
    const std::vector<BoardEntry>& entries() const { return entries_; }
    const std::vector<std::u16string>& keywords() const { return keywords_; }
    // The entries sorted by the table's sort; valid until the next load.
    std::vector<BoardRow> rows() const { return BoardRows::rows(entries_, keywords_, sortOrder_); }
    std::vector<std::u16string> propertyColumns() const { return BoardRows::propertyColumns(columnText()); }
    // The entries of one kanban column, in engine order.
    std::vector<const BoardEntry*> cards(const std::u16string& keyword) const;

    // --- View state ---
    const std::set<std::u16string>& selection() const { return selection_; }
    void setSelection(std::set<std::u16string> ids);
    const BoardSortOrder& sortOrder() const { return sortOrder_; }
    void setSortOrder(BoardSortOrder order);
    // A click on the header of a sortable column.
    void sortBy(BoardKey key) { setSortOrder(BoardRows::clicked(sortOrder_, key)); }
    const std::optional<std::u16string>& message() const { return message_; }
    std::int64_t tick() const { return tick_; }
    RefreshKey refreshKey() const;

    // --- Loading ---
    // The window is shown: loads now and on every change of the key.
    void appear();
    void disappear();
    // How many loads have been started, and finished with their results kept.
    std::int64_t loadsStarted() const { return generation_; }
    std::int64_t loadsShown() const { return shownLoads_; }

    // --- Actions ---
    // The entry that actions on these rows act on: the first of `entries`
    // among them, not the topmost row of the sorted table.
    const BoardEntry* target(const std::set<std::u16string>& ids) const {
        return BoardRows::first(entries_, ids);
    }
    void perform(std::shared_ptr<const OrgCommand> command, const BoardEntry& entry,
                 std::map<std::u16string, std::u16string> answers = {});
    // Sets the keyword; none removes it.
    void setTodo(const BoardEntry& entry, std::optional<std::u16string> keyword);
    // Asks in the main window for "NAME value" and sets that property.
    void askProperty(const BoardEntry& entry);
    // Shows the entry's heading in the main window.
    void open(const BoardEntry& entry);
    // Text dropped on a keyword's column: one id per line. Always accepted.
    bool drop(std::u16string_view text, const std::u16string& keyword);

    // Brings a window forward by its scene id ("main").
    std::function<void(const std::string&)> openWindow;
    // The moment commands run at.
    std::function<Instant()> now;

  Q_SIGNALS:
    void entriesChanged();
    void rowsChanged();
    void selectionChanged();
    void messageChanged();
    void settingsChanged();

  private:
    void inputsChanged();
    void load(RefreshKey key);
    void followPanes();
    void setMessage(std::optional<std::u16string> message);
    void raiseTick();

    WorkspaceModel& workspace_;
    DocumentSession& session_;
    AppCommands& commands_;
    SettingsStore& store_;
    std::shared_ptr<BackgroundExecutor> executor_;
    std::unique_ptr<AgendaModel> agenda_;
    std::vector<BoardEntry> entries_;
    std::vector<std::u16string> keywords_;
    std::set<std::u16string> selection_;
    BoardSortOrder sortOrder_ = BoardRows::initialOrder();
    std::optional<std::u16string> message_;
    std::int64_t tick_ = 0;
    bool shown_ = false;
    std::optional<RefreshKey> loadedKey_;
    std::int64_t generation_ = 0;
    std::int64_t shownLoads_ = 0;
    std::int64_t storeToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quivane
