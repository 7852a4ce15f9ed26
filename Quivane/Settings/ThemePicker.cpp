/*
 * Lists the built-in palettes as combo box entries with striped icons, stores the ids picked, and
 * writes the picked pair out as a theme file. The free functions keep no state of their own: they
 * work from the palettes, the store and the folder they are given. The section widget joins them
 * to the settings through the binder, which is handed a refill for each picker and one for the
 * footer, and which takes each choice back. The footer label has two writers, the themeFile
 * follower and the copy action, and message_ decides between them.
 */
#include "Quivane/Settings/ThemePicker.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "OrgApp/Preferences/SettingsKeys.h"
#include "OrgApp/Settings/ThemeFiles.h"
#include "OrgPresentation/Theme/ThemeSpec.h"
#include "Quivane/Settings/SettingsBinder.h"
#include "Quivane/Settings/SettingsWidgets.h"

namespace quivane {

namespace ThemePicker {

std::vector<Choice> choices(Palette::Appearance appearance, const std::u16string& stored) {
    std::vector<Choice> out;
    for (const Palette& palette : ThemeSpec::palettes(appearance)) {
        out.push_back({palette.id, palette.displayName(), palette});
    }
    // A stored id that no palette has still gets an entry, with the id as its text, so the picker
    // can show it as current instead of seeming to have another theme chosen.
    if (!ThemeSpec::palette(stored, appearance)) {
        out.push_back({stored, stored, std::nullopt});
    }
    return out;
}

QImage swatch(const Palette& palette, const QColor& separator, qreal ratio) {
    QImage image(QSize(40, 12) * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so drawing stays in 40 by 12 units: at ratio 2 the image has
    // 80 by 24 pixels and the numbers below don't change.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    int i = 0;
    for (const char16_t* face : {u"background", u"foreground", u"heading-1", u"todo", u"accent"}) {
        QColor color = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        auto found = palette.colors.find(std::u16string_view(face));
        if (found == palette.colors.end()) found = palette.colors.find(std::u16string_view(u"cursor"));
        if (found != palette.colors.end()) {
            const RGBA& c = found->second;
            color = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                     static_cast<float>(c.blue), 1.0f);
        }
        painter.fillRect(QRectF(8.0 * i, 0, 8, 12), color);
        ++i;
    }
    painter.setPen(QPen(separator, 1));
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the border within the
    // image, from 0 to 40 across, over the stripes' outer edges.
    painter.drawRect(QRectF(0.5, 0.5, 39, 11));
    return image;
}

std::u16string copy(SettingsStore& store, const std::filesystem::path& folder) {
    // An id without a palette falls back to the appearance's first one. front() is evaluated even
    // when the id is found, so the list must never be empty.
    const auto picked = [&](const char* key, Palette::Appearance appearance) {
        return ThemeSpec::palette(SettingsKeys::string(store, key), appearance)
            .value_or(ThemeSpec::palettes(appearance).front());
    };
    const Palette light = picked("themeLight", Palette::Appearance::light);
    const Palette dark = picked("themeDark", Palette::Appearance::dark);
    bool wrote = false;
    try {
        wrote = UserConfig::copyTheme(light, dark, folder);
    } catch (const std::exception& error) {
        // Leaves before the store is touched: after a failed write themeFile keeps its value, and
        // the error's text becomes the footer.
        return QString::fromUtf8(error.what()).toStdU16String();
    }
    if (!wrote) {
        return u"my-theme.toml is already in the config folder; it was left as it is.";
    }
    // Read before the set below replaces it, as the sentence names the file displaced.
    const std::u16string old = SettingsKeys::string(store, "themeFile");
    const std::u16string copied = QString::fromUtf8(UserConfig::copiedThemeFile).toStdU16String();
    store.set("themeFile", copied);
    if (!old.empty() && old != copied) {
        return u"Copied to my-theme.toml, now the theme file in place of " + old + u".";
    }
    return u"Copied to my-theme.toml, now the theme file.";
}

std::u16string footer(const std::u16string& themeFile) {
    if (themeFile.empty()) {
        return u"Colors set in config.toml or in the theme file apply on top of these.";
    }
    return u"The theme file " + themeFile +
           u" sets colors over these, and config.toml's colors apply on top of both.";
}

} // namespace ThemePicker

ThemePickerSection::ThemePickerSection(SettingsBinder& binder, std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), binder_(binder), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("themePicker"));
    auto* section = new SettingsSection(QStringLiteral("Theme"), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(section);
    section->form()->addRow(QStringLiteral("Light"), picker("themeLight", Palette::Appearance::light));
    section->form()->addRow(QStringLiteral("Dark"), picker("themeDark", Palette::Appearance::dark));
    auto* copyButton = new QPushButton(QStringLiteral("Copy to Config Folder"));
    copyButton->setObjectName(QStringLiteral("copyTheme"));
    copyButton->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, &ThemePickerSection::copy);
    section->form()->addRow(QStringLiteral("Starting point"), copyButton);
    footer_ = section->setFooter(QString());
    binder_.follow(
        {"themeFile"},
        [this] {
            // Once a copy was tried, its message stays for the life of this widget, whatever
            // themeFile becomes later.
            if (!message_) {
                footer_->setText(QString::fromStdU16String(
                    ThemePicker::footer(SettingsKeys::string(binder_.store(), "themeFile"))));
            }
        },
        footer_);
}

void ThemePickerSection::copy() {
    message_ = ThemePicker::copy(binder_.store(), folder_);
    // Set after the copy has returned, so it also replaces any text the themeFile follower put
    // there while message_ was still empty.
    footer_->setText(QString::fromStdU16String(*message_));
}

QComboBox* ThemePickerSection::picker(const std::string& key, Palette::Appearance appearance) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromStdString(key));
    box->setIconSize(QSize(40, 12));
    const auto fill = [this, box, key, appearance] {
        const std::u16string stored = SettingsKeys::string(binder_.store(), key);
        // Clearing and adding items moves the current index; blocking the box's signals until the
        // refill ends keeps that from looking like a change.
        const QSignalBlocker quiet(box);
        box->clear();
        const QColor separator = [&] {
            QColor c = box->palette().color(QPalette::WindowText);
            c.setAlphaF(0.1f);
            return c;
        }();
        for (const ThemePicker::Choice& choice : ThemePicker::choices(appearance, stored)) {
            const QString text = SettingsBinder::escaped(QString::fromStdU16String(choice.text));
            if (choice.palette) {
                box->addItem(QIcon(QPixmap::fromImage(
                                 ThemePicker::swatch(*choice.palette, separator, box->devicePixelRatioF()))),
                             text, QString::fromStdU16String(choice.id));
            } else {
                box->addItem(text, QString::fromStdU16String(choice.id));
            }
            // The item just added is the last: a stored id in third place is met when count() is 3
            // and selects index 2.
            if (choice.id == stored) box->setCurrentIndex(box->count() - 1);
        }
    };
    binder_.follow({key}, fill, box);
    // activated comes only from the user's choice, not from setCurrentIndex, so a refill never
    // writes the key back. The id is read from the item's data, since the text is for display.
    connect(box, &QComboBox::activated, this, [this, box, key](int index) {
        binder_.write(key, box->itemData(index).toString().toStdU16String());
    });
    return box;
}

} // namespace quivane
