/*
 * Shows two tables for the focused Org file: its column view, and the time clocked under each
 * heading. Signals from the session, the editor pane and the settings lead to schedule(), which
 * queues one pass; that pass compares a key of the inputs with the last one and calls refresh()
 * only if they differ. refresh() has summarize() compute the rows and hands them to the two table
 * models. The chosen tab, scope and span live in the settings, and the buttons are set from there.
 * A caret move in file scope only changes which row is bold.
 */
#include "Quivane/Window/InspectorPane.h"

#include <algorithm>
#include <chrono>

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "Quivane/ContentUnavailable.h"
#include "Quivane/Sheets/ColumnViewSheet.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The pane's clock until setClock() replaces it.
Instant systemNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The monospaced system font at the callout size, a little under the body's.
QFont calloutFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A font sized in pixels reports -1 here, and the fixed font then keeps its own size. A body
    // of 13 points gives 12.
    if (body.pointSizeF() > 0) {
        font.setPointSizeF(body.pointSizeF() * 12.0 / 13.0);
    }
    return font;
}

// Rows are in document order, so a heading's row is found by its start.
template <typename Rows, typename Start>
std::optional<int> rowAt(const Rows& rows, std::optional<std::int64_t> start, Start startOf) {
    if (!start) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(rows.begin(), rows.end(), *start,
                                        [&](const auto& row, std::int64_t s) { return startOf(row) < s; });
    // The search gives the first row at or after the start, so a start with no row of its own
    // would land on the next heading: among 0, 40 and 90, a search for 50 stops at 90 and is
    // refused here.
    if (found == rows.end() || startOf(*found) != *start) {
        return std::nullopt;
    }
    return static_cast<int>(found - rows.begin());
}

// A QButtonGroup is exclusive by default, so checking one segment clears the others. The group
// does not own the button; its parent widget does.
QToolButton* segment(const QString& text, QButtonGroup* group, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    return button;
}

// The buttons move to the new row, which owns them from then on.
QWidget* segmentRow(const std::vector<QToolButton*>& buttons, const QString& label, QMargins margins,
                    QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    for (QToolButton* button : buttons) {
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

QTableView* plainTable(QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    // Clicks still arrive as signals, but they neither mark a cell nor, with the focus policy
    // below, take the keyboard from the editor.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    table->setMouseTracking(true);
    // Rows as tight as a line of the callout font with 3 px between them.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(calloutFont()).lineSpacing() + 3);
    return table;
}

// The style's own icon stands in when the icon theme has none of that name.
QIcon symbol(const char* theme, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(QString::fromLatin1(theme), widget->style()->standardIcon(fallback));
}

} // namespace

// --- Models ---

namespace {

// A table of headings whose row at the caret's heading reads semibold; a move
// of the caret repaints the row it leaves and the row it enters.
class CaretRowsModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes the start of the caret's heading, not the caret itself, so moves inside one heading
    // end at the first test.
    void setCaret(std::optional<std::int64_t> caret) {
        if (caret == caret_) {
            return;
        }
        // Looked up before the value is replaced; afterwards the row that loses its weight could
        // no longer be found.
        const std::optional<int> before = row(caret_);
        caret_ = caret;
        // Either row may be missing, as when the caret stands before the first heading.
        for (const std::optional<int> changed : {before, row(caret_)}) {
            if (changed) {
                Q_EMIT dataChanged(index(*changed, 0), index(*changed, columnCount({}) - 1), {Qt::FontRole});
            }
        }
    }

  protected:
    // The row of the heading that starts at `start`.
    virtual std::optional<int> row(std::optional<std::int64_t> start) const = 0;

    std::optional<std::int64_t> caret_;
};

} // namespace

// The column view as a flat table, with one column for each spec of the view and one row for each
// heading captured.
class InspectorPane::ColumnsModel : public CaretRowsModel {
  public:
    using CaretRowsModel::CaretRowsModel;

