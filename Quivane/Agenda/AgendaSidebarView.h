#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "Quivane/Agenda/AgendaSidebar.h"

class QListWidget;
class QListWidgetItem;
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

    // Draws the model's sections again.
    void rebuild();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fillMenu();
    // Gives the rows in and near the viewport their line widgets.
    void showLines();
    QWidget* line(const AgendaRow& row);

    std::unique_ptr<AgendaSidebar> model_;
    std::function<void()> openAgendaWindow_;
    QListWidget* list_;
    SidebarBar* bar_;
    QToolButton* menu_;
    QTimer* hourly_;
    // The rows behind the list's items, by item row; none for headings.
    std::vector<std::optional<AgendaRow>> rows_;
};

} // namespace quivane

namespace quivane {

class QuivaneApp;

// The agenda sidebar of the program's main window, on its workspace,
// session, hub, settings and hidden folders; it flips "sidebarAgenda".
AgendaSidebarView* makeAgendaSidebar(QuivaneApp& app, std::function<void()> openAgendaWindow, QWidget* parent);

} // namespace quivane
