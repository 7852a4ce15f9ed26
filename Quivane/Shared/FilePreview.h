#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace quivane {

// A file that does not open as text, shown in place of the panes: a
// picture, the first page of a PDF, or else the file's icon with its name,
// size and kind; under it a bar with "Open with Default App" and "Show in
// File Manager". What is read is chosen from the extension's type first,
// and only a regular file is read, so a pipe never blocks the window.
class FilePreview : public QWidget {
    Q_OBJECT
  public:
    // `open` hands the file to the desktop (through the window's guard),
    // `reveal` shows it selected in the file manager.
    FilePreview(std::function<void(const std::u16string&)> open,
                std::function<void(const std::u16string&)> reveal, QWidget* parent = nullptr);

    const std::u16string& path() const { return path_; }
    // Shows another file; the same path again keeps what is shown.
    void setPath(const std::u16string& path);

    // What the preview shows, for tests: "picture", "pdf" or "file".
    const QString& shown() const { return shown_; }
    QLabel* picture() const { return picture_; }
    QLabel* details() const { return details_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void draw();

    std::function<void(const std::u16string&)> open_;
    std::function<void(const std::u16string&)> reveal_;
    std::u16string path_;
    QString shown_;
    QImage image_;
    QLabel* picture_;
    QLabel* details_;
};

// Shows a file or folder selected in the desktop's file manager
// (org.freedesktop.FileManager1 over D-Bus); without that service the folder
// holding it is opened through `openFolder`.
void showInFileManager(const std::u16string& path,
                       const std::function<void(const std::u16string& folder)>& openFolder);

} // namespace quivane
