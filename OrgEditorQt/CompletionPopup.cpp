/*
 * Draws completion candidates as a column of labels inside a parent widget and reports which one
 * is selected. Nothing redraws by itself: after changing the completion or the selection, the
 * caller must call show() again. Both rowLabels() and show() start from firstVisible(), so they
 * agree on the rows in view. The frame is kept between calls with the same parent while its rows
 * are rebuilt; close() and the destructor drop it.
 */
#include "OrgEditorQt/CompletionPopup.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace quivane {

CompletionPopup::CompletionPopup(Completion completion) : completion(std::move(completion)) {}

CompletionPopup::~CompletionPopup() { close(); }

std::optional<std::u16string> CompletionPopup::selected() const {
    if (!selection || *selection >= completion.candidates.size()) return std::nullopt;
    return completion.candidates[*selection];
}

std::size_t CompletionPopup::firstVisible() const {
    auto s = static_cast<std::ptrdiff_t>(selection.value_or(0));
    auto n = static_cast<std::ptrdiff_t>(completion.candidates.size());
    auto rows = static_cast<std::ptrdiff_t>(visibleRows);
    // Signed arithmetic lets a short list go below zero before the clamp. With 40 candidates, row
    // 20 gives min(5, 24) = 5, so rows 5 to 20 show; with 10 candidates n - rows is -6 and the
    // list starts at 0.
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::min(s - (rows - 1), n - rows)));
}

std::vector<std::u16string> CompletionPopup::rowLabels() const {
    std::vector<std::u16string> out;
    std::size_t first = firstVisible();
    for (std::size_t i = first; i < completion.candidates.size() && i < first + visibleRows; ++i)
        out.push_back(completion.label(completion.candidates[i]));
    return out;
}

void CompletionPopup::show(const QRectF& under, QWidget* parent, const QFont& font) {
    if (!parent) return;
    if (!frame_ || frame_->parentWidget() != parent) {
        close();
        frame_ = new QFrame(parent);
        frame_->setObjectName(QStringLiteral("completion"));
        frame_->setFrameShape(QFrame::Box);
        frame_->setLineWidth(1);
        frame_->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(frame_);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(0);
    }
    auto* layout = static_cast<QVBoxLayout*>(frame_->layout());
    // A layout item does not own its widget, so each must be deleted separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QPalette& pal = parent->palette();
    std::size_t first = firstVisible();
    QFontMetricsF metrics(font);
    double width = 80;
    std::vector<QLabel*> rows;
    for (std::size_t i = first; i < completion.candidates.size() && i < first + visibleRows; ++i) {
        auto* label = new QLabel(QString::fromStdU16String(u" " + completion.label(completion.candidates[i]) + u" "), frame_);
        // Plain text keeps a candidate that looks like HTML from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setAutoFillBackground(selection == i);
        QPalette lp = label->palette();
        if (selection == i) {
            lp.setColor(QPalette::Window, pal.color(QPalette::Highlight));
            lp.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
        } else {
            lp.setColor(QPalette::WindowText, pal.color(QPalette::Text));
        }
        label->setPalette(lp);
        width = std::max(width, static_cast<double>(label->sizeHint().width()));
        layout->addWidget(label);
        rows.push_back(label);
    }
    width = std::min(width, 120 * metrics.maxWidth());
    // One shared width makes the highlight span the whole row, however short its label.
    for (auto* label : rows) label->setFixedWidth(static_cast<int>(width));
    QPalette fp = frame_->palette();
    fp.setColor(QPalette::Window, pal.color(QPalette::Base));
    frame_->setPalette(fp);
    frame_->adjustSize();
    frame_->move(static_cast<int>(under.left()), static_cast<int>(under.bottom() + 2));
    frame_->raise();
    frame_->show();
}

void CompletionPopup::close() {
    if (frame_) {
        frame_->hide();
        // Deletion waits for the event loop; clearing the pointer below makes the next show()
        // build a new frame.
        frame_->deleteLater();
    }
    frame_.clear();
}

} // namespace quivane
