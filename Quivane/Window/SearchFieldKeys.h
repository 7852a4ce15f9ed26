#pragma once

#include <functional>

#include <QObject>

class QLineEdit;

namespace quivane {

class LocationList;

// The keys that take a person from the sidebar's search field to a hit and
// back to the text: Down goes into the hits on the first one, Up on the
// first hit comes back to the field, Return opens the first hit from the
// field or the current one from the list, and Escape empties the field (the
// outline comes back) and returns to the text.
class SearchFieldKeys : public QObject {
    Q_OBJECT
  public:
    SearchFieldKeys(QLineEdit* field, LocationList* hits, std::function<void()> backToText);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* field_;
    LocationList* hits_;
    std::function<void()> backToText_;
};

} // namespace quivane
