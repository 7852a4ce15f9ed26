#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "OrgPresentation/Theme/Palette.h"

class QComboBox;
class QLabel;

namespace quivane {

class SettingsBinder;
class SettingsStore;

// The built-in palettes for light and dark, and the copy of the two picked
// into my-theme.toml as the start of the user's own theme.
namespace ThemePicker {

struct Choice {
    std::u16string id;
    std::u16string text;
    std::optional<Palette> palette; // none for a stored id no palette has
};

// Every built-in palette of the appearance, then the stored id when it names none.
std::vector<Choice> choices(Palette::Appearance appearance, const std::u16string& stored);

// The five stripes of a palette, 40 by 12 at the ratio given: background,
// foreground, heading-1, todo, accent; a missing face shows "cursor", else
// mid grey; the border is the separator colour.
QImage swatch(const Palette& palette, const QColor& separator, qreal ratio = 1);

// Writes the picked palettes into `folder` unless my-theme.toml is there, and
// makes it the theme file; the sentence that says what happened.
std::u16string copy(SettingsStore& store, const std::filesystem::path& folder);

// The section's footer while no copy was made.
std::u16string footer(const std::u16string& themeFile);

} // namespace ThemePicker

// The "Theme" section: the Light and Dark pickers and "Copy to Config Folder".
class ThemePickerSection : public QWidget {
    Q_OBJECT
  public:
    ThemePickerSection(SettingsBinder& binder, std::filesystem::path folder, QWidget* parent = nullptr);

    // The copy button's action.
    void copy();
    QLabel* footer() const { return footer_; }

  private:
    QComboBox* picker(const std::string& key, Palette::Appearance appearance);

    SettingsBinder& binder_;
    std::filesystem::path folder_;
    std::optional<std::u16string> message_;
    QLabel* footer_ = nullptr;
};

} // namespace quivane
