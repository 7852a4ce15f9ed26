/*
 * Shows an agenda model's sections as a list and keeps it current. The model's changed signal
 * leads to update, which flattens the sections into lines, compares them with the lines shown and
 * replaces the stretch that differs. Row widgets are made later by showLines, as scrolling or a
 * change in the scroll range brings rows near the viewport. List items and lines_ run in parallel
 * by row number, and the lines point into the sections held by shown_, so the three have to change
 * together. The function at the end builds a view wired to the program's services.
 */
#include "Quivane/Agenda/AgendaSidebarView.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Workspace/HiddenFolders.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "Quivane/Shared/AppServices.h"
#include "Quivane/Sidebar/SidebarBar.h"
#include "Quivane/Theme/ThemeColor.h"

namespace quivane {

namespace {

QString qt(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

// By default QLabel guesses whether its text is rich text; with the format fixed, a title that
// holds markup shows as written.
QLabel* label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Inside the list the labels draw in the Text role of the list's base, elsewhere in WindowText.
void tint(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// The gutter is a fixed column, so that the titles line up; a longer text
// such as a time range shrinks to fit, down to seven tenths of the caption,
// and only what still does not fit is cut at its end, never its start.
void fitGutter(QLabel* gutter, QFont font) {
    constexpr int width = 52;
    gutter->setFixedWidth(width);
    const QString text = gutter->text();
    const int wide = QFontMetrics(font).horizontalAdvance(text);
    if (wide > width) {
        // pixelSize gives -1 for a font sized in points, so the caller has to pass one sized in
        // pixels, as line does with its caption.
        const int size = font.pixelSize();
        // The + 9 rounds seven tenths up: for a 10 pixel font the floor is 79 / 10 = 7. A text 65
        // wide gets 10 * 52 / 65 = 8; one 104 wide would get 5 and is held at 7.
        font.setPixelSize(std::max((size * 7 + 9) / 10, size * width / wide));
        const QFontMetrics shrunk(font);
        if (shrunk.horizontalAdvance(text) > width)
            gutter->setText(shrunk.elidedText(text, Qt::ElideRight, width));
    }
    gutter->setFont(font);
}

QColor secondary(const QPalette& palette) {
    return ThemeColor::systemColor(SystemColor::secondaryLabel, palette);
}

} // namespace

AgendaSidebarView::AgendaSidebarView(std::unique_ptr<AgendaSidebar> model, std::function<bool()> showsAgenda,
                                     std::function<void(bool)> setShowsAgenda,
                                     std::function<void()> openAgendaWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openAgendaWindow_(std::move(openAgendaWindow)) {
    setObjectName(QStringLiteral("agendaSidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("agendaSidebarList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(list_, 1);
    // Scrolling changes the value, a resize or a new layout the range. Either may bring rows
    // without a widget into view, so both lead to showLines.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AgendaSidebarView::showLines);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AgendaSidebarView::showLines);
    bar_ = new SidebarBar(std::move(showsAgenda), std::move(setShowsAgenda), this);
    menu_ = new QToolButton;
    menu_->setObjectName(QStringLiteral("agendaViewMenu"));
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setToolTip(QStringLiteral("The agenda view shown here; add views in views.toml"));
    menu_->setMenu(new QMenu(menu_));
    bar_->addControl(menu_);
    menu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(menu_->menu(), &QMenu::aboutToShow, this, &AgendaSidebarView::fillMenu);
    layout->addWidget(bar_);
    // The clicked item's row number finds its line. Headings and the notice have a null row, so a
    // click on them does nothing.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int at = list_->row(item);
        if (at >= 0 && static_cast<std::size_t>(at) < lines_.size() &&
            lines_[static_cast<std::size_t>(at)].row)
            model_->click(*lines_[static_cast<std::size_t>(at)].row);
    });
    // The main window's hourly counter, kept here where it is read.
    hourly_ = new QTimer(this);
    hourly_->setInterval(3600 * 1000);
    // Counts hours passed, not the hour of the day: a tick adds one, with no wrap here at 24.
    connect(hourly_, &QTimer::timeout, this, [this] { model_->setHour(model_->hour() + 1); });
    // The update declared in this class hides QWidget's repaint slots of the same name, so this
    // connects to the list's refresh.
    connect(model_.get(), &AgendaSidebar::changed, this, &AgendaSidebarView::update);
    // Fills the menu once before its first opening; aboutToShow then refills it each time, so it
    // follows the model's current views.
    fillMenu();
    rebuild();
}

AgendaSidebarView::~AgendaSidebarView() = default;

void AgendaSidebarView::fillMenu() {
    QMenu* menu = menu_->menu();
    // Deletes the actions the menu owns, so refilling does not pile up old entries.
    menu->clear();
    for (const AgendaViewDefinition& view : model_->views()) {
        // The action runs after this loop is over, so it captures its own copy of the name, not
        // the loop's reference. That copy stays unescaped: the doubled ampersand is only for Qt's
        // menu text, where a single one marks a shortcut key, so "R&D" goes in as "R&&D".
        const std::u16string name = view.name;
        menu->addAction(qt(name).replace(QLatin1Char('&'), QStringLiteral("&&")), this,
                        [this, name] { model_->setViewName(name); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open Agenda Window"), this, [this] {
        if (openAgendaWindow_) openAgendaWindow_();
    });
}

// Builds the widget for one row without a parent, so the caller has to take it over: showLines
// gives it to the list, estimate holds it in a unique_ptr. A field of the row that is drawn here
// has to be compared in drawnAlike too, or an update would leave the old drawing in place.
QWidget* AgendaSidebarView::line(const AgendaRow& row) {
    const ThemeSpec& theme = ThemeHost::of(this);
    const QPalette& p = palette();
    const bool dark = ThemeColor::isDark(p);
    auto* box = new QWidget;
    auto* across = new QHBoxLayout(box);
    across->setContentsMargins(8, 3, 8, 3);
    across->setSpacing(6);
    QFont caption = font();
    caption.setPixelSize(10);
    if (!row.gutter.empty()) {
        QLabel* gutter = label(qt(row.gutter), box);
        fitGutter(gutter, caption);
        gutter->setAlignment(Qt::AlignRight | Qt::AlignTop);
        const char16_t* face = row.status == AgendaRow::Status::overdue   ? u"agenda-overdue"
                               : row.status == AgendaRow::Status::dueSoon ? u"agenda-due-soon"
                               : row.status == AgendaRow::Status::done    ? u"done"
                                                                          : u"agenda-time";
        // A theme need not define the face; the gutter then takes the system's secondary label
        // colour.
        const std::optional<RGBA> c = theme.color(face, dark);
        tint(gutter, c ? ThemeColor::toQColor(*c) : secondary(p));
        across->addWidget(gutter, 0, Qt::AlignTop);
    }
    auto* down = new QVBoxLayout;
    down->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    if (row.todo) {
        QLabel* keyword = label(qt(*row.todo), box);
        QFont bold = caption;
        bold.setBold(true);
        keyword->setFont(bold);
        const std::optional<RGBA> c = theme.todoColor(*row.todo, row.isDone, dark);
        tint(keyword, c ? ThemeColor::toQColor(*c)
                        : ThemeColor::systemColor(row.isDone ? SystemColor::green : SystemColor::red, p));
        titleRow->addWidget(keyword, 0, Qt::AlignTop);
    }
    QLabel* title = label(row.title.empty() ? QStringLiteral("(untitled)") : qt(row.title), box);
    title->setObjectName(QStringLiteral("agendaSidebarTitle"));
    title->setWordWrap(true);
    // Wrapped titles stop at two lines: with a line spacing of 16 the limit is 33 pixels, and what
    // goes beyond is clipped.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 1);
    if (row.isDone) {
        QFont struck = title->font();
        struck.setStrikeOut(true);
        title->setFont(struck);
        tint(title, secondary(p));
    } else {
        tint(title, ThemeColor::face(theme, u"sidebar-foreground", SystemColor::label).resolve(p));
    }
    titleRow->addWidget(title, 1);
    down->addLayout(titleRow);
    if (!row.category.empty()) {
        QLabel* category = label(qt(row.category), box);
        category->setFont(caption);
        tint(category, secondary(p));
        down->addWidget(category);
    }
    across->addLayout(down, 1);
    // Comes after the labels are made and tinted, because it halves the alpha they have by now,
    // 1.0 becoming 0.5. A label added after this step would stay at full strength.
    if (row.isBlocked) {
        // Half opacity for a blocked entry: its texts at half their alpha.
        for (QLabel* l : box->findChildren<QLabel*>()) {
            QColor c = l->palette().color(QPalette::WindowText);
            c.setAlphaF(c.alphaF() * 0.5f);
            tint(l, c);
        }
    }
    // A row without a target gets neither tooltip nor hand cursor; the file lambda in drawnAlike
    // stands for this step when lines are compared.
    if (const auto to = AgendaSidebar::target(row)) {
        box->setToolTip(qt(std::filesystem::path(to->first).filename().u16string()).toHtmlEscaped());
        box->setCursor(Qt::PointingHandCursor);
    }
    return box;
}

// The lines hold plain pointers into sections, so the caller must keep that object alive while it
// uses them. The result is never empty: without rows it is the single notice, even when there are
// no groups, since all_of holds for an empty range.
std::vector<AgendaSidebarView::Line> AgendaSidebarView::lines(const AgendaSidebar::Sections& sections) {
    std::vector<Line> out;
    const std::vector<AgendaSidebar::Group>& groups = sections.groups;
    const bool empty =
        std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g.rows.empty(); });
    // An upper bound, starting at one for the notice: groups of 3 and 0 rows reserve 1 + 4 + 1 = 6
    // places and fill 4, as the empty group adds no heading.
    std::size_t count = 1;
    for (const AgendaSidebar::Group& g : groups)
        count += g.rows.size() + 1;
    out.reserve(count);
    if (empty) out.push_back(Line{Line::Kind::nothing});
    for (const AgendaSidebar::Group& g : groups) {
        if (g.rows.empty()) continue;
        out.push_back(Line{Line::Kind::heading, &g});
        for (const AgendaRow& row : g.rows)
            out.push_back(Line{Line::Kind::row, nullptr, &row});
    }
    return out;
}

bool AgendaSidebarView::drawnAlike(const Line& a, const Line& b) {
    if (a.kind != b.kind) return false;
    // The id is not drawn, but the heading's item stores it as user data, so a new id needs a new
    // item as well.
    if (a.kind == Line::Kind::heading)
        return a.group->id == b.group->id && a.group->header == b.group->header &&
               a.group->isToday == b.group->isToday;
    // Two notices carry no data and are alike.
    if (a.kind != Line::Kind::row) return true;
    // What `line` reads of a row; its offsets only matter to a click.
    const AgendaRow& x = *a.row;
    const AgendaRow& y = *b.row;
    // The file named in the tooltip of a line that opens; read in place,
    // since thousands of lines are compared on every publication.
    const auto file = [](const AgendaRow& r) -> std::optional<std::u16string_view> {
        if (!r.item || !r.item->path || !(r.item->headingOffset || r.item->markerOffset)) return std::nullopt;
        return r.item->path->view();
    };
    return x.gutter == y.gutter && x.status == y.status && x.todo == y.todo && x.isDone == y.isDone &&
           x.title == y.title && x.category == y.category && x.isBlocked == y.isBlocked && file(x) == file(y);
}

void AgendaSidebarView::style() {
    // Set on every update, even one that leaves the list alone, since the view's name can change
    // while the lines read the same.
    menu_->setText(qt(model_->view().name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (const std::optional<RGBA> background =
            ThemeHost::of(this).color(u"sidebar-background", ThemeColor::isDark(palette()))) {
        // The colour goes on the list's own palette. Set on this widget's, it would reach
        // changeEvent and set off another rebuild.
        QPalette own = list_->palette();
        own.setColor(QPalette::Base, ThemeColor::toQColor(*background));
        list_->setPalette(own);
    }
}

// Makes a widget for the first row just to ask its size, and deletes it on return. update calls
// this when there is no estimate yet or when the very first line changed, which includes every
// rebuild. Without rows estimate_ stays as it was.
void AgendaSidebarView::estimate() {
    const auto first =
        std::find_if(lines_.begin(), lines_.end(), [](const Line& l) { return l.row != nullptr; });
    if (first == lines_.end()) return;
    const std::unique_ptr<QWidget> probe(line(*first->row));
    estimate_ = probe->sizeHint();
}

// With lines_ empty, update finds nothing alike and inserts every line anew. lines_ is cleared
// before the sections are given away, so that no line is left pointing into them.
void AgendaSidebarView::rebuild() {
    list_->clear();
    lines_.clear();
    AgendaModel::freeElsewhere(std::move(shown_));
    update();
}

// Matches lines from both ends and remakes what lies between. When A B C D becomes A X C D, head
// is 1 and tail is 2, so one item is removed and one inserted at row 1, while those of A, C and D
// stay.
void AgendaSidebarView::update() {
    style();
    std::shared_ptr<const AgendaSidebar::Sections> sections = model_->sections();
    std::vector<Line> fresh = lines(*sections);
    const std::size_t before = lines_.size();
    const std::size_t after = fresh.size();
    // The items of the lines that draw alike at the start and at the end
    // stay as they are; the new lines behind them hold the new rows, whose
    // offsets a click reads.
    std::size_t head = 0;
    while (head < before && head < after && drawnAlike(lines_[head], fresh[head]))
        ++head;
    std::size_t tail = 0;
    // The tail may not reach into the head, or a line would count twice and the unsigned
    // subtractions below would wrap. Two equal lines becoming three give head 2 and tail 0, hence
    // one insertion at row 2.
    while (tail < before - head && tail < after - head &&
           drawnAlike(lines_[before - 1 - tail], fresh[after - 1 - tail]))
        ++tail;
    // Has to come after the comparison, which still reads the old lines, and before the old
    // sections are let go, since the old lines point into them.
    lines_ = std::move(fresh);
    // What the old lines read is let go off the main thread: thousands of
    // rows take longer to free than a key may wait.
    if (shown_ != sections) AgendaModel::freeElsewhere(std::exchange(shown_, std::move(sections)));
    const std::size_t removed = before - head - tail;
    const std::size_t added = after - head - tail;
    // The items stay, but lines_ and shown_ are already the new ones, so a click uses the current
    // offsets.
    if (removed == 0 && added == 0) return;
    // The stretch between is made again: its old items go in one removal
    // and the new ones come in one insertion.
    QAbstractItemModel* items = list_->model();
    if (removed > 0) items->removeRows(static_cast<int>(head), static_cast<int>(removed));
    if (added > 0) items->insertRows(static_cast<int>(head), static_cast<int>(added));
    const ThemeSpec& theme = ThemeHost::of(this);
    const QPalette& p = palette();
    const bool dark = ThemeColor::isDark(p);
    // A view of thousands of entries would make thousands of widgets, and
    // every paint walks them all: rows get their line widget as they come
    // near the viewport, and until then the height of the first row. The
    // widgets go in once every row is there, since with widgets in the list
    // each inserted row would lay out all the rows before it.
    if (!estimate_.isValid() || head == 0) estimate();
    // Only the inserted stretch is filled in; the items of the tail have moved to their new row
    // numbers by themselves.
    for (std::size_t at = head; at < head + added; ++at) {
        const Line& l = lines_[at];
        QListWidgetItem* item = list_->item(static_cast<int>(at));
        // Enabled is the one flag left, so an item cannot be selected, checked or dragged.
        item->setFlags(Qt::ItemIsEnabled);
        switch (l.kind) {
        case Line::Kind::nothing:
            item->setText(QStringLiteral("Nothing scheduled"));
            item->setForeground(secondary(p));
            break;
        case Line::Kind::heading: {
            item->setText(qt(l.group->header));
            QFont f = item->font();
            f.setBold(true);
            f.setPixelSize(11);
            item->setFont(f);
            const std::optional<RGBA> c =
                theme.color(l.group->isToday ? u"agenda-today" : u"sidebar-header", dark);
            item->setForeground(c ? ThemeColor::toQColor(*c) : secondary(p));
            item->setData(Qt::UserRole, qt(l.group->id));
            break;
        }
        case Line::Kind::row:
            // A provisional height; showLines sets the real one along with the widget.
            item->setSizeHint(estimate_);
            break;
        }
    }
    showLines();
    // The call above may still see positions from before the layout, so it is repeated from the
    // event loop. With this as context, the call is dropped if the view is deleted first.
    QTimer::singleShot(0, this, &AgendaSidebarView::showLines); // once the list is laid out
}

// Can run any number of times: rows that have a widget are skipped, and a widget once made stays
// with its item even when scrolled far away.
void AgendaSidebarView::showLines() {
    const int count = list_->count();
    if (count == 0) return;
    const QRect area = list_->viewport()->rect();
    int first = list_->indexAt(area.topLeft()).row();
    // indexAt gives row -1 where no item lies, which also happens when the list ends above the
    // viewport's bottom. With first at 0, last then becomes 60, and 80 with the margin; in a list
    // of 5 items it is cut to 4.
    int last = list_->indexAt(QPoint(area.left(), area.bottom())).row();
    if (first < 0) first = 0;
    if (last < first) last = first + 60; // not laid out yet: a screenful and more
    constexpr int margin = 20;
    first = std::max(0, first - margin);
    last = std::min(count - 1, last + margin);
    for (int at = first; at <= last; ++at) {
        const AgendaRow* row = lines_[static_cast<std::size_t>(at)].row;
        QListWidgetItem* item = list_->item(at);
        // Headings and the notice have no row and are drawn from their item's own text.
        if (!row || list_->itemWidget(item)) continue;
        QWidget* shown = line(*row);
        // Real heights can differ from the estimate and change the scroll range, which calls this
        // method again; the rows done by then are skipped.
        item->setSizeHint(shown->sizeHint());
        list_->setItemWidget(item, shown);
    }
}

void AgendaSidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
    // Starts a full hour afresh: 40 minutes shown, a hide and 40 more minutes give no tick.
    hourly_->start();
    bar_->refresh();
}

void AgendaSidebarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
    hourly_->stop();
}

// Colours are fixed when items and widgets are made, and drawnAlike does not compare them. After a
// palette change update would therefore keep the old colours, so everything is made again.
void AgendaSidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        rebuild();
}

} // namespace quivane

namespace quivane {

AgendaSidebarView* makeAgendaSidebar(AppServices& app, std::function<void()> openAgendaWindow,
                                     QWidget* parent) {
    auto model =
        std::make_unique<AgendaSidebar>(*app.workspace(), app.session(), app.commands(), app.settings(),
                                        std::make_shared<ThreadExecutor>(), AgendaSidebar::Clock{},
                                        app.agendaSources());
    // The view takes over the model below, and this pointer stays good for the wiring since the
    // object itself does not move.
    AgendaSidebar* m = model.get();
    HiddenFolders& hidden = app.hiddenFolders();
    // Holds a reference, so the hidden folders have to outlive the model.
    m->hiddenFolders = [&hidden] { return hidden.all(); };
    // The model is the receiver, so Qt drops both connections when it is destroyed.
    for (auto signal : {&HiddenFolders::manualChanged, &HiddenFolders::focusChanged})
        QObject::connect(&hidden, signal, m, &AgendaSidebar::inputsChanged);
    // Both lambdas keep a reference to the store, which has to outlive the view. A setting that is
    // absent counts as off.
    SettingsStore& store = app.settings();
    auto* view = new AgendaSidebarView(
        std::move(model), [&store] { return store.boolean("sidebarAgenda").value_or(false); },
        [&store](bool on) {
            try {
                store.set("sidebarAgenda", on);
            } catch (const std::exception&) {
                // Kept in memory; written with the next change.
            }
        },
        std::move(openAgendaWindow), parent);
    return view;
}

} // namespace quivane
