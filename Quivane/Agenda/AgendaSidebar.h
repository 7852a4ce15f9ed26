#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "OrgApp/Agenda/AgendaModel.h"

namespace quivane {

class AppCommands;
class SettingsStore;
class ShellSession;
class WorkspaceModel;

// The compact agenda the main window shows in its sidebar in place of the
// file list: one saved view (built in or from views.toml) as sections of
// short lines. It recomputes its own agenda model at once, without a
// debounce, whenever its refresh key changes; a change while a refresh is
// computing starts the next one as soon as that one has ended, so that a
// burst of edits keeps one computation running. Main thread only.
class AgendaSidebar : public QObject {
    Q_OBJECT
  public:
    // What the refresh depends on; another value starts one refresh.
    struct Key {
        std::u16string view;
        std::optional<AgendaMode> mode;
        std::array<std::u16string, 5> settings;
        std::set<std::u16string> hidden;
        std::int64_t files = 0;
        std::optional<std::int64_t> changed;
        std::int64_t edits = 0;
        std::int64_t hour = 0;
        bool operator==(const Key&) const = default;
    };

    // A section's rows, read in place where a publication made them: a
    // day's overdue rows, then its own.
    class Rows {
      public:
        Rows() = default;
        explicit Rows(std::span<const AgendaRow> first, std::span<const AgendaRow> second = {})
            : first_(first), second_(second) {}
        std::size_t size() const { return first_.size() + second_.size(); }
        bool empty() const { return size() == 0; }
        const AgendaRow& operator[](std::size_t i) const {
            return i < first_.size() ? first_[i] : second_[i - first_.size()];
        }
        class Iterator {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = AgendaRow;
            using difference_type = std::ptrdiff_t;
            using pointer = const AgendaRow*;
            using reference = const AgendaRow&;
            Iterator() = default;
            Iterator(const Rows* rows, std::size_t at) : rows_(rows), at_(at) {}
            reference operator*() const { return (*rows_)[at_]; }
            pointer operator->() const { return &(*rows_)[at_]; }
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }

          private:
            const Rows* rows_ = nullptr;
            std::size_t at_ = 0;
        };
        Iterator begin() const { return {this, 0}; }
        Iterator end() const { return {this, size()}; }

      private:
        std::span<const AgendaRow> first_;
        std::span<const AgendaRow> second_;
    };

    // One section of the list. Its rows live in the sections it came from.
    struct Group {
        std::u16string id;
        std::u16string header;
        bool isToday = false;
        Rows rows;
    };

    // What one publication shows, made on the agenda's worker and never
    // changed afterwards: a view that holds it reads its rows in place, so
    // that a publication copies no row on the main thread.
    struct Sections : AgendaModel::Prepared {
        std::vector<Group> groups;
        // What the groups' rows live in.
        std::vector<AgendaDayGroup> days;
        std::vector<std::vector<AgendaRow>> lists;
    };

    struct Clock {
        std::function<Instant()> now;
        CalendarContext calendar = CalendarContext::systemZone();
    };

    // `sources`: the scanned sources shared with the program's other
    // agendas; none makes a cache of its own.
    AgendaSidebar(WorkspaceModel& workspace, ShellSession& session, AppCommands& commands,
                  SettingsStore& store, std::shared_ptr<BackgroundExecutor> executor, Clock clock,
                  std::shared_ptr<AgendaSourceCache> sources = {}, QObject* parent = nullptr);
    ~AgendaSidebar() override;

    // The folders the agenda leaves out; the host keeps it current.
    std::function<std::set<std::u16string>()> hiddenFolders;
    // views.toml; the user's own unless a test names another.
    std::filesystem::path viewsFile;

    AgendaModel& agenda() { return *agenda_; }
    const std::vector<AgendaViewDefinition>& views() const { return views_; }
    // The stored "sidebarAgendaView", else the first built-in view's name.
    std::u16string viewName() const;
    // Stores the name; the same name again changes nothing.
    void setViewName(const std::u16string& name);
    // The selected view, else the first built-in view.
    const AgendaViewDefinition& view() const;

    std::int64_t hour() const { return hour_; }
    void setHour(std::int64_t hour);

    Key key() const;
    // The last publication's sections; empty ones before the first.
    std::shared_ptr<const Sections> sections() const;
    // Its groups, whose rows hold until the next publication.
    std::vector<Group> groups() const;
    // Where a line's click leads: its file and the heading's offset, else
    // the marker's; none for a line that cannot be opened.
    static std::optional<std::pair<std::u16string, std::int64_t>> target(const AgendaRow& row);
    // Opens the line's entry through the hub; false when it has none.
    bool click(const AgendaRow& row);

    // Shown: the built-in views and a first refresh; hidden: no more refreshes.
    void appear();
    void disappear();
    void inputsChanged();
    void refresh();
    std::int64_t refreshes() const { return refreshes_; }

    // A day header with its runs of white space made single spaces, none at its ends.
    static std::u16string collapsed(std::u16string_view header);

  Q_SIGNALS:
    // The sections or the view's name may read differently.
    void changed();

  private:
    // What a refresh for the view shown prepares on its worker; counts a
    // change of the mode or header it reads in `preparedInputs_`.
    AgendaModel::Prepare preparation();
    const std::vector<AgendaViewDefinition>& loadViews();
    void followPanes();

    WorkspaceModel& workspace_;
    ShellSession& session_;
    AppCommands& commands_;
    SettingsStore& store_;
    Clock clock_;
    std::unique_ptr<AgendaModel> agenda_;
    std::int64_t storeToken_ = 0;
    std::vector<AgendaViewDefinition> views_;
    // views.toml is read again only when its time or size changed.
    std::optional<std::pair<std::int64_t, std::int64_t>> viewsFacts_;
    std::vector<AgendaViewDefinition> loadedViews_;
    bool shown_ = false;
    std::optional<Key> runningKey_;
    std::int64_t hour_ = 0;
    std::int64_t refreshes_ = 0;
    bool publishing_ = false;
    std::optional<std::pair<AgendaMode, std::u16string>> preparedFor_;
    std::size_t preparedInputs_ = 0;
    // Inputs changed while a refresh was computing.
    bool waiting_ = false;
    // A look again is due at a model another reader held.
    bool retrying_ = false;
};

} // namespace quivane
