#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QWidget>

#include "OrgApp/Notes/RoamGraphGeometry.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace quivane {

class SettingsStore;
class RoamGraphCanvas;

// The notes of the workspace as dots joined by lines, all of them or only
// the open note and its direct links ("roamGraphLocal"). Drag to pan, pinch
// or use the three buttons to zoom, click a dot to open its note. The graph
// is loaded and narrowed on the main thread; its layout runs on a worker,
// and a layout whose reload has been superseded is dropped.
class RoamGraphView : public QWidget {
    Q_OBJECT
  public:
    // What the host counts to say the graph may have changed: the file
    // count, the focused pane's edits and the changed file's announcement.
    using Version = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    using Load = std::function<RoamGraph()>;
    using Open = std::function<void(const HeadingLocation&)>;

    RoamGraphView(Load load, std::optional<std::u16string> current, Version version, Open open,
                  SettingsStore& settings, QWidget* parent = nullptr);
    ~RoamGraphView() override;

    // The note at the caret; in the local mode a change reloads, otherwise
    // it only moves the highlight.
    void setCurrent(std::optional<std::u16string> current);
    // A different version reloads.
    void setVersion(Version version);

    const RoamGraphGeometry& state() const { return state_; }
    bool loaded() const { return loaded_; }
    // A layout is being computed whose result will be shown.
    bool layingOut() const { return layingOut_; }
    bool local() const { return local_; }
    // The nodes as the canvas draws them now.
    std::vector<GraphPoint> placed() const;
    QWidget* canvas() const;
    // How many times the graph was loaded, for those who watch reloads.
    std::int64_t loads() const { return loads_; }
    // Opens a node's note, as a click on its dot does.
    void openNode(std::int64_t index);

  Q_SIGNALS:
    // A layout was stored with its graph.
    void reloaded();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    friend class RoamGraphCanvas;
    struct Key {
        Version version;
        bool local = false;
        std::optional<std::u16string> current;
        bool operator==(const Key&) const = default;
    };
    Key key() const;
    void keyMaybeChanged();
    void reload();
    void refreshTexts();
    void setLocal(bool local);
    void zoomIn();
    void zoomOut();
    void zoomToFit();

    Load load_;
    Open open_;
    SettingsStore& settings_;
    std::int64_t settingsToken_ = 0;
    Version version_;
    bool local_ = false;
    bool loaded_ = false;
    bool layingOut_ = false;
    RoamGraphGeometry state_;
    Key lastKey_;
    std::int64_t generation_ = 0;
    std::int64_t loads_ = 0;
    QCheckBox* localBox_ = nullptr;
    QLabel* status_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    RoamGraphCanvas* canvas_ = nullptr;
    QWidget* placeholderAll_ = nullptr;
    QWidget* placeholderLocal_ = nullptr;
};

} // namespace quivane