    // A full reset, because the columns can change along with the rows. The caret is set inside
    // it, so no separate repaint is needed; no view gives an empty table.
    void setView(const std::optional<ColumnView::View>& view, std::optional<std::int64_t> caret) {
        beginResetModel();
        view_ = view.value_or(ColumnView::View{});
        caret_ = caret;
        endResetModel();
    }
    std::optional<std::int64_t> startOf(int row) const {
        // Also turns away the row -1 of an invalid index, on which data() relies.
        if (row < 0 || static_cast<std::size_t>(row) >= view_.rows.size()) {
            return std::nullopt;
        }
        return view_.rows[static_cast<std::size_t>(row)].start;
    }

    int rowCount(const QModelIndex& parent) const override {
        // Cells have no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(view_.rows.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_.specs.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const std::optional<std::int64_t> start = startOf(index.row());
        if (!start) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return qt(ColumnViewSheet::cellText(view_.rows[static_cast<std::size_t>(index.row())],
                                                view_.specs, index.column()));
        }
        if (role == Qt::FontRole) {
            QFont font = calloutFont();
            // The row's start is known to exist here, so an empty caret matches no row.
            if (start == caret_) {
                font.setWeight(QFont::DemiBold);
            }
            return font;
        }
        if (role == Qt::AccessibleDescriptionRole) {
            return QStringLiteral("button");
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Only the horizontal header has titles; the vertical one is hidden.
        if (orientation != Qt::Horizontal || section < 0 ||
            static_cast<std::size_t>(section) >= view_.specs.size()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return qt(view_.specs[static_cast<std::size_t>(section)].title);
        }
        if (role == Qt::FontRole) {
            QFont font = calloutFont();
            font.setBold(true);
            return font;
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return {};
    }

  private:
    std::optional<int> row(std::optional<std::int64_t> start) const override {
        return rowAt(view_.rows, start, [](const ColumnView::Row& r) { return r.start; });
    }

    ColumnView::View view_;
};

// Clocked minutes by heading in two columns, with one more row at the end for the total. That row
// has no start, so it is never the caret's row and a click on it leads nowhere.
class InspectorPane::ClockModel : public CaretRowsModel {
  public:
    using CaretRowsModel::CaretRowsModel;

    void setRows(const std::vector<ClockReport::HeadingTotal>& rows, std::optional<std::int64_t> caret) {
        beginResetModel();
        rows_ = rows;
        // Summed once for each set of rows, not each time the last row is painted.
        total_ = InspectorPane::total(rows_);
        caret_ = caret;
        endResetModel();
    }
    // The heading of a row; none for the total.
    std::optional<std::int64_t> startOf(int row) const {
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
            return std::nullopt;
        }
        return rows_[static_cast<std::size_t>(row)].start;
    }

    int rowCount(const QModelIndex& parent) const override {
        // Three headings give four rows; no headings give none, so a total never stands alone.
        return parent.isValid() || rows_.empty() ? 0 : static_cast<int>(rows_.size()) + 1;
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The total's row number equals the number of headings. An invalid index has row -1, which
        // becomes a huge unsigned number and is not taken for the total.
        const bool isTotal = static_cast<std::size_t>(index.row()) == rows_.size();
        const std::optional<std::int64_t> start = startOf(index.row());
        if (!isTotal && !start) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            if (isTotal) {
                return index.column() == 0 ? QStringLiteral("Total") : qt(ClockReport::hours(total_));
            } else {
                const ClockReport::HeadingTotal& row = rows_[static_cast<std::size_t>(index.row())];
                if (index.column() == 1) {
                    return qt(ClockReport::hours(row.minutes));
                }
                return row.heading.empty() ? QStringLiteral("(untitled)") : qt(row.heading);
            }
        case Qt::FontRole: {
            // Times use the monospaced font, so their digits line up; headings keep the
            // application's font.
            QFont font = index.column() == 1 ? calloutFont() : QFont();
            if (isTotal) {
                font.setBold(true);
            } else if (start == caret_) {
                font.setWeight(QFont::DemiBold);
            }
            return font;
        }
        case Qt::TextAlignmentRole:
            return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::AccessibleTextRole:
            if (!isTotal) {
                const ClockReport::HeadingTotal& row = rows_[static_cast<std::size_t>(index.row())];
                // Either cell of a row reads as the heading and its time together; asking for the
                // display text of column 0 brings "(untitled)" along.
                return data(this->index(index.row(), 0), Qt::DisplayRole).toString() + QLatin1Char(' ') +
                       qt(ClockReport::hours(row.minutes));
            }
            return {};
        default:
            return {};
        }
    }

  private:
    std::optional<int> row(std::optional<std::int64_t> start) const override {
        return rowAt(rows_, start, [](const ClockReport::HeadingTotal& r) { return r.start; });
    }

    std::vector<ClockReport::HeadingTotal> rows_;
    std::int64_t total_ = 0;
};

