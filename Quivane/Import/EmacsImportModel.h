#pragma once

#include <memory>
#include <set>
#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "OrgApp/Import/EmacsImportRows.h"

namespace quivane {

// The rows of an import as a list for a view: section rows bold and not
// selectable, item rows checkable, problem rows red. Checking and unchecking
// edits the selection shared with whoever applies the import.
class EmacsImportModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // The second line of a row, for the delegate.
    static constexpr int detailRole = Qt::UserRole + 1;
    static constexpr int kindRole = Qt::UserRole + 2;

    EmacsImportModel(EmacsImport result, std::shared_ptr<std::set<std::int64_t>> selected,
                     QObject* parent = nullptr);

    const EmacsImport& result() const { return result_; }
    const std::shared_ptr<std::set<std::int64_t>>& selected() const { return selected_; }
    // Reads the shared selection again, after someone else changed it.
    void reloadSelection();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  Q_SIGNALS:
    void selectionChanged();

  private:
    EmacsImport result_;
    std::vector<std::pair<std::u16string, std::vector<EmacsImport::Item>>> groups_;
    std::shared_ptr<std::set<std::int64_t>> selected_;
    std::vector<EmacsImportRow> rows_;
};

// Draws a row's second line under its first, smaller and in the placeholder
// colour, both in the system's fixed-pitch font.
class EmacsImportDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace quivane
