#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "OrgCore/Commands/Clock/ClockReport.h"
#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Columns/ColumnViewTracker.h"
#include "OrgCore/Time/CalendarContext.h"
#include "OrgDocument/DocumentState.h"

class QAbstractButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace quivane {

class AppCommands;
class DocumentSession;
class EditorPane;
class SettingsStore;

// The inspector column at the trailing edge of the main window: the focused
// file's column view (of the whole file or of the subtree at the caret) and
// the time clocked under each of its headings today, this week or in all,
// with a total. A click on a row shows that heading in the editor; the row
// of the heading holding the caret is semibold. It never changes the file.
//
// Both summaries are computed again when the focused file, its edit counter,
// the scope, the span or (in subtree scope) the heading at the caret
// changes; however many of those arrive in one turn of the event loop, the
// work is done once, at the end of the turn.
class InspectorPane : public QWidget {
    Q_OBJECT
  public:
    enum class Tab { columns, clock };
    enum class Span { today, week, all };
    static std::u16string rawValue(Tab tab);
    static std::u16string rawValue(Span span);
    // A stored text that names no case reads as the default.
    static Tab tabFrom(std::u16string_view raw);
    static Span spanFrom(std::u16string_view raw);

    // The first and last day a span counts, as "yyyy-MM-dd"; none is open.
    struct Bounds {
        std::optional<std::u16string> from;
        std::optional<std::u16string> to;
        bool operator==(const Bounds&) const = default;
    };
    static Bounds bounds(Span span, Instant now, const CalendarContext& calendar);

    struct Summary {
        std::optional<ColumnView::View> columns;
        std::vector<ClockReport::HeadingTotal> clocked;
    };
    // Both summaries of a document: `caretHeading` is the start of the
    // heading at the caret, which the subtree scope captures.
    static Summary summarize(const DocumentState& document, std::optional<std::int64_t> caretHeading,
                             bool subtree, Span span, Instant now, const CalendarContext& calendar);
    // The minutes of all rows; a row that would carry the sum past what an
    // integer holds is left out.
    static std::int64_t total(const std::vector<ClockReport::HeadingTotal>& rows);

    InspectorPane(DocumentSession& session, AppCommands& commands, SettingsStore& settings,
                  QWidget* parent = nullptr);
    ~InspectorPane() override;

    // The clock and calendar the spans are measured in (tests pin them).
    void setClock(std::function<Instant()> now, CalendarContext calendar);

    Tab tab() const;
    bool subtree() const;
    Span span() const;
    // The column view shown; none when there is none to show.
    const ColumnView::View* columns() const { return columns_; }
    const std::vector<ClockReport::HeadingTotal>& clocked() const { return clocked_; }
    // The start of the heading holding the caret, none above the first one.
    std::optional<std::int64_t> caretHeading() const;
    // How many times the summaries were computed.
    int refreshes() const { return refreshes_; }

    // The two views, for tests and the development hooks.
    QTableView* columnsTable() const { return columnsTable_; }
    QTableView* clockTable() const { return clockTable_; }
    QStackedWidget* pages() const { return pages_; }

    // Computes both summaries now. In file scope the rows of the sections
    // an edit left alone are kept from the refresh before, so the pane gives
    // what `summarize` gives while reading only what changed.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The parts the constructor builds: the tabs, the two pages, and the
    // connections to the session, the caret and the settings.
    void buildTabs(QVBoxLayout* column);
    QWidget* buildColumnsPage();
    QWidget* buildClockPage();
    void connectSources();
    class ColumnsModel;
    class ClockModel;
    struct Key {
        std::optional<std::u16string> path;
        std::int64_t version = 0;
        std::optional<std::int64_t> caret;
        bool subtree = false;
        Span span = Span::week;
        bool operator==(const Key&) const = default;
    };

    Key key() const;
    void summarizeInto(const DocumentState& document);
    void fitColumns();
    void schedule();
    void follow();
    void markCaret();
    void syncControls();
    void store(const char* key, const std::u16string& value);
    void reveal(std::int64_t start);

    DocumentSession& session_;
    AppCommands& commands_;
    SettingsStore& settings_;
    std::function<Instant()> now_;
    CalendarContext calendar_;
    // File scope keeps its rows across refreshes; subtree scope captures
    // the subtree each time into its own view.
    ColumnViewTracker fileColumns_;
    std::optional<ColumnView::View> subtreeColumns_;
    const ColumnView::View* columns_ = nullptr;
    ClockReport::EntriesTracker clockEntries_;
    std::vector<ClockReport::HeadingTotal> clocked_;
    // The widest text of each row's cells, in pixels, in step with the rows
    // of the file scope's view, so that a refresh measures only new rows.
    std::vector<std::vector<int>> cellWidths_;
    std::optional<Key> last_;
    bool scheduled_ = false;
    int refreshes_ = 0;
    std::int64_t settingsToken_ = 0;
    QPointer<EditorPane> followed_;

    QAbstractButton* columnsTab_ = nullptr;
    QAbstractButton* clockTab_ = nullptr;
    QAbstractButton* fileScope_ = nullptr;
    QAbstractButton* subtreeScope_ = nullptr;
    std::vector<QAbstractButton*> spanButtons_;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* columnsPage_ = nullptr;
    QStackedWidget* clockPage_ = nullptr;
    QTableView* columnsTable_ = nullptr;
    QTableView* clockTable_ = nullptr;
    ColumnsModel* columnsModel_ = nullptr;
    ClockModel* clockModel_ = nullptr;
};

} // namespace quivane