// --- Settings values ---

std::u16string InspectorPane::rawValue(Tab tab) {
    // These strings are what the settings store and what tabFrom() reads back, so changing one
    // loses the choices already saved.
    return tab == Tab::clock ? u"Clock" : u"Columns";
}

std::u16string InspectorPane::rawValue(Span span) {
    // The names serve both as stored values and as button labels. The week leaves the switch, so a
    // value outside the enum also gets "This Week".
    switch (span) {
    case Span::today:
        return u"Today";
    case Span::all:
        return u"All";
    case Span::week:
        break;
    }
    return u"This Week";
}

InspectorPane::Tab InspectorPane::tabFrom(std::u16string_view raw) {
    // Anything but "Clock", a misspelt setting included, gives the columns.
    return raw == u"Clock" ? Tab::clock : Tab::columns;
}

InspectorPane::Span InspectorPane::spanFrom(std::u16string_view raw) {
    if (raw == u"Today") {
        return Span::today;
    }
    if (raw == u"All") {
        return Span::all;
    }
    // An unknown value falls back to the week, which is also the default of span().
    return Span::week;
}

// --- The summaries ---

InspectorPane::Bounds InspectorPane::bounds(Span span, Instant now, const CalendarContext& calendar) {
    // Empty bounds on both sides stand for no limit.
    if (span == Span::all) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    // The calendar comes from the context, so the day begins and ends in its time zone, not
    // necessarily in the system's.
    std::unique_ptr<icu::Calendar> days = calendar.makeCalendar();
    if (U_FAILURE(status) || !days) {
        return {};
    }
    // The formatter takes a copy, so moving the calendar below does not disturb it.
    format.setCalendar(*days);
    const auto text = [&format](UDate date) {
        icu::UnicodeString out;
        format.format(date, out);
        return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
    };
    // ICU counts time in milliseconds since 1970 as a floating-point number, and the instant's
    // count is in the same unit.
    const UDate moment = static_cast<UDate>(now.time_since_epoch().count());
    Bounds out;
    out.to = text(moment);
    if (span == Span::today) {
        out.from = out.to;
        return out;
    }
    // The Monday on or before today.
    days->setTime(moment, status);
    const std::int32_t weekday = days->get(UCAL_DAY_OF_WEEK, status);
    // ICU numbers Sunday 1 and Monday 2. Wednesday, 4, goes back (4 - 2 + 7) % 7 = 2 days, Monday
    // none and Sunday 6; adding 7 keeps the result from going negative.
    days->add(UCAL_DATE, -((weekday - UCAL_MONDAY + 7) % 7), status);
    const UDate monday = days->getTime(status);
    // If the calendar fails, the start stays empty while the end is still today.
    if (U_SUCCESS(status)) {
        out.from = text(monday);
    }
    return out;
}

