#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "OrgApp/Session/EditorPane.h"
#include "OrgApp/Support/Scheduler.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/ShellSession.h"
#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

// Puts one pane's editor into the pane: finds or makes the editor of the
// pane's file through the editor view cache, installs the pane's own view,
// pushes the editor settings, serves reveal requests and keeps the hub's
// focused editor right. It follows the pane's path and reveal request, the
// hub's settings and the session's focus and dirty files.
class PaneView : public QWidget {
    Q_OBJECT
public:
    using AppCommand = std::function<void(const std::u16string&)>;

    PaneView(std::shared_ptr<EditorPane> pane, ShellSession& session, AppCommands& commands, AppCommand onAppCommand,
             QWidget* parent = nullptr);
    ~PaneView() override;

    void refresh();
    // The pane's text view while it shows a file.
    QWidget* textView() const { return textView_; }

    // A text of at least `units` UTF-16 units has its editor's whole-text
    // work (OrgEditor::prepare) done on `executor` before the editor is
    // made, the pane saying "Opening NAME…" meanwhile, so that the window
    // never waits for it. For every pane of the program.
    static void prepareAside(std::size_t units, std::shared_ptr<BackgroundExecutor> executor);
    static constexpr std::size_t defaultPrepareAside = std::size_t{8} << 20;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<ShellEditor> makeEditor(const std::u16string& path);
    // The editor of a huge text is made from work done on a worker: false
    // while that work is not done, else `prepared` holds it.
    bool preparedAside(const std::u16string& path, const DocumentState& document, const OrgEditor::Mode& mode,
                       const EditingOptions& options, std::optional<OrgEditor::Prepared>& prepared);
    void takeViewOut();
    void showOpening();
    bool isOpening() const;

    std::shared_ptr<EditorPane> pane_;
    ShellSession& session_;
    QPointer<AppCommands> commands_;
    AppCommand onAppCommand_;
    std::optional<std::u16string> path_;
    QPointer<QWidget> scroll_;
    QPointer<QWidget> textView_;
    // Stands in for the text while the file is still being read.
    QLabel* opening_ = nullptr;
    std::int64_t revealID_ = 0;
    bool refreshing_ = false;
    // The whole-text work being done on a worker for the path's editor.
    struct Preparing {
        std::u16string path;
        GreenNodePtr root; // of the tree it is done for
        std::shared_ptr<std::optional<OrgEditor::Prepared>> result;
        bool done = false;
    };
    std::optional<Preparing> preparing_;
};

} // namespace quivane
