/*
 * Shows the rows of a DiffView as coloured text blocks in a read-only editor. setDiff() throws
 * away the previous content and builds the document anew through one cursor, so it can be called
 * again for another diff.
 */
#include "Quivane/Sheets/DiffWidget.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>

#include "OrgApp/Session/DiffView.h"

namespace quivane {

DiffWidget::DiffWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("diff"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    document()->setDocumentMargin(8);
    setBackgroundRole(QPalette::Base);
}

void DiffWidget::setDiff(const DiffView& view) {
    const auto& rows = view.shown();
    QTextCharFormat secondary;
    secondary.setForeground(palette().color(QPalette::PlaceholderText));
    clear();
    QTextCursor cursor(document());
    // Groups the insertions into one edit, so the document is laid out once at the end; both ways
    // out must close it.
    cursor.beginEditBlock();
    if (rows.empty()) {
        cursor.insertText(QStringLiteral("No differences"), secondary);
        cursor.endEditBlock();
        return;
    }
    QColor red(Qt::red), green(Qt::green);
    red.setAlphaF(0.18f);
    green.setAlphaF(0.18f);
    const QTextCharFormat plain;
    // A cleared document still holds one empty block. The first row takes it over and later rows
    // insert their own, so three rows make three blocks with no blank line on top.
    bool first = true;
    for (const auto& row : rows) {
        QTextBlockFormat block;
        if (row && row->kind == DiffLine::Kind::removed) block.setBackground(red);
        if (row && row->kind == DiffLine::Kind::added) block.setBackground(green);
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        if (row) {
            cursor.insertText(QString::fromStdU16String(DiffView::rowText(*row)), plain);
        } else {
            cursor.insertText(QStringLiteral("\u22EF"), secondary);
        }
    }
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);
}

} // namespace quivane
