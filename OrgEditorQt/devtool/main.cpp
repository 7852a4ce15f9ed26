// A development program: one window on one Org file, with a message line,
// until the application's own windows exist.

#include <fstream>
#include <iterator>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: quivane-editor-dev FILE.org [--snapshot OUT.png]\n");
        return 2;
    }
    std::ifstream in(args[1].toStdString(), std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", args[1].toLocal8Bit().constData());
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    quivane::OrgEditor editor(quivane::DocumentState(std::move(bytes), quivane::OrgSettings{}));
    editor.setShowMarkup(args.contains(QStringLiteral("--show-markup")));

    QWidget window;
    window.setWindowTitle(args[1]);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = editor.textView();
    view->setParent(&window);
    column->addWidget(view, 1);
    auto* message = new QLabel(&window);
    message->setTextFormat(Qt::PlainText);
    column->addWidget(message);
    editor.onMessage = [message](const std::u16string& text) { message->setText(QString::fromStdU16String(text)); };
    editor.onKeysPending = [message](std::optional<std::u16string> keys, auto) {
        if (keys) message->setText(QString::fromStdU16String(*keys) + QStringLiteral("-"));
    };
    window.resize(1000, 760);
    window.show();
    view->setFocus();

    int snap = args.indexOf(QStringLiteral("--snapshot"));
    if (snap > 0 && snap + 1 < args.size()) {
        QString out = args[snap + 1];
        QTimer::singleShot(500, &app, [&window, out] {
            window.grab().save(out);
            QApplication::quit();
        });
    }
    return app.exec();
}