InspectorPane::Summary InspectorPane::summarize(const DocumentState& document,
                                                std::optional<std::int64_t> caretHeading, bool subtree,
                                                Span span, Instant now, const CalendarContext& calendar) {
    Summary out;
    ColumnView::CaptureOptions options;
    // A subtree needs a heading: with the caret before the first one, the whole file is captured
    // even in subtree scope.
    options.global = !(subtree && caretHeading);
    // The document keeps its model up to date edit by edit; reading it
    // spares building one for each refresh.
    const DocumentModel& model = document.model();
    // A capture that throws costs only the columns; the clocked time below is still worked out.
    try {
        out.columns = ColumnView::capture(document.text(), document.tree(), model, caretHeading.value_or(0),
                                          options, now, calendar)
                          .view;
    } catch (const std::exception&) {
        out.columns.reset();
    }
    const Bounds range = bounds(span, now, calendar);
    // Clock lines are read with the built-in settings, whatever the user's.
    // A file whose settings come out as the built-in ones parses the same
    // with them, so its own model serves and the file is not parsed again.
    const std::vector<ClockReport::Entry> entries =
        document.tree().settings() == OrgSettings::defaults()
            ? ClockReport::entries(document.text(), model)
            : ClockReport::entries(document.text(), OrgSettings::defaults());
    out.clocked = ClockReport::byHeading(entries, range.from, range.to);
    return out;
}

// A row whose minutes would overflow the sum is left out and the sum kept: with 10 so far, adding
// the largest 64-bit number leaves 10, and later rows are still added.
std::int64_t InspectorPane::total(const std::vector<ClockReport::HeadingTotal>& rows) {
    std::int64_t sum = 0;
    for (const ClockReport::HeadingTotal& row : rows) {
        std::int64_t next = 0;
        if (!__builtin_add_overflow(sum, row.minutes, &next)) {
            sum = next;
        }
    }
    return sum;
}

// --- The pane ---

