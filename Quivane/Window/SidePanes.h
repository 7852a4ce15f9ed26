#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "OrgApp/Session/EditorPane.h"
#include "OrgIndex/Snippet.h"
#include "Quivane/Window/BacklinksQuery.h"
#include "Quivane/Window/OutlineModel.h"
#include "Quivane/Window/UniformRowsView.h"

class QHBoxLayout;
class QTimer;

namespace quivane {

class AppCommands;
class ShellSession;
class WindowModel;
class WorkspaceModel;
class DocumentSession;

// The strip of tabs over one pane: one tab per path the pane has shown, the
// current one marked, each with a close button that is a dot while the
// buffer has unsaved changes. A click shows the tab's buffer in the pane.
class BufferTabs : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int stripHeight = 28;

    BufferTabs(std::shared_ptr<EditorPane> pane, ShellSession& session, std::function<void(const std::u16string&)> close,
               QWidget* parent = nullptr);

    // The tab buttons' texts in order, and which is current (for tests).
    QStringList labels() const;
    std::optional<int> current() const;
    QWidget* tab(int index) const;
    QWidget* closeButton(int index) const;

    void rebuild();

private:
    std::shared_ptr<EditorPane> pane_;
    ShellSession& session_;
    std::function<void(const std::u16string&)> close_;
    QWidget* row_;
    QHBoxLayout* layout_;
    std::vector<QWidget*> tabs_;
    // What the tabs show, one for each.
    struct Shown {
        std::u16string path, name;
        bool current = false;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown_;
};

// The outline of the focused file: one row per heading, indented 12 pixels
// per level below the first, the caret's heading in bold; a click on a row,
// or Return on the current row, moves the caret to its heading. An Org file
// without headings shows "No headings", any other file "No outline", no file
// and a file still being read nothing. The rows come from an `OutlineModel`
// over the pane's own list, all of one height, so the view never asks the
// size of each row and an edit touches only the rows that changed.
class OutlineColumn : public UniformRowsView {
    Q_OBJECT
public:
    // The indentation of a row, in pixels.
    static constexpr int indentRole = OutlineModel::indentRole;

    OutlineColumn(ShellSession& session, AppCommands& commands, QWidget* parent = nullptr);
    void refresh();
    // The placeholder shown over the empty list, if any (for tests).
    QWidget* placeholder() const { return placeholder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void follow();
    void go(const QModelIndex& index);
    void placePlaceholder();
    // Tells assistive technology that the rows from `topLeft` to `bottomRight` changed.
    void announceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    QWidget* placeholder_ = nullptr;
    QString placeholderTitle_;
    ShellSession& session_;
    AppCommands& commands_;
    OutlineModel* model_;
    std::shared_ptr<EditorPane> pane_;
    QList<QMetaObject::Connection> paneConnections_;
    // The pane and file the rows were last taken from: another one starts
    // the rows over instead of mending them.
    const EditorPane* shownPane_ = nullptr;
    std::optional<std::u16string> shownPath_;
};

// Index locations with their snippets; choosing one calls `open`.
class LocationList : public QListWidget {
    Q_OBJECT
public:
    explicit LocationList(std::function<void(const HeadingLocation&)> open, QWidget* parent = nullptr);
    // Section headers are rows that do nothing; "None" stands for an empty list.
    void addHeader(const QString& text);
    // Removes every row.
    void removeAll();
    void addLocations(const std::vector<HeadingLocation>& locations, bool noneWhenEmpty);
    // The first row that stands for a location, or -1.
    int firstLocation() const;
    // Opens the location of a row; false for a header, "None" or no row.
    bool openRow(int row);
    // The location a row stands for; none for a header, "None" or no row.
    const HeadingLocation* locationAt(int row) const;

private:
    std::function<void(const HeadingLocation&)> open_;
    std::vector<HeadingLocation> locations_;
};

// The hits of a search in the index's order: each the heading's title (or
// "(untitled)") on one line, the snippet with its matches in bold on up to
// three lines, and the file's name; a placeholder when there are none. The
// snippet is drawn from plain text with its own formats, never as markup.
class SearchResults : public LocationList {
    Q_OBJECT
public:
    // The snippet as drawn: its text with links shown as their descriptions,
    // and the ranges (offset, length) of that text set in bold.
    struct Shown {
        QString text;
        std::vector<std::pair<int, int>> bold;
    };
    static Shown shown(const Snippet& snippet);

    static constexpr int titleRole = Qt::UserRole + 10;
    static constexpr int snippetRole = Qt::UserRole + 11;
    static constexpr int boldRole = Qt::UserRole + 12;
    static constexpr int fileRole = Qt::UserRole + 13;

    explicit SearchResults(std::function<void(const HeadingLocation&)> open, QWidget* parent = nullptr);
    // `why`, when given, says under the placeholder why there are none.
    void setResults(const std::vector<HeadingLocation>& results, const QString& why = QString());
    QWidget* placeholder() const { return placeholder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* placeholder_ = nullptr;
};

// The sources of links to the caret's heading and to the focused file; it
// asks the index again only when the file, the caret's heading or the edit
// counter changed.
class BacklinksPane : public LocationList {
    Q_OBJECT
public:
    BacklinksPane(WorkspaceModel& workspace, DocumentSession& document, ShellSession& session, AppCommands& commands,
                  std::function<void(const HeadingLocation&)> open, QWidget* parent = nullptr);

    // Recomputes the key and refreshes when it changed.
    void update();
    std::int64_t refreshes() const { return refreshes_; }

private:
    void follow();
    void draw();

    WorkspaceModel& workspace_;
    DocumentSession& document_;
    ShellSession& session_;
    AppCommands& commands_;
    std::optional<BacklinksQuery::Key> key_;
    BacklinksQuery::Lists lists_;
    // The header's heading and title as last drawn: a caret move that keeps
    // both redraws nothing.
    std::optional<std::pair<std::optional<std::size_t>, std::u16string>> drawn_;
    std::int64_t refreshes_ = 0;
    // A refresh gathers aside with the document's tree and model; one asked
    // for meanwhile waits for it to end, so that the document's next update
    // of its model finds the model its own again instead of copying it.
    bool gathering_ = false;
    bool waiting_ = false;
    // Nor does it ask while another reader holds an older model of an open
    // document, which asking would copy: it looks again a little later.
    bool retrying_ = false;
    // Nor, while the file's model lags its text, until the keys pause:
    // asking brings the model up to date, a walk of every heading of the
    // file, which a large file would otherwise pay at every key.
    QTimer* typingPause_ = nullptr;
    bool paused_ = false;
    std::shared_ptr<EditorPane> pane_;
    QList<QMetaObject::Connection> paneConnections_;
};

} // namespace quivane
