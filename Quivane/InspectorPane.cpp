/*
 * Shows two tables for the focused document, column values by heading and clocked time by heading.
 * Changes of focus, text, scope or span end in schedule(), which folds a burst into one queued run
 * and skips it when the pane is hidden or its inputs are unchanged. refresh() then blanks both
 * models, recomputes, and hands the results back; the models only point at data the pane owns, so
 * this order matters. Tab, scope and span live in the settings store, and syncControls() copies
 * them to the buttons. In File scope a caret move just changes which row is semibold.
 */
#include "Quivane/InspectorPane.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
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
#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Sheets/ColumnViewSheet.h"
#include "Quivane/Window/BacklinksQuery.h"

namespace quivane {

namespace {

QString qt(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

Instant systemNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The monospaced system font at the callout size, 12 pixels, a little under the body's 13.
QFont calloutFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

// Rows are in document order, so a heading's row is found by its start.
template <typename Rows, typename Start>
std::optional<int> rowAt(const Rows& rows, std::optional<std::int64_t> start, Start startOf) {
    if (!start) {
        return std::nullopt;
    }
    // A binary search, so the rows must ascend by start. Only an exact match counts: with starts
    // 0, 40 and 90, 40 gives row 1, while 50 lands on 90 and gives none.
    const auto found = std::lower_bound(rows.begin(), rows.end(), *start,
                                        [&](const auto& row, std::int64_t s) { return startOf(row) < s; });
    if (found == rows.end() || startOf(*found) != *start) {
        return std::nullopt;
    }
    return static_cast<int>(found - rows.begin());
}

// A button group is exclusive by default, so checking one segment unchecks its neighbours. The
// parent given here is provisional, as segmentRow moves the button into its row.
QToolButton* segment(const QString& text, QButtonGroup* group, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    return button;
}

QWidget* segmentRow(const std::vector<QToolButton*>& buttons, const QString& label, QMargins margins,
                    QWidget* parent) {
    auto* row = new QWidget(parent);
    // The label is for assistive tools only; nothing on screen shows it.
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

// Without selection, editing or focus the table leaves the keyboard with the editor, yet it still
// emits clicked, which the pages use to jump to a heading.
QTableView* plainTable(QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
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

// The style's own icon stands in when the icon theme lacks the name or when there is no icon
// theme.
QIcon symbol(const char* theme, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(QString::fromLatin1(theme), widget->style()->standardIcon(fallback));
}

// Clock lines are read with the built-in settings, whatever the user's. A
// file opened with settings that differ from the built-in ones in nothing a
// heading line depends on (only in how lists, inheritance, deadlines and
// attachments are read), or whose settings come out as the built-in ones,
// has the same headings with the same titles either way: its own tree and
// model serve and the file is not parsed again.
bool parsedWithBuiltInSettings(const DocumentState& document) {
    const OrgSettings& builtIn = OrgSettings::defaults();
    // Works by elimination: the harmless fields are overwritten with the built-in values and the
    // rest is compared as a whole. A difference in any other field that the comparison covers
    // gives false, which costs a second parse but no wrong titles. Add a field to this list only
    // if heading lines cannot depend on it.
    OrgSettings headings = document.defaults();
    headings.listAllowAlphabetical = builtIn.listAllowAlphabetical;
    headings.propertyInheritance = builtIn.propertyInheritance;
    headings.deadlineWarningDays = builtIn.deadlineWarningDays;
    headings.tagInheritance = builtIn.tagInheritance;
    headings.tagsExcludedFromInheritance = builtIn.tagsExcludedFromInheritance;
    headings.attachIDDir = builtIn.attachIDDir;
    headings.attachUseInheritance = builtIn.attachUseInheritance;
    // The second test looks at the settings the tree was parsed with, which can equal the built-in
    // ones even when the defaults handed to the document do not.
    return headings == builtIn || document.tree().settings() == builtIn;
}

// Widths of cell texts in the callout font. It is a fixed font, so a text of
// printable ASCII is as wide as its length in glyphs; only other texts are
// laid out.
class CellWidths {
  public:
    // Checks that the font really has a fixed pitch: i must be as wide as M, and three glyphs
    // together exactly three advances. If either fails, advance_ stays 0 and every text is laid
    // out instead.
    CellWidths() : metrics_(calloutFont()) {
        const QFontMetricsF exact(calloutFont());
        const qreal advance = exact.horizontalAdvance(QLatin1Char('M'));
        if (exact.horizontalAdvance(QLatin1Char('i')) == advance &&
            exact.horizontalAdvance(QStringLiteral("iM.")) == 3 * advance) {
            advance_ = advance;
        }
    }
    int operator()(const std::u16string& text) const {
        if (advance_ > 0 &&
            std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; })) {
            // Rounded up so that a cell does not come out a fraction too narrow: 7 glyphs of 7.2
            // pixels take 50.4 and count as 51.
            return static_cast<int>(std::ceil(static_cast<qreal>(text.size()) * advance_));
        }
        return metrics_.horizontalAdvance(qt(text));
    }
    // Gives one width for each spec, in spec order, which lets fitColumns index the result by
    // column number.
    std::vector<int> row(const ColumnView::Row& row, const std::vector<ColumnView::Spec>& specs) const {
        std::vector<int> out;
        out.reserve(specs.size());
        for (std::size_t c = 0; c < specs.size(); ++c) {
            out.push_back((*this)(ColumnViewSheet::cellText(row, specs, static_cast<int>(c))));
        }
        return out;
    }

  private:
    QFontMetrics metrics_;
    qreal advance_ = 0;
};

} // namespace

// --- Models ---

namespace {

// A table of headings whose row at the caret's heading reads semibold; a move
// of the caret repaints the row it leaves and the row it enters.
class CaretRowsModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setCaret(std::optional<std::int64_t> caret) {
        if (caret == caret_) {
            return;
        }
        // Looked up before caret_ is overwritten, since the row being left can only be found from
        // the old value. A start that no row has yields none and repaints nothing.
        const std::optional<int> before = row(caret_);
        caret_ = caret;
        for (const std::optional<int> changed : {before, row(caret_)}) {
            if (changed) {
                Q_EMIT dataChanged(index(*changed, 0), index(*changed, columnCount({}) - 1), {Qt::FontRole});
            }
        }
    }

