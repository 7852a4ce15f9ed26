#pragma once

#include <set>
#include <string>
#include <string_view>

#include <QObject>

namespace quivane {

class SettingsStore;

// Root folders hidden from the agenda: those hidden by hand in the agenda's
// folder menu, and those a system focus mode hides. Linux desktops have no
// focus mode that filters by application, so nothing changes the focus set
// in this program; it is kept and stored all the same, so that settings
// carried over from elsewhere keep their meaning. Main thread only.
class HiddenFolders : public QObject {
    Q_OBJECT
  public:
    using Folders = std::set<std::u16string>;

    // Reads both sets from the store; a missing key is an empty set.
    explicit HiddenFolders(SettingsStore& defaults, QObject* parent = nullptr);

    const Folders& manual() const { return manual_; }
    const Folders& focus() const { return focus_; }
    // What takes effect: both sets together.
    Folders all() const;

    // Assigning writes the whole set, sorted, even when it equals the old
    // one; observers hear of it only when it differs. Adding or removing one
    // folder always writes and notifies. Throws the store's FileError when
    // the settings file can't be written (the set in memory keeps the change).
    void setManual(Folders folders);
    void insertManual(const std::u16string& folder);
    void removeManual(const std::u16string& folder);
    void setFocus(Folders folders);
    void insertFocus(const std::u16string& folder);
    void removeFocus(const std::u16string& folder);

    // True when the path is one of the folders or lies below one ("/a/b"
    // hides "/a/b" and "/a/b/c.org", not "/a/bc.org"); a folder ending in
    // "/" hides only what lies below it.
    static bool hides(const Folders& folders, std::u16string_view path);
    // Whether a notification whose criterion (the root holding its file)
    // may be shown: freedesktop notifications carry no filter of their own,
    // so whoever sends one asks this first.
    static bool passes(std::u16string_view criterion, const Folders& hidden);

  Q_SIGNALS:
    void manualChanged();
    void focusChanged();

  private:
    void store(const char* key, const Folders& folders);

    SettingsStore& defaults_;
    Folders manual_;
    Folders focus_;
};

} // namespace quivane
