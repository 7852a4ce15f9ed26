#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace quivane {

// A centred placeholder: an icon, a title and a description in plain text.
class ContentUnavailable : public QWidget {
    Q_OBJECT
public:
    ContentUnavailable(const QIcon& icon, const QString& title, const QString& description, QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace quivane
