#pragma once

#include <QPlainTextEdit>

namespace quivane {

class DiffView;

// A diff as the version sheets show it: read-only, unwrapped, monospaced, one
// block per row; removed rows on red and added rows on green, gaps as "⋯" in
// the placeholder colour, "No differences" when there are no rows. The text
// can be selected and copied.
class DiffWidget : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit DiffWidget(QWidget* parent = nullptr);
    void setDiff(const DiffView& view);
};

} // namespace quivane