InspectorPane::InspectorPane(DocumentSession& session, AppCommands& commands, SettingsStore& settings,
                             QWidget* parent)
    : QWidget(parent), session_(session), commands_(commands), settings_(settings), now_(systemNow),
      calendar_(CalendarContext::systemZone()) {
    setObjectName(QStringLiteral("inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tabs = new QButtonGroup(this);
    auto* columnsTab = segment(QStringLiteral("Columns"), tabs, this);
    auto* clockTab = segment(QStringLiteral("Clock"), tabs, this);
    columnsTab->setObjectName(QStringLiteral("columnsTab"));
    clockTab->setObjectName(QStringLiteral("clockTab"));
    columnsTab_ = columnsTab;
    clockTab_ = clockTab;
    column->addWidget(segmentRow({columnsTab, clockTab}, QStringLiteral("Tab"), QMargins(8, 8, 8, 8), this));
    // buttonClicked comes from clicks, not from setChecked(), so syncControls() can set the
    // buttons without storing anything again.
    connect(tabs, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        store("inspectorTab", rawValue(button == clockTab_ ? Tab::clock : Tab::columns));
    });
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    column->addWidget(rule);

    // The columns are added first and the clock second; syncControls() picks the page by these
    // positions, 0 and 1.
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);

    // Columns.
    auto* columnsView = new QWidget(pages_);
    auto* columnsLayout = new QVBoxLayout(columnsView);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(0);
    auto* scopes = new QButtonGroup(this);
    auto* fileScope = segment(QStringLiteral("File"), scopes, columnsView);
    auto* subtreeScope = segment(QStringLiteral("Subtree"), scopes, columnsView);
    fileScope->setObjectName(QStringLiteral("fileScope"));
    subtreeScope->setObjectName(QStringLiteral("subtreeScope"));
    fileScope_ = fileScope;
    subtreeScope_ = subtreeScope;
    columnsLayout->addWidget(
        segmentRow({fileScope, subtreeScope}, QStringLiteral("Scope"), QMargins(8, 8, 8, 6), columnsView));
    // The scope is stored as a boolean, true for the subtree, so it does not go through store().
    // If storing throws, the buttons are still set from what the settings hold.
    connect(scopes, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        try {
            settings_.set("inspectorColumnsScope", button == subtreeScope_);
        } catch (const std::exception&) {
        }
        syncControls();
        schedule();
    });
    // Page 0 is the table and page 1 the notice for an empty one; refresh() chooses between them.
    // The clock's stack below has the same order.
    columnsPage_ = new QStackedWidget(columnsView);
    columnsTable_ = plainTable(columnsPage_);
    columnsTable_->setObjectName(QStringLiteral("inspectorColumns"));
    columnsTable_->horizontalHeader()->setHighlightSections(false);
    columnsTable_->horizontalHeader()->setSectionsClickable(false);
    // Fitting the columns measures a limited number of rows, so a long file does not make each
    // refresh slow.
    columnsTable_->horizontalHeader()->setResizeContentsPrecision(1000);
    QPalette header = columnsTable_->horizontalHeader()->palette();
    header.setColor(QPalette::ButtonText, header.color(QPalette::PlaceholderText));
    columnsTable_->horizontalHeader()->setPalette(header);
    columnsModel_ = new ColumnsModel(this);
    columnsTable_->setModel(columnsModel_);
    connect(columnsTable_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (const std::optional<std::int64_t> start = columnsModel_->startOf(index.row())) {
            reveal(*start);
        }
    });
    columnsPage_->addWidget(columnsTable_);
    auto* noEntries =
        new ContentUnavailable(symbol("x-office-spreadsheet", QStyle::SP_FileDialogDetailedView, this),
                               QStringLiteral("No entries"), QString(), columnsPage_);
    noEntries->setObjectName(QStringLiteral("noEntries"));
    noEntries->setProperty("symbol", QStringLiteral("tablecells"));
    columnsPage_->addWidget(noEntries);
    columnsLayout->addWidget(columnsPage_, 1);
    pages_->addWidget(columnsView);

    // Clock.
    auto* clockView = new QWidget(pages_);
    auto* clockLayout = new QVBoxLayout(clockView);
    clockLayout->setContentsMargins(0, 0, 0, 0);
    clockLayout->setSpacing(0);
    auto* spans = new QButtonGroup(this);
    std::vector<QToolButton*> spanButtons;
    // The order matters: the click handler below and syncControls() both know the buttons by
    // position.
    for (const Span span : {Span::today, Span::week, Span::all}) {
        QToolButton* button = segment(qt(rawValue(span)), spans, clockView);
        button->setObjectName(QStringLiteral("span ") + qt(rawValue(span)));
        spanButtons.push_back(button);
        spanButtons_.push_back(button);
    }
    clockLayout->addWidget(segmentRow(spanButtons, QStringLiteral("Span"), QMargins(8, 8, 8, 6), clockView));
    connect(spans, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        // Position 0 is today, 2 is everything, and anything else is the week.
        const auto at = std::find(spanButtons_.begin(), spanButtons_.end(), button);
        const Span chosen = at == spanButtons_.begin()       ? Span::today
                            : at == spanButtons_.begin() + 2 ? Span::all
                                                             : Span::week;
        store("inspectorClockSpan", rawValue(chosen));
    });
    clockPage_ = new QStackedWidget(clockView);
    clockTable_ = plainTable(clockPage_);
    clockTable_->setObjectName(QStringLiteral("inspectorClock"));
    clockTable_->horizontalHeader()->hide();
    clockTable_->horizontalHeader()->setStretchLastSection(false);
    clockModel_ = new ClockModel(this);
    clockTable_->setModel(clockModel_);
    // Needs the model in place, since a section's mode can be set only once the section exists.
    // The clock model has two columns even while empty.
    clockTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    clockTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(clockTable_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (const std::optional<std::int64_t> start = clockModel_->startOf(index.row())) {
            reveal(*start);
        }
    });
    clockPage_->addWidget(clockTable_);
    auto* noTime = new ContentUnavailable(symbol("chronometer", QStyle::SP_BrowserReload, this),
                                          QStringLiteral("No clocked time"), QString(), clockPage_);
    noTime->setObjectName(QStringLiteral("noClockedTime"));
    noTime->setProperty("symbol", QStringLiteral("clock"));
    clockPage_->addWidget(noTime);
    clockLayout->addWidget(clockPage_, 1);
    pages_->addWidget(clockView);

    // follow() moves the pane's connections to the newly focused editor before a pass is queued.
    connect(&session_, &DocumentSession::focusedChanged, this, [this] {
        follow();
        schedule();
    });
    connect(&session_, &DocumentSession::openPathsChanged, this, &InspectorPane::schedule);
    // The caret's row is marked at each move, but the rows depend on the caret only in subtree
    // scope, so file scope queues nothing.
    connect(&commands_, &AppCommands::selectionChanged, this, [this] {
        markCaret();
        if (subtree()) {
            schedule();
        }
    });
    settingsToken_ = settings_.observe([this](const std::string& key) {
        if (key == "inspectorTab" || key == "inspectorColumnsScope" || key == "inspectorClockSpan") {
            // Queued, so the settings are read back after the store's own call has returned. Qt
            // drops the call if the pane is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    syncControls();
                    schedule();
                },
                Qt::QueuedConnection);
        }
    });
    follow();
    syncControls();
    summary_ = {};
    // Both pages start on their notices, since no summary is computed until the pane is visible.
    columnsPage_->setCurrentIndex(1);
    clockPage_->setCurrentIndex(1);
}

