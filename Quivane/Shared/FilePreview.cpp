/*
 * Decodes a picture or the first page of a PDF once for each new path and keeps it in image_, so
 * that a resize only rescales it. setPath picks the reader from the extension's type and records
 * the outcome in shown_. draw then paints from image_ or, when that is null, builds an icon and a
 * few lines of details from the path. Size changes lead back to draw through resizeEvent and the
 * event filter. showInFileManager stands apart from the widget and asks the desktop over D-Bus.
 */
#include "Quivane/Shared/FilePreview.h"

#include <filesystem>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Quivane/Shared/FileTypes.h"

namespace quivane {

FilePreview::FilePreview(std::function<void(const std::u16string&)> open,
                         std::function<void(const std::u16string&)> reveal, QWidget* parent)
    : QWidget(parent), open_(std::move(open)), reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->addStretch(1);
    picture_ = new QLabel(body);
    picture_->setObjectName(QStringLiteral("previewPicture"));
    picture_->setAlignment(Qt::AlignCenter);
    // With this minimum and the Ignored policy the pixmap's own size has no say in the layout.
    // Otherwise a large picture would push the window wider, and a redraw could change the label's
    // size and so cause the next redraw.
    picture_->setMinimumSize(1, 1);
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The picture is scaled to the room its label gets from the layout.
    picture_->installEventFilter(this);
    bodyLayout->addWidget(picture_, 8);
    details_ = new QLabel(body);
    details_->setObjectName(QStringLiteral("previewDetails"));
    details_->setAlignment(Qt::AlignCenter);
    // A file name may hold characters that look like markup; plain text shows them as they are.
    details_->setTextFormat(Qt::PlainText);
    bodyLayout->addWidget(details_);
    bodyLayout->addStretch(1);
    layout->addWidget(body, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    auto* openButton = new QPushButton(QStringLiteral("Open with Default App"), bar);
    auto* revealButton = new QPushButton(QStringLiteral("Show in File Manager"), bar);
    connect(openButton, &QPushButton::clicked, this, [this] {
        // path_ is read at the click, so the button follows the latest setPath.
        if (open_ && !path_.empty()) open_(path_);
    });
    connect(revealButton, &QPushButton::clicked, this, [this] {
        if (reveal_ && !path_.empty()) reveal_(path_);
    });
    row->addWidget(openButton);
    row->addWidget(revealButton);
    row->addStretch(1);
    layout->addWidget(bar);
}

void FilePreview::setPath(const std::u16string& path) {
    if (path == path_) {
        return;
    }
    path_ = path;
    // draw chooses by image_ alone: an old picture left here would be shown for a new file that
    // can't be decoded.
    image_ = QImage();
    const QString file = QString::fromStdU16String(path);
    const QFileInfo info(file);
    // Only a regular file is read: a pipe or a device would block.
    const bool readable = info.isFile();
    const FileTypes::Kind kind = FileTypes::kind(path);
    // Stands unless a decoder below gives an image, so a damaged picture or PDF is shown as a
    // plain file.
    shown_ = QStringLiteral("file");
    if (readable && kind == FileTypes::Kind::image) {
        QImageReader reader(file);
        // Applies the orientation stored in the picture, and must be set before read.
        reader.setAutoTransform(true);
        image_ = reader.read();
        if (!image_.isNull()) shown_ = QStringLiteral("picture");
    } else if (readable && kind == FileTypes::Kind::pdf) {
        QPdfDocument document;
        if (document.load(file) == QPdfDocument::Error::None && document.pageCount() > 0) {
            // A page of 595 by 842 points is drawn at 1190 by 1684 pixels.
            const QSizeF points = document.pagePointSize(0);
            // Drawn at twice the point size: sharp when shown at a page's width.
            const QSize pixels = (points * 2.0).toSize().boundedTo(QSize(2400, 2400)).expandedTo(QSize(1, 1));
            image_ = document.render(0, pixels);
            if (!image_.isNull()) shown_ = QStringLiteral("pdf");
        }
    }
    draw();
}

void FilePreview::draw() {
    if (!image_.isNull()) {
        const QSize room = picture_->size().expandedTo(QSize(1, 1));
        // Pictures are only ever shrunk: 4000 by 3000 in a room of 800 by 800 becomes 800 by 600,
        // while 200 by 100 stays as it is. Scaling starts from image_ each time, so repeated
        // resizes don't blur it.
        picture_->setPixmap(
            QPixmap::fromImage(image_.size().width() > room.width() || image_.size().height() > room.height()
                                   ? image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : image_));
        details_->clear();
        details_->hide();
        return;
    }
    const QString file = QString::fromStdU16String(path_);
    const QFileInfo info(file);
    const QIcon icon = QFileIconProvider().icon(info);
    picture_->setPixmap(icon.pixmap(128, 128));
    // Judged by the name alone, so a pipe or a device is not opened here either.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    QStringList lines{info.fileName()};
    // A folder, a pipe or a missing file has no size line.
    if (info.isFile()) lines << QLocale::system().formattedDataSize(info.size());
    lines << type.comment();
    details_->setText(lines.join(QLatin1Char('\n')));
    details_->show();
}

void FilePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!image_.isNull()) draw();
}

// The label can change size while the preview keeps its own, as when draw hides the details. The
// event is passed on so that the label still handles it.
bool FilePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::Resize && !image_.isNull()) {
        draw();
    }
    return QWidget::eventFilter(watched, event);
}

void showInFileManager(const std::u16string& path,
                       const std::function<void(const std::u16string&)>& openFolder) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only a file manager that holds the service name at this moment counts; otherwise the folder
    // is opened below.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        // ShowItems takes a list of URLs and a startup id, so a single file still goes in a list
        // and the id is left empty.
        call << QStringList{QUrl::fromLocalFile(QString::fromStdU16String(path)).toString()} << QString();
        bus.asyncCall(call); // the file manager answers in its own time
        return;
    }
    if (openFolder) {
        openFolder(std::filesystem::path(path).parent_path().u16string());
    }
}

} // namespace quivane