  protected:
    // The row of the heading that starts at `start`.
    virtual std::optional<int> row(std::optional<std::int64_t> start) const = 0;

    // The start of the caret's heading, none when there is none. The subclasses also set it
    // directly when they end an update, where the model reset already repaints everything.
    std::optional<std::int64_t> caret_;
};

} // namespace

class InspectorPane::ColumnsModel : public CaretRowsModel {
  public:
    using CaretRowsModel::CaretRowsModel;

    // The view is the pane's own and changes in place while a refresh runs:
    // the model shows nothing from the start of the refresh to its end.
    void beginUpdate() {
        // Opens a model reset that endUpdate must close, so the two calls always come as a pair.
        // Pointing at the empty view keeps a query made in between from reading rows that are
        // being replaced.
        beginResetModel();
        view_ = &empty_;
    }
    // Keeps the pointer and copies nothing: the view has to stay alive and unchanged until the
    // next beginUpdate. Null stands for no rows and no columns.
    void endUpdate(const ColumnView::View* view, std::optional<std::int64_t> caret) {
        view_ = view ? view : &empty_;
        caret_ = caret;
        endResetModel();
    }
    // Doubles as the range check for data(): an invalid index has row -1 and gives none, as does a
    // row past the end.
    std::optional<std::int64_t> startOf(int row) const {
        if (row < 0 || static_cast<std::size_t>(row) >= view_->rows.size()) {
            return std::nullopt;
        }
        return view_->rows[static_cast<std::size_t>(row)].start;
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_->rows.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(view_->specs.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const std::optional<std::int64_t> start = startOf(index.row());
        if (!start) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return qt(ColumnViewSheet::cellText(view_->rows[static_cast<std::size_t>(index.row())],
                                                view_->specs, index.column()));
        }
        if (role == Qt::FontRole) {
            QFont font = calloutFont();
            // The start is known to be set here, so a caret without a heading matches no row.
            if (start == caret_) {
                font.setWeight(QFont::DemiBold);
            }
            return font;
        }
        if (role == Qt::AccessibleDescriptionRole) {
            // Tells assistive tools that a cell acts on a click, which nothing about a plain table
            // cell would suggest.
            return QStringLiteral("button");
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            static_cast<std::size_t>(section) >= view_->specs.size()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return qt(view_->specs[static_cast<std::size_t>(section)].title);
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
        return rowAt(view_->rows, start, [](const ColumnView::Row& r) { return r.start; });
    }

    // Stands in when there is no view, so that view_ is never null and the accessors need no test
    // for it.
    ColumnView::View empty_;
    const ColumnView::View* view_ = &empty_;
};

class InspectorPane::ClockModel : public CaretRowsModel {
  public:
    using CaretRowsModel::CaretRowsModel;

