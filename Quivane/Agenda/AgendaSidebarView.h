#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "Quivane/Agenda/AgendaSidebar.h"

class QListWidget;
class QTimer;
class QToolButton;

namespace quivane {

class SidebarBar;

// The agenda sidebar's widgets: the sections as a list under their
// headings ("Nothing scheduled" when no section has a line), and the bar
// at the bottom with the view menu and the switch back to the files. A
// click on a line that leads to an entry opens it.
class AgendaSidebarView : public QWidget {
    Q_OBJECT
  public:
    AgendaSidebarView(std::unique_ptr<AgendaSidebar> model, std::function<bool()> showsAgenda,
                      std::function<void(bool)> setShowsAgenda, std::function<void()> openAgendaWindow,
                      QWidget* parent = nullptr);
    ~AgendaSidebarView() override;

    AgendaSidebar& model() { return *model_; }
    QListWidget* list() const { return list_; }
    QToolButton* viewMenu() const { return menu_; }
    SidebarBar* bar() const { return bar_; }

    // Draws the model's sections again from nothing.
    void rebuild();
    // Brings the list to the model's sections in place: the lines that read
    // the same keep their items and widgets (taking the new rows behind
    // them), and only the stretch between the first and the last line that
    // reads differently is made again. The items end as `rebuild` makes them.
    void update();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fillMenu();
    // Gives the rows in and near the viewport their line widgets.
    void showLines();
    QWidget* line(const AgendaRow& row);

    // One item of the list: a section heading, the "Nothing scheduled"
    // notice, or an agenda row; headings and rows are read in the sections
    // the view shows.
    struct Line {
        enum class Kind { heading, nothing, row };
        Kind kind = Kind::row;
        const AgendaSidebar::Group* group = nullptr;
        const AgendaRow* row = nullptr;
    };
    static std::vector<Line> lines(const AgendaSidebar::Sections& sections);
    // Whether two lines draw alike, so that one's item may show the other.
    static bool drawnAlike(const Line& a, const Line& b);
    // The model's lines, the settings drawn from the list's palette.
    void style();
    // The height a row has until it gets its widget: the first row's.
    void estimate();

    std::unique_ptr<AgendaSidebar> model_;
    std::function<void()> openAgendaWindow_;
    QListWidget* list_;
    SidebarBar* bar_;
    QToolButton* menu_;
    QTimer* hourly_;
    // The sections shown, and the lines behind the list's items, by item row.
    std::shared_ptr<const AgendaSidebar::Sections> shown_;
    std::vector<Line> lines_;
    QSize estimate_;
};

} // namespace quivane

namespace quivane {

class AppServices;

// The agenda sidebar of the program's main window, on its workspace,
// session, hub, settings and hidden folders; it flips "sidebarAgenda".
AgendaSidebarView* makeAgendaSidebar(AppServices& app, std::function<void()> openAgendaWindow,
                                     QWidget* parent);

} // namespace quivane