InspectorPane::~InspectorPane() {
    // The observer holds a bare pointer to this pane, so it has to be removed before the pane is
    // gone.
    settings_.unobserve(settingsToken_);
}

void InspectorPane::setClock(std::function<Instant()> now, CalendarContext calendar) {
    now_ = std::move(now);
    calendar_ = std::move(calendar);
    // The clock is not part of the key, so without this the next pass would find an equal key and
    // keep the old figures.
    last_.reset();
    schedule();
}

InspectorPane::Tab InspectorPane::tab() const {
    return tabFrom(settings_.string("inspectorTab").value_or(u"Columns"));
}

bool InspectorPane::subtree() const {
    return settings_.boolean("inspectorColumnsScope").value_or(false);
}

InspectorPane::Span InspectorPane::span() const {
    return spanFrom(settings_.string("inspectorClockSpan").value_or(u"This Week"));
}

std::optional<std::int64_t> InspectorPane::caretHeading() const {
    const std::shared_ptr<EditorPane>& pane = session_.focused();
    if (!pane) {
        return std::nullopt;
    }
    const std::vector<OutlineEntry>& outline = pane->outline();
    const std::int64_t caret = commands_.selection().start;
    // Walked from the end, so the first match is the last heading at or before the caret. The
    // start of the selection counts: one from 30 to 70 over headings at 0 and 50 belongs to the
    // heading at 0.
    for (auto entry = outline.rbegin(); entry != outline.rend(); ++entry) {
        if (entry->start <= caret) {
            return entry->start;
        }
    }
    return std::nullopt;
}

// Gathers what a summary depends on; an input missing here would change without the tables
// following it.
InspectorPane::Key InspectorPane::key() const {
    Key key;
    key.path = session_.path();
    if (const std::shared_ptr<EditorPane>& pane = session_.focused()) {
        key.version = pane->editVersion();
    }
    key.subtree = subtree();
    // In file scope the caret is left out, so moving it keeps the key equal and spares a refresh.
    key.caret = key.subtree ? caretHeading() : std::nullopt;
    key.span = span();
    return key;
}

void InspectorPane::follow() {
    EditorPane* pane = session_.focused().get();
    // The same pane again returns here; connecting twice would run each handler twice.
    if (pane == followed_.data()) {
        return;
    }
    if (followed_) {
        // Removes every connection from the old pane to this one, the lambda included, as this
        // object is its context.
        disconnect(followed_, nullptr, this, nullptr);
    }
    followed_ = pane;
    if (!pane) {
        return;
    }
    connect(pane, &EditorPane::pathChanged, this, &InspectorPane::schedule);
    connect(pane, &EditorPane::editVersionChanged, this, &InspectorPane::schedule);
    // An edit can move the heading starts while the caret stays put, so the marked row is looked
    // up again.
    connect(pane, &EditorPane::outlineChanged, this, [this] {
        markCaret();
        if (subtree()) {
            schedule();
        }
    });
}

