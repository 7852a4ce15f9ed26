#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "OrgCore/Commands/Columns/ColumnView.h"
#include "OrgCore/Commands/Engine/Command.h"
#include "OrgDocument/DocumentState.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quivane {

class AppCommands;
class ColumnViewGrid;
class DocumentSession;

// The column view of a file or subtree as a grid the keyboard drives: the
// arrows move a cell selection, Return or "e" opens an editor on the cell,
// "n" and "p" step it through the property's allowed values, and a command's
// question is answered in a row of the sheet. Every change is a column
// command run at the row's heading, and the grid is captured again after
// each commit.
//
// Each row remembers the text of its heading line as it was captured; an
// edit runs only while that line still stands at the row's start, so an edit
// never lands in whichever heading an outside change moved there. When that
// check refuses, the grid is captured again and the refusal shows.
class ColumnViewSheet : public QDialog {
    Q_OBJECT
  public:
    using Answers = std::map<std::u16string, std::u16string>;
    // Runs a command at a heading's offset with the answers so far; `expect`
    // is the heading line the row was captured with, none when unknown.
    using Run =
        std::function<CommandStep(const OrgCommand& command, std::int64_t start,
                                  const std::optional<std::u16string>& expect, const Answers& answers)>;
    using Document = std::function<std::optional<DocumentState>()>;
    using Jump = std::function<void(std::int64_t offset)>;

    struct Cell {
        int row = 0;
        int column = 0;
        bool operator==(const Cell&) const = default;
    };
    struct Pending {
        Prompt prompt;
        std::shared_ptr<const OrgCommand> command;
        std::int64_t start = 0;
        std::optional<std::u16string> expect;
        Answers answers;
    };

    ColumnViewSheet(ColumnView::View view, Run run, Document document, Jump jump, QWidget* parent = nullptr);

    // The sheet of the session's focused file, bound to that file: its edits
    // go to it, a jump shows it, and once it is closed every edit answers
    // "No file is open".
    static ColumnViewSheet* forSession(ColumnView::View view, DocumentSession& session, AppCommands& commands,
                                       QWidget* parent);

    const ColumnView::View& view() const { return view_; }
    const std::optional<Cell>& selected() const { return selected_; }
    const std::optional<Cell>& editing() const { return editing_; }
    const std::optional<std::u16string>& message() const { return message_; }
    const std::optional<Pending>& pending() const { return pending_; }
    // The text a cell shows: the ITEM column with its stars.
    static std::u16string cellText(const ColumnView::Row& row, const std::vector<ColumnView::Spec>& specs,
                                   int column);
    // The content that holds the keyboard focus and takes the keys.
    QWidget* content() const;
    // The editor's field and the prompt row's field while they are shown.
    QLineEdit* editorField() const;
    QLineEdit* replyField() const { return replyField_; }

    // Reads the document back and captures the view again.
    void refresh();
    void startEditing(int row, int column);
    // Runs a column command for a row of the grid.
    void perform(std::shared_ptr<const OrgCommand> command, int row, const Answers& answers);
    void answerPending();

  private:
    class Content;
    class CellLabel;

    bool key(int key, const QString& text);
    void select(const Cell& cell);
    void goToEntry(int row);
    void handle(const CommandStep& step, std::shared_ptr<const OrgCommand> command, std::int64_t start,
                const std::optional<std::u16string>& expect, const Answers& answers);
    void submitEdit();
    void cancelEdit();
    void choose(const std::u16string& value);
    void rememberLines();
    std::optional<std::u16string> lineOf(int row) const;
    bool rowStillStands(std::int64_t start, const std::optional<std::u16string>& expect) const;
    QWidget* buildCell(int row, int column);
    QWidget* buildEditor(int row, int column);
    void rebuildGrid();
    void paintSelection();
    void showPending();
    void showMessage();
    bool validCell(const Cell& cell) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    ColumnView::View view_;
    Run run_;
    Document document_;
    Jump jump_;
    // The heading line of every row, in row order, as captured.
    std::vector<std::optional<std::u16string>> lines_;
    std::optional<Cell> selected_;
    std::optional<Cell> editing_;
    std::u16string draft_;
    std::optional<std::u16string> message_;
    std::optional<Pending> pending_;
    std::u16string reply_;

    QPushButton* goTo_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Content* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<ColumnViewGrid> grid_;
    std::vector<std::vector<CellLabel*>> cells_;
    QPointer<QLineEdit> editorField_;
    QWidget* promptRow_ = nullptr;
    QLabel* promptText_ = nullptr;
    QLineEdit* replyField_ = nullptr;
    QLabel* messageLine_ = nullptr;
};

} // namespace quivane