    // The rows are the pane's own, kept out of sight while a refresh runs.
    void beginUpdate() {
        beginResetModel();
        rows_ = &empty_;
    }
    // Holds on to the vector by address, so it must outlive its use here and change only after the
    // next beginUpdate. The total is summed once at this point, not each time the last row is
    // drawn.
    void endUpdate(const std::vector<ClockReport::HeadingTotal>& rows, std::optional<std::int64_t> caret) {
        rows_ = &rows;
        total_ = InspectorPane::total(rows);
        caret_ = caret;
        endResetModel();
    }
    // The heading of a row; none for the total.
    std::optional<std::int64_t> startOf(int row) const {
        if (row < 0 || static_cast<std::size_t>(row) >= rows_->size()) {
            return std::nullopt;
        }
        return (*rows_)[static_cast<std::size_t>(row)].start;
    }

    int rowCount(const QModelIndex& parent) const override {
        // The condition covers both tests before the question mark. Three headings make four rows,
        // the last being the total; no headings make no rows, not a lone total of zero.
        return parent.isValid() || rows_->empty() ? 0 : static_cast<int>(rows_->size()) + 1;
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The total has no entry in rows_; it is the row just past the last heading, which is why
        // startOf gives none for it and a click there goes nowhere.
        const bool isTotal = static_cast<std::size_t>(index.row()) == rows_->size();
        const std::optional<std::int64_t> start = startOf(index.row());
        if (!isTotal && !start) {
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            if (isTotal) {
                return index.column() == 0 ? QStringLiteral("Total") : qt(ClockReport::hours(total_));
            } else {
                const ClockReport::HeadingTotal& row = (*rows_)[static_cast<std::size_t>(index.row())];
                if (index.column() == 1) {
                    return qt(ClockReport::hours(row.minutes));
                }
                return row.heading.empty() ? QStringLiteral("(untitled)") : qt(row.heading);
            }
        case Qt::FontRole: {
            // Only the hours use the fixed-pitch font, so that their digits line up; headings keep
            // the application's font.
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
                const ClockReport::HeadingTotal& row = (*rows_)[static_cast<std::size_t>(index.row())];
                // Either cell of a row reads as heading and time together, so a screen reader need
                // not visit both to make sense of one.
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
        return rowAt(*rows_, start, [](const ClockReport::HeadingTotal& r) { return r.start; });
    }

    std::vector<ClockReport::HeadingTotal> empty_;
    const std::vector<ClockReport::HeadingTotal>* rows_ = &empty_;
    std::int64_t total_ = 0;
};

// --- Settings values ---

std::u16string InspectorPane::rawValue(Tab tab) {
    // These texts are what the settings store holds, and tabFrom must recognise them. Rewording
    // one here alone would turn a stored choice back into the default.
    return tab == Tab::clock ? u"Clock" : u"Columns";
}

// The same text is the stored value, the button's label and part of its object name, so changing
// it touches all three as well as spanFrom.
std::u16string InspectorPane::rawValue(Span span) {
    switch (span) {
    case Span::today:
        return u"Today";
    case Span::all:
        return u"All";
    case Span::week:
        // Week leaves the switch for the final return, which also gives a value outside the enum
        // the default's text.
        break;
    }
    return u"This Week";
}

InspectorPane::Tab InspectorPane::tabFrom(std::u16string_view raw) {
    // Any text but the exact word Clock, an empty or unknown one included, means the Columns tab.
    return raw == u"Clock" ? Tab::clock : Tab::columns;
}

InspectorPane::Span InspectorPane::spanFrom(std::u16string_view raw) {
    if (raw == u"Today") {
        return Span::today;
    }
    if (raw == u"All") {
        return Span::all;
    }
    // An unknown or empty text falls back to the week, matching the default in span().
    return Span::week;
}

// --- The summaries ---

InspectorPane::Bounds InspectorPane::bounds(Span span, Instant now, const CalendarContext& calendar) {
    // All leaves both ends unset. The other spans run up to and including today, as dates in text
    // form.
    if (span == Span::all) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The POSIX locale fixes ASCII digits and this pattern whatever the user's locale. With the
    // year first and every part padded, such dates also sort correctly as plain text.
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    std::unique_ptr<icu::Calendar> days = calendar.makeCalendar();
    if (U_FAILURE(status) || !days) {
        return {};
    }
    // The formatter takes a copy of the calendar, and with it the time zone, so moving the
    // calendar to Monday further down does not disturb it.
    format.setCalendar(*days);
    const auto text = [&format](UDate date) {
        icu::UnicodeString out;
        format.format(date, out);
        return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
    };
    // Both sides count milliseconds since the epoch, so the number carries over without scaling.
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
    // ICU numbers Sunday 1 and Monday 2. Wednesday, 4, gives (4 - 2 + 7) % 7 = 2 days back;
    // Sunday, 1, gives 6; Monday itself gives 0. Stepping by calendar date and not by 24 hours
    // keeps the result right across a daylight saving change.
    days->add(UCAL_DATE, -((weekday - UCAL_MONDAY + 7) % 7), status);
    const UDate monday = days->getTime(status);
    // ICU calls do nothing once the status has failed, so this one test covers the three steps
    // above.
    if (U_SUCCESS(status)) {
        out.from = text(monday);
    }
    return out;
}

// Computes both summaries from scratch out of its arguments, touching none of the pane's caches.
// summarizeInto follows the same rules but reuses earlier work, so a change to one usually belongs
// in the other too.
InspectorPane::Summary InspectorPane::summarize(const DocumentState& document,
                                                std::optional<std::int64_t> caretHeading, bool subtree,
                                                Span span, Instant now, const CalendarContext& calendar) {
    Summary out;
    ColumnView::CaptureOptions options;
    // Subtree scope needs a heading at the caret; without one the whole file is captured.
    options.global = !(subtree && caretHeading);
    // The document keeps its model up to date edit by edit; reading it
    // spares building one for each refresh.
    const DocumentModel& model = document.model();
    try {
        out.columns = ColumnView::capture(document.text(), document.tree(), model, caretHeading.value_or(0),
                                          options, now, calendar)
                          .view;
    } catch (const std::exception&) {
        // A failed capture leaves the columns unset, and the clocked time below is still worked
        // out.
        out.columns.reset();
    }
    const Bounds range = bounds(span, now, calendar);
    const std::vector<ClockReport::Entry> entries =
        parsedWithBuiltInSettings(document) ? ClockReport::entries(document.text(), model)
                                            : ClockReport::entries(document.text(), OrgSettings::defaults());
    out.clocked = ClockReport::byHeading(entries, range.from, range.to);
    return out;
}

// A row whose minutes would overflow the sum is left out instead of wrapping it round, and later
// rows are still added.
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

// The Columns and Clock tabs above the pages, with the rule below them.
void InspectorPane::buildTabs(QVBoxLayout* column) {
    auto* tabs = new QButtonGroup(this);
    auto* columnsTab = segment(QStringLiteral("Columns"), tabs, this);
    auto* clockTab = segment(QStringLiteral("Clock"), tabs, this);
    columnsTab->setObjectName(QStringLiteral("columnsTab"));
    clockTab->setObjectName(QStringLiteral("clockTab"));
    columnsTab_ = columnsTab;
    clockTab_ = clockTab;
    column->addWidget(segmentRow({columnsTab, clockTab}, QStringLiteral("Tab"), QMargins(8, 8, 8, 8), this));
    // buttonClicked comes from a click and not from setChecked, so syncControls can set the
    // buttons without ending up here again.
    connect(tabs, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        store("inspectorTab", rawValue(button == clockTab_ ? Tab::clock : Tab::columns));
    });
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    column->addWidget(rule);
}

// The Columns page: the scope's segments over the table of column values,
// or "No entries".
QWidget* InspectorPane::buildColumnsPage() {
    // Uses pages_ as parent, so the constructor has to create that stack before it calls this.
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
    connect(scopes, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        try {
            // The scope is stored as a boolean, true for Subtree, so store(), which takes text,
            // does not fit. The two calls after it do what store() does at its end.
            settings_.set("inspectorColumnsScope", button == subtreeScope_);
        } catch (const std::exception&) {
        }
        syncControls();
        schedule();
    });
    columnsPage_ = new QStackedWidget(columnsView);
    columnsTable_ = plainTable(columnsPage_);
    columnsTable_->setObjectName(QStringLiteral("inspectorColumns"));
    columnsTable_->horizontalHeader()->setHighlightSections(false);
    columnsTable_->horizontalHeader()->setSectionsClickable(false);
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
    // The table must be added first and the message second: refresh() switches between them by
    // index, 0 for rows and 1 for none.
    columnsPage_->addWidget(columnsTable_);
    auto* noEntries =
        new ContentUnavailable(symbol("x-office-spreadsheet", QStyle::SP_FileDialogDetailedView, this),
                               QStringLiteral("No entries"), QString(), columnsPage_);
    noEntries->setObjectName(QStringLiteral("noEntries"));
    noEntries->setProperty("symbol", QStringLiteral("tablecells"));
    columnsPage_->addWidget(noEntries);
    columnsLayout->addWidget(columnsPage_, 1);
    return columnsView;
}

// The Clock page: the span's segments over the table of clocked time, or
// "No clocked time".
QWidget* InspectorPane::buildClockPage() {
    auto* clockView = new QWidget(pages_);
    auto* clockLayout = new QVBoxLayout(clockView);
    clockLayout->setContentsMargins(0, 0, 0, 0);
    clockLayout->setSpacing(0);
    auto* spans = new QButtonGroup(this);
    std::vector<QToolButton*> spanButtons;
    // The order is relied on elsewhere: the click handler below and syncControls() take position 0
    // for today, 1 for the week and 2 for all.
    for (const Span span : {Span::today, Span::week, Span::all}) {
        QToolButton* button = segment(qt(rawValue(span)), spans, clockView);
        button->setObjectName(QStringLiteral("span ") + qt(rawValue(span)));
        spanButtons.push_back(button);
        spanButtons_.push_back(button);
    }
    clockLayout->addWidget(segmentRow(spanButtons, QStringLiteral("Span"), QMargins(8, 8, 8, 6), clockView));
    connect(spans, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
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
    // The heading takes whatever width the hours leave, so the table fills the pane without
    // measuring heading texts.
    clockTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    clockTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(clockTable_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (const std::optional<std::int64_t> start = clockModel_->startOf(index.row())) {
            reveal(*start);
        }
    });
    // As on the Columns page, index 0 is the table and index 1 the message, and refresh() depends
    // on it.
    clockPage_->addWidget(clockTable_);
    auto* noTime = new ContentUnavailable(symbol("chronometer", QStyle::SP_BrowserReload, this),
                                          QStringLiteral("No clocked time"), QString(), clockPage_);
    noTime->setObjectName(QStringLiteral("noClockedTime"));
    noTime->setProperty("symbol", QStringLiteral("clock"));
    clockPage_->addWidget(noTime);
    clockLayout->addWidget(clockPage_, 1);
    return clockView;
}

// The pane follows the focused document, its caret and its settings.
void InspectorPane::connectSources() {
    connect(&session_, &DocumentSession::focusedChanged, this, [this] {
        // Moves the signal connections to the new pane first, so that its later edits are heard as
        // well.
        follow();
        schedule();
    });
    connect(&session_, &DocumentSession::openPathsChanged, this, &InspectorPane::schedule);
    connect(&commands_, &AppCommands::selectionChanged, this, [this] {
        // The semibold row follows at once. Only in Subtree scope do the rows themselves depend on
        // the caret, and even then schedule() drops the run if the caret stayed under the same
        // heading.
        markCaret();
        if (subtree()) {
            schedule();
        }
    });
    settingsToken_ = settings_.observe([this](const std::string& key) {
        if (key == "inspectorTab" || key == "inspectorColumnsScope" || key == "inspectorClockSpan") {
            // Queued so that the settings are read after the change that announced them has run
            // its course. With the pane as context, Qt drops the call if the pane is destroyed
            // first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    syncControls();
                    schedule();
                },
                Qt::QueuedConnection);
        }
    });
}

