#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace quivane {

class SettingsStore;

// The export dialog of the main window: format, scope, body-only output,
// the PDF page options, a destination and whether to open the result, handed
// whole to the window's export. The sheet writes nothing but its settings;
// they persist for the next export and the next time it opens.
class ExportSheet : public QDialog {
    Q_OBJECT
  public:
    // The default destination of an export for an extension and a scope.
    using Target = std::function<std::u16string(const std::u16string& extension, bool subtree)>;
    using Export = std::function<void(const std::u16string& format, const std::u16string& destination,
                                      bool open, bool subtree, bool bodyOnly)>;

    struct Format {
        std::u16string_view id;
        std::u16string_view title;
        std::u16string_view ext;
    };
    // The Format menu, in its order.
    static const std::vector<Format>& formats();
    // The extension of a format id; "html" for an id outside the table.
    static std::u16string extension(std::u16string_view format);
    static bool allowsBodyOnly(std::u16string_view format);
    // A chosen destination with its last extension replaced.
    static std::u16string withExtension(const std::u16string& path, const std::u16string& extension);

    ExportSheet(std::u16string source, bool inSubtree, Target target, Export run, SettingsStore& settings,
                QWidget* parent = nullptr);

    const std::u16string& source() const { return source_; }
    // The stored format id, which may name no row of the menu.
    const std::u16string& format() const { return format_; }
    // The destination chosen in the sheet, else the default one.
    std::u16string shownDestination() const;
    // Runs the save panel; a confirmed file becomes the destination.
    void choose();
    void exportNow();

  private:
    class Destination;

    void formatChosen(int index);
    void refreshRows();
    void store(const char* key, const std::u16string& value);
    void store(const char* key, bool value);
    void store(const char* key, std::int64_t value);

    std::u16string source_;
    bool inSubtree_;
    Target target_;
    Export run_;
    SettingsStore& settings_;
    std::u16string format_;
    bool subtree_ = false;
    std::optional<std::u16string> destination_;

    QFormLayout* form_ = nullptr;
    QComboBox* formatMenu_ = nullptr;
    QRadioButton* wholeFile_ = nullptr;
    QRadioButton* subtreeChoice_ = nullptr;
    QCheckBox* bodyOnly_ = nullptr;
    QSpinBox* margin_ = nullptr;
    QComboBox* font_ = nullptr;
    QCheckBox* pageNumbers_ = nullptr;
    Destination* destinationLabel_ = nullptr;
    QCheckBox* openAfter_ = nullptr;
};

} // namespace quivane