void InspectorPane::schedule() {
    // One queued pass serves all requests made before it runs: an edit that raises three signals
    // costs one comparison of keys.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a change arriving during the refresh can queue
            // another pass.
            scheduled_ = false;
            // A hidden pane computes nothing and leaves the last key alone; showEvent() queues a
            // new pass.
            if (!isVisible()) {
                return;
            }
            const Key now = key();
            if (last_ && *last_ == now) {
                return;
            }
            last_ = now;
            refresh();
        },
        Qt::QueuedConnection);
}

void InspectorPane::refresh() {
    ++refreshes_;
    // Emptied first, so a file that is not Org, or no file at all, ends with both notices showing.
    summary_ = {};
    const std::optional<std::u16string> path = session_.path();
    if (session_.isOrg() && path) {
        // The open file's own state, not a copy, so that the model it keeps
        // up to date edit by edit stays with it for the next refresh.
        bool found = false;
        session_.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
            // Only the first document with this path is summarized, even if the session lists it
            // more than once.
            if (!found && open == *path) {
                found = true;
                summary_ = summarize(state, caretHeading(), subtree(), span(), now_(), calendar_);
            }
        });
        // When the focused path is not among the open documents, the session's own document is
        // used, if it has one.
        if (!found) {
            if (const std::optional<DocumentState> document = session_.document()) {
                summary_ = summarize(*document, caretHeading(), subtree(), span(), now_(), calendar_);
            }
        }
    }
    // Asked for in either scope, because the caret's row is bold in file scope too.
    const std::optional<std::int64_t> caret = caretHeading();
    columnsModel_->setView(summary_.columns, caret);
    const bool hasRows = summary_.columns && !summary_.columns->rows.empty();
    columnsPage_->setCurrentIndex(hasRows ? 0 : 1);
    if (hasRows) {
        // Each column as wide as its widest cell, 10 px apart.
        columnsTable_->resizeColumnsToContents();
        QHeaderView* header = columnsTable_->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            header->resizeSection(c, header->sectionSize(c) + 10);
        }
    }
    clockModel_->setRows(summary_.clocked, caret);
    clockPage_->setCurrentIndex(summary_.clocked.empty() ? 1 : 0);
}

// Repaints at most two rows in each table and computes no summary, so it is cheap enough for every
// caret move.
void InspectorPane::markCaret() {
    const std::optional<std::int64_t> caret = caretHeading();
    columnsModel_->setCaret(caret);
    clockModel_->setCaret(caret);
}

// Sets the buttons and the page from the settings, which hold the choice. In an exclusive group,
// unchecking the checked button has no effect; checking its neighbour makes the switch.
void InspectorPane::syncControls() {
    const Tab shown = tab();
    columnsTab_->setChecked(shown == Tab::columns);
    clockTab_->setChecked(shown == Tab::clock);
    pages_->setCurrentIndex(shown == Tab::clock ? 1 : 0);
    const bool scope = subtree();
    fileScope_->setChecked(!scope);
    subtreeScope_->setChecked(scope);
    const Span current = span();
    spanButtons_[0]->setChecked(current == Span::today);
    spanButtons_[1]->setChecked(current == Span::week);
    spanButtons_[2]->setChecked(current == Span::all);
}

void InspectorPane::store(const char* key, const std::u16string& value) {
    try {
        settings_.set(key, value);
    } catch (const std::exception&) {
        // Kept in memory; the store writes it with its next change.
    }
    // Done at once, so the click shows without waiting for the queued observer. The observer's
    // later pass finds an equal key and does no more work.
    syncControls();
    schedule();
}

// Reached from a click in either table, with the start offset of the row's heading.
void InspectorPane::reveal(std::int64_t start) {
    session_.reveal(start);
}

void InspectorPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The focused editor is checked again before the pass is queued; by the time that pass runs,
    // the pane is visible and gets past its test.
    follow();
    schedule();
}

void InspectorPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Shown again, it computes afresh.
    last_.reset();
}

} // namespace quivane