InspectorPane::InspectorPane(DocumentSession& session, AppCommands& commands, SettingsStore& settings,
                             QWidget* parent)
    : QWidget(parent), session_(session), commands_(commands), settings_(settings), now_(systemNow),
      calendar_(CalendarContext::systemZone()) {
    setObjectName(QStringLiteral("inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTabs(column);
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);
    // The order fixes the page numbers syncControls() uses: Columns is 0 and Clock is 1.
    pages_->addWidget(buildColumnsPage());
    pages_->addWidget(buildClockPage());
    connectSources();
    follow();
    syncControls();
    // Until the first refresh there are no rows, so both pages start on their message and not on
    // an empty table.
    columnsPage_->setCurrentIndex(1);
    clockPage_->setCurrentIndex(1);
}

InspectorPane::~InspectorPane() {
    // The observer holds a plain pointer to this pane, so it must be taken out before the pane
    // goes. The store therefore has to outlive the pane.
    settings_.unobserve(settingsToken_);
}

void InspectorPane::setClock(std::function<Instant()> now, CalendarContext calendar) {
    now_ = std::move(now);
    calendar_ = std::move(calendar);
    // The time and the calendar are not part of the key, so without this reset the next run would
    // find the key unchanged and keep the old figures.
    last_.reset();
    schedule();
}

InspectorPane::Tab InspectorPane::tab() const {
    return tabFrom(settings_.string("inspectorTab").value_or(u"Columns"));
}

bool InspectorPane::subtree() const {
    // True means Subtree; when nothing is stored the scope is the whole file.
    return settings_.boolean("inspectorColumnsScope").value_or(false);
}

InspectorPane::Span InspectorPane::span() const {
    return spanFrom(settings_.string("inspectorClockSpan").value_or(u"This Week"));
}

// Gives the start of the heading the caret is under, none without a focused pane or when the
// search finds no heading. The start serves as the heading's identity throughout the pane.
std::optional<std::int64_t> InspectorPane::caretHeading() const {
    const std::shared_ptr<EditorPane>& pane = session_.focused();
    if (!pane) {
        return std::nullopt;
    }
    // A search: the pane asks at every caret move, and a large file has
    // hundreds of thousands of headings.
    const std::vector<OutlineEntry>& outline = pane->outline();
    if (const std::optional<std::size_t> at =
            BacklinksQuery::currentHeading(outline, commands_.selection().start)) {
        return outline[*at].start;
    }
    return std::nullopt;
}

// Gathers what a refresh depends on; two equal keys mean the second run is skipped. A new input
// has to be added here or its changes will not show. The tab is absent because each refresh fills
// both pages.
InspectorPane::Key InspectorPane::key() const {
    Key key;
    key.path = session_.path();
    if (const std::shared_ptr<EditorPane>& pane = session_.focused()) {
        key.version = pane->editVersion();
    }
    key.subtree = subtree();
    // Left empty in File scope, so moving from heading to heading there does not trigger a
    // recomputation.
    key.caret = key.subtree ? caretHeading() : std::nullopt;
    key.span = span();
    return key;
}

void InspectorPane::follow() {
    EditorPane* pane = session_.focused().get();
    // Returning early for the same pane keeps its signals from being connected twice.
    if (pane == followed_.data()) {
        return;
    }
    if (followed_) {
        // Drops every connection from the old pane to this one; otherwise edits in a document no
        // longer focused would still schedule work here.
        disconnect(followed_, nullptr, this, nullptr);
    }
    followed_ = pane;
    if (!pane) {
        return;
    }
    connect(pane, &EditorPane::pathChanged, this, &InspectorPane::schedule);
    connect(pane, &EditorPane::editVersionChanged, this, &InspectorPane::schedule);
    // An edit above the caret can shift the heading starts, or change which heading the caret is
    // under, without the caret's own signal.
    connect(pane, &EditorPane::outlineChanged, this, [this] {
        markCaret();
        if (subtree()) {
            schedule();
        }
    });
}

// Collapses a burst into one run: three calls before control returns to the event loop queue a
// single refresh, which reads the state as it is by then.
void InspectorPane::schedule() {
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work starts, so a change reported during the refresh can queue
            // another run.
            scheduled_ = false;
            // Nothing is lost by leaving here, as showEvent schedules again.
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
    // Both models must let go of their rows before the results below are cleared, since they point
    // straight into them. Each reset opened here is closed further down, whichever path is taken.
    columnsModel_->beginUpdate();
    clockModel_->beginUpdate();
    columns_ = nullptr;
    clocked_.clear();
    bool summarized = false;
    const std::optional<std::u16string> path = session_.path();
    if (session_.isOrg() && path) {
        // The open file's own state, not a copy, so that the model it keeps
        // up to date edit by edit stays with it for the next refresh.
        session_.readOpenDocuments([&](const std::u16string& open, const DocumentState& state) {
            // Only the first open document with this path is used; the flag also tells the code
            // below whether the fallback is needed.
            if (!summarized && open == *path) {
                summarized = true;
                summarizeInto(state);
            }
        });
        // The focused path was not among the open documents, so the session is asked for the
        // document itself.
        if (!summarized) {
            if (const std::optional<DocumentState> document = session_.document()) {
                summarized = true;
                summarizeInto(*document);
            }
        }
    }
    // With no Org document to show, everything kept for quicker updates goes too, so that rows and
    // widths of the previous document are not held on to.
    if (!summarized) {
        fileColumns_.reset();
        clockEntries_.reset();
        subtreeColumns_.reset();
        cellWidths_.clear();
    }
    const std::optional<std::int64_t> caret = caretHeading();
    // Comes before fitColumns(), which sizes header sections that exist only once the model
    // reports its new columns.
    columnsModel_->endUpdate(columns_, caret);
    const bool hasRows = columns_ && !columns_->rows.empty();
    columnsPage_->setCurrentIndex(hasRows ? 0 : 1);
    if (hasRows) {
        fitColumns();
    }
    clockModel_->endUpdate(clocked_, caret);
    clockPage_->setCurrentIndex(clocked_.empty() ? 1 : 0);
}

void InspectorPane::summarizeInto(const DocumentState& document) {
    // Read once, so that both tables describe the same moment even if midnight passes between
    // them.
    const Instant now = now_();
    const std::optional<std::int64_t> caret = caretHeading();
    const DocumentModel& model = document.model();
    try {
        // Subtree scope captures anew each time, while File scope goes through a tracker that
        // carries its rows from one update to the next. The tracker and cellWidths_ are left alone
        // while a subtree is shown, so they still belong together on the way back.
        if (subtree() && caret) {
            ColumnView::CaptureOptions options;
            options.global = false;
            subtreeColumns_ =
                ColumnView::capture(document.text(), document.tree(), model, *caret, options, now, calendar_)
                    .view;
            columns_ = &*subtreeColumns_;
        } else {
            subtreeColumns_.reset();
            columns_ = &fileColumns_.update(document.text(), document.tree(), model, now, calendar_);
        }
    } catch (const std::exception&) {
        // The pane then shows No entries. The widths go as well, which makes the next successful
        // update measure every row; the clock part below still runs.
        columns_ = nullptr;
        subtreeColumns_.reset();
        cellWidths_.clear();
    }
    const Bounds range = bounds(span(), now, calendar_);
    if (parsedWithBuiltInSettings(document)) {
        clocked_ = ClockReport::byHeading(clockEntries_.update(document.text(), document.tree(), model),
                                          range.from, range.to);
    } else {
        // The tracker works from the document's own tree, which does not serve here. Emptying it
        // makes a later return to the other branch start afresh.
        clockEntries_.reset();
        clocked_ = ClockReport::byHeading(ClockReport::entries(document.text(), OrgSettings::defaults()),
                                          range.from, range.to);
    }
}

// Expects columns_ to be set, which refresh() ensures by calling it only when there are rows.
void InspectorPane::fitColumns() {
    const ColumnView::View& view = *columns_;
    const CellWidths measure;
    std::vector<std::vector<int>> measured;
    const std::vector<std::vector<int>>* widths = &measured;
    // Comparing addresses tells the file's view from a subtree's, since columns_ points either at
    // the tracker's own view or at subtreeColumns_.
    if (columns_ == &fileColumns_.view()) {
        // Only the rows the last update replaced are measured again.
        const ColumnViewTracker::Change& change = fileColumns_.lastChange();
        // The change is applied only if it fits the cached widths. With 100 cached rows, 2 removed
        // at row 10 and 3 added, the view must have 101 rows; on any mismatch all rows are
        // measured again.
        if (change.first + change.removed <= cellWidths_.size() &&
            cellWidths_.size() - change.removed + change.added == view.rows.size()) {
            const auto at = cellWidths_.begin() + static_cast<std::ptrdiff_t>(change.first);
            cellWidths_.erase(at, at + static_cast<std::ptrdiff_t>(change.removed));
            std::vector<std::vector<int>> fresh;
            fresh.reserve(change.added);
            // The new widths are collected apart and inserted in one go, so the rows after them
            // are moved once and not for each added row.
            for (std::size_t r = change.first; r < change.first + change.added; ++r) {
                fresh.push_back(measure.row(view.rows[r], view.specs));
            }
            cellWidths_.insert(cellWidths_.begin() + static_cast<std::ptrdiff_t>(change.first),
                               std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        } else {
            cellWidths_.clear();
            cellWidths_.reserve(view.rows.size());
            for (const ColumnView::Row& row : view.rows) {
                cellWidths_.push_back(measure.row(row, view.specs));
            }
        }
        widths = &cellWidths_;
    } else {
        // A subtree's widths stay local, because storing them in cellWidths_ would break its match
        // with the file's rows.
        for (const ColumnView::Row& row : view.rows) {
            measured.push_back(measure.row(row, view.specs));
        }
    }
    // Each column as wide as its widest cell, with the margins the delegate
    // draws around a text, and 10 px apart.
    const int margin =
        2 * (columnsTable_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, columnsTable_) + 1);
    QHeaderView* header = columnsTable_->horizontalHeader();
    // Bounded by both counts, so neither a missing header section nor a missing spec is indexed.
    for (int c = 0; c < header->count() && static_cast<std::size_t>(c) < view.specs.size(); ++c) {
        int widest = 0;
        for (const std::vector<int>& row : *widths) {
            widest = std::max(widest, row[static_cast<std::size_t>(c)]);
        }
        // The column's title must fit too. With a widest cell of 80, a margin of 6 and a title
        // needing 90, the section becomes max(86, 90) + 10 = 100.
        header->resizeSection(c, std::max(widest + margin, header->sectionSizeHint(c)) + 10);
    }
}

// Passes the caret's heading to both models without recomputing rows; each repaints at most the
// two rows concerned.
void InspectorPane::markCaret() {
    const std::optional<std::int64_t> caret = caretHeading();
    columnsModel_->setCaret(caret);
    clockModel_->setCaret(caret);
}

// Makes the buttons and the visible page agree with the settings, which are the one source for all
// three choices. It is called after a click too, so the display follows what the store returns and
// not what was pressed.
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
    // Done even when the write failed. The store's observer may ask for the same two steps again,
    // which does no harm: schedule() folds repeated requests and skips an unchanged key.
    syncControls();
    schedule();
}

void InspectorPane::reveal(std::int64_t start) {
    session_.reveal(start);
}

void InspectorPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Does nothing if the focused pane is already the followed one. The schedule after it leads to
    // a full refresh, since hiding cleared the last key.
    follow();
    schedule();
}

void InspectorPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Shown again, it computes afresh.
    last_.reset();
    // Switched off, it lets go of the rows it kept for the next edit; a
    // window merely minimised keeps them.
    if (!event->spontaneous()) {
        // The same order as in refresh(): the models let go first, then the data is cleared, then
        // the resets are closed. Clearing first would leave both models pointing at rows that are
        // gone.
        columnsModel_->beginUpdate();
        clockModel_->beginUpdate();
        columns_ = nullptr;
        clocked_.clear();
        fileColumns_.reset();
        subtreeColumns_.reset();
        clockEntries_.reset();
        cellWidths_.clear();
        columnsModel_->endUpdate(nullptr, std::nullopt);
        // clocked_ is empty by now, so the clock table ends up without rows, not even a total.
        clockModel_->endUpdate(clocked_, std::nullopt);
    }
}

} // namespace quivane
