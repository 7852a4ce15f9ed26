#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "OrgApp/Export/PDFExportOptions.h"
#include "OrgApp/Shell/AppCommands.h"
#include "OrgApp/Shell/BufferRestore.h"
#include "OrgApp/Shell/Panel.h"
#include "OrgApp/Settings/TrustStore.h"
#include "OrgApp/Shell/WindowModel.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Links/Links.h"
#include "OrgIndex/Snippet.h"
#include "OrgPrograms/ProgramLookup.h"

class QUrl;

namespace quivane {

namespace TablePlot {
struct Plot;
}
class ClockModel;
class ConfigSync;
class DocumentSession;
class EditorPane;
class SessionAdapter;
class SettingsStore;
class WorkspaceModel;
struct WorkspaceRoot;
struct RefileTarget;

// The main window without its widgets: its per-window state, the values it
// derives from the settings store and pushes into the session, the hub and
// the workspace, the window command dispatcher, keymap loading, the start-up
// steps and the observers that keep the sidebar selection, the preview and
// the open editors in step with the session. The widgets of MainWindow draw
// this state and hand user input back; tests drive it without a window.
// Its hand-offs live in sources of their own beside it: WindowExport.cpp (every
// "app.export." id; a file is written atomically, never over the document
// itself, same path or same device and inode, and one outside the document's
// folder is replaced only after a yes), WindowSheets.cpp, WindowTables.cpp,
// WindowPlots.cpp, WindowBuffers.cpp, WindowRefile.cpp, WindowClock.cpp,
// WindowFolders.cpp and WindowPublishing.cpp; panes and buffers in
// WindowPanes.cpp, links followed, stored and inserted in WindowLinks.cpp, and
// the editor's requests and the questions before code runs in
// WindowRequests.cpp. Desktop effects go through
// `Platform`. An elisp link runs only after a yes to a question that shows
// its form (shell links are not run at all), and the desktop opener asks
// before it hands over a program, a launcher or an unknown scheme
// (DesktopOpener.h).
class MainController : public QObject {
    Q_OBJECT
public:
    // What the controller asks of the desktop; each may be left empty.
    struct Platform {
        std::function<void()> quit;
        // Plain text of the clipboard, none when it holds no text.
        std::function<std::optional<std::u16string>()> clipboardText;
        // Runs work after a delay on the main thread (the start-up's waits).
        std::function<void(int milliseconds, std::function<void()>)> after;
        // Hands a URL, whole, to the desktop's opener; false when it refused.
        std::function<bool(const QUrl&)> openURL;
        // Runs a confirmed shell command line off the main thread and hands
        // `done` the sentence to show.
        std::function<void(const std::u16string& command, std::function<void(std::u16string)> done)> runShell;
        // Opens a window of a scene: one more "editor", or the one "agenda" window raised.
        std::function<void(const std::u16string& scene)> openWindow;
        // Seconds since the last keyboard or mouse input of the login
        // session, none when the desktop doesn't say; and a request for the
        // user's attention.
        std::function<std::optional<double>()> idleSeconds;
        std::function<void()> alert;
        // Closes the window the user works in ("app.buffer.kill" on an empty pane).
        std::function<void()> closeWindow;
    };

    MainController(WorkspaceModel* workspace, SessionAdapter& session, AppCommands& commands, SettingsStore& settings,
                   TextStore& buffers, Platform platform, QObject* parent = nullptr);
    ~MainController() override;

    WorkspaceModel* workspace() const { return workspace_; }
    DocumentSession& document() const;
    SessionAdapter& session() const { return session_; }
    AppCommands& commands() const { return commands_; }
    SettingsStore& settings() const { return settings_; }

    // --- Showing and hiding the window ---
    // Registers the window's pane layout at the front of the editor store,
    // installs its handlers, runs the observers that start from the stored
    // settings and a run request made before the window existed.
    void appear();
    // Releases the window's panes and editors; open buffers stay open.
    void disappear();
    // The start-up steps in their order: snapshot hook, buffer restore,
    // queued opens and links, the automation variables, then the first
    // workspace refresh and watching.
    void startUp(std::vector<std::u16string> pendingOpens, std::vector<std::u16string> pendingLinks);

    // --- Per-window state ---
    const std::shared_ptr<WindowModel>& window() const { return window_; }
    const std::optional<std::u16string>& selectedFile() const { return selectedFile_; }
    // The sidebar's choice: Org and text files open in the focused pane,
    // other files become the preview. It follows the focused buffer, and
    // goes when the last buffer closes unless a preview holds it.
    void setSelectedFile(std::optional<std::u16string> path);
    const std::optional<std::u16string>& previewPath() const { return previewPath_; }
    const std::u16string& query() const { return query_; }
    void setQuery(std::u16string query);
    bool plainOutlineShown() const { return plainOutlineShown_; }
    const Keymap& keymap() const { return keymap_; }
    const std::map<std::u16string, std::int64_t>& pendingCarets() const { return pendingCarets_; }
    std::int64_t defaultsChanges() const { return defaultsChanges_; }

    // --- Derived values ---
    // Whether the column beside the panes shows: search results while the
    // query holds text, never with a preview, else the Org or plain flag.
    bool outlineShown() const;
    // Flips the outline flag for the kind of the focused file: stored for
    // Org files, for this window's life for the others.
    void toggleOutline();
    // The registered window model holding the session's focused pane, else this window's.
    std::shared_ptr<WindowModel> paneWindow() const;
    bool isOrg() const;

    // --- Commands ---
    // Runs one window command id; never throws, reports in the echo area.
    void perform(const std::u16string& id);
    // The preset's keymap with keymap.toml over it, into the hub.
    void loadKeymap();
    // The program's one configuration synchronisation; without one the
    // window keeps its own on the configuration folder.
    void setConfigSync(ConfigSync* sync) { config_ = sync; }
    ConfigSync& config() const { return *config_; }
    // Opens an index location: its file becomes the selection, the session shows the heading.
    void openLocation(const HeadingLocation& location);
    // Carries out what a core command hands to the application; never
    // throws, reports in the echo area. Code runs only once confirmed, or
    // when the user said "always" for exactly that code in that file.
    void runExternal(const ExternalRequest& request);
    TrustStore& trust() { return *trust_; }
    // The program's one trust store, shared by every window.
    void setTrustStore(std::shared_ptr<TrustStore> store) { trust_ = std::move(store); }
    // Links to follow and the days of a date, as runExternal hands them on.
    void follow(const ExternalRequest& request);
    void followLink(const OrgLink& link);
    // Hands a URL to the desktop's opener; a program, a launcher, a script
    // or an unusual scheme first asks "Open X with the desktop? (yes, no)".
    void openWithDesktop(const QUrl& url, const std::u16string& shown);

    // --- The clock ---
    // The program's one clock model: the "app.clock." commands run on it,
    // the session's text changes reach it, the agenda files are followed
    // for clocks started or stopped elsewhere, and an idle clock is asked
    // about (WindowClock.cpp).
    void setClock(ClockModel* clock);
    ClockModel* clock() const { return clock_; }

    // --- Export ---
    // The writers that turn a full HTML page into another file format, and
    // the copy of a page to the clipboard as rich text; either may be left
    // empty, and its commands then say they aren't available yet.
    struct RichWriters {
        // The bytes of "print-pdf", "docx", "rtf" or "plain-text"; `directory`
        // is the folder the page's relative links and images resolve against.
        // `note` gets what the export's message adds, such as the pictures
        // a Word document could not carry.
        std::function<std::vector<std::uint8_t>(const std::u16string& format, const std::u16string& html,
                                                const std::u16string& directory, std::u16string& note)>
            write;
        // The copy gets the page's maker, which any thread may run (a long
        // page takes a while to make), and the page's folder.
        std::function<void(std::function<std::u16string()> page, const std::u16string& directory)> copy;
    };
    void setRichWriters(RichWriters writers) { richWriters_ = std::move(writers); }
    // "print-pdf" through the web engine, which only the program links.
    void setPDFWriter(PDFWriter writer) { pdfWriter_ = std::move(writer); }
    // Where Emacs is looked for and what its batch runs get.
    void setProgramEnvironment(ProgramEnvironment environment) { programs_ = std::move(environment); }
    // Exports the focused document, or the subtree at the caret, in a format
    // of the "app.export." ids; `destination` (the export sheet's choice)
    // replaces the name the document asks for. Reports in the echo area.
    void exportDocument(const std::u16string& format, const std::optional<std::u16string>& destination, bool open,
                        bool subtree, bool bodyOnly);
    // The file the export sheet proposes for an extension.
    std::u16string exportTarget(const std::u16string& extension, bool subtree) const;
    // Whether the caret lies in a subtree that exports alone.
    bool exportSubtreeAvailable() const;
    // The agenda files as calendars: one beside each, or all in the configured file.
    void exportAgendaCalendars(bool combined);
    // The selection, or the whole document, to the clipboard as rich text.
    void copyRichText();

    // --- Sheets ---
    // The sheet over the window and what it works on; a new identity
    // replaces the sheet shown, none closes it.
    const std::optional<Panel>& panel() const { return panel_; }
    void setPanel(std::optional<Panel> panel);
    // The block being edited in the block editor sheet.
    const std::optional<BlockEditRequest>& blockEdit() const { return blockEdit_; }
    void setBlockEdit(std::optional<BlockEditRequest> request);
    // The block editor's end: the request closes, and a text (none on
    // leaving) replaces the block in the focused editor as one edit.
    void finishBlockEdit(const std::optional<std::u16string>& text);
    // The pane that had the focus when the palette or quick open opened.
    const std::shared_ptr<EditorPane>& sheetTarget() const { return sheetTarget_; }
    // Gives the focus back to that pane when it is still open.
    void restoreSheetTarget();
    // The file dialogs of table import and export: the file to read, and
    // where to write (proposing a name); none when the user cancels.
    struct FileDialogs {
        std::function<std::optional<std::u16string>()> openTable;
        std::function<std::optional<std::u16string>(const std::u16string& proposed)> saveTable;
        // The folder dialog, opened without blocking with a title and a
        // folder to start in; `done` gets the folder chosen, none on cancel.
        std::function<void(const std::u16string& title, const std::u16string& start,
                           std::function<void(std::optional<std::u16string>)> done)>
            chooseFolder;
        // Closes the folder dialog shown, when a script answered it instead.
        std::function<void()> dismissFolder;
        // Files and folders to keep as attachments; none when cancelled.
        std::function<std::vector<std::u16string>()> attachFiles;
    };
    std::vector<std::u16string> pickAttachments() const {
        return fileDialogs_.attachFiles ? fileDialogs_.attachFiles() : std::vector<std::u16string>{};
    }
    void setFileDialogs(FileDialogs dialogs) { fileDialogs_ = std::move(dialogs); }
    // How "app.plot" draws: where gnuplot is (left empty: looked up on the
    // search path; a function giving none: not installed), and the
    // program's own charts, which say they aren't available yet until set.
    struct Plotting {
        std::function<std::optional<std::string>()> gnuplot;
        struct Charts {
            std::function<void(const TablePlot::Plot&)> check; // throws what the charts can't draw
            std::function<void(const TablePlot::Plot&, const std::u16string& file)> write;
            std::function<std::optional<std::u16string>(const TablePlot::Plot&)> note; // options not followed
        } charts;
    };
    void setPlotting(Plotting plotting) { plotting_ = std::move(plotting); }
    // Forgets the passphrase kept for a file; until the program has a
    // passphrase store, forgetting says it isn't available yet.
    void setPassphraseForgetter(std::function<void(const std::u16string& path)> forget) {
        forgetPassphrase_ = std::move(forget);
    }

Q_SIGNALS:
    void panelChanged();
    void blockEditChanged();
    // Something the layout draws changed: selection, preview, query, outline flags.
    void layoutChanged();
    // The search field should take the keyboard focus.
    void searchFocusRequested();

private:
    void pushSettings();
    void focusedFileChanged();
    void openPathsChanged();
    void runHookCommands();
    void answerHooks(std::vector<std::string> answers);
    void waitFor(std::function<bool()> ready, int passes, std::function<void()> then);
    void closeFocusedPane();
    // The buffer ids that close buffers or revert one (WindowBuffers.cpp).
    bool bufferHandOff(const std::u16string& id);
    void killBuffer();
    // Refile, copy, goto and archive (WindowRefile.cpp).
    bool refileHandOff(const std::u16string& id);
    void refileAnswered(const std::u16string& answer, const std::vector<RefileTarget>& targets, bool keep);
    void archiveAtCaret(bool confirmed);
    void closeOtherPanes();
    void switchBuffer();
    void followConfiguration();
    void askWhatsNew();
    // Shows the welcome sheet the first time the window opens without a folder.
    void offerWelcome();
    EditorSettings editorSettings() const;
    void watchWorkspace();
    bool handled(const std::u16string& id);
    // Buffers and panes (WindowPanes.cpp), the view's toggles, and the other
    // windows the window opens.
    bool paneHandOff(const std::u16string& id);
    bool viewHandOff(const std::u16string& id);
    bool windowHandOff(const std::u16string& id);
    // Opens a file at an offset for an entry link that was let through.
    void jumpTo(const AppCommands::JumpRequest& request);
    void confirmThen(const std::u16string& question, std::function<void()> then);
    void trustTable(const ExternalRequest::TrustTable& request);
    void forgetTrust();
    // The "app.publish" commands: the projects of config.toml published on a
    // worker, the outcome in the echo area (WindowPublishing.cpp).
    void publish(const std::u16string& id);
    void storeLink(bool withID);
    void insertLink(std::map<std::u16string, std::u16string> answers);
    std::optional<EditContext> editContext() const;
    std::int64_t focusedCaret() const;
    bool exportHandOff(const std::u16string& id);
    bool clockHandOff(const std::u16string& id);
    // Finds a clock started or stopped while the program was away, the
    // agenda files read off the main thread.
    void clockStartUp();
    // Org files we just saved: only their own texts are looked at.
    void clockSaved(const std::vector<std::u16string>& saved);
    // A file changed on disk: the clock looks at it with the others of the
    // same turn, its files read off the main thread (WindowClock.cpp).
    void clockFileChanged(std::u16string path);
    void syncChangedClockFiles();
    void checkIdleClock();
    std::vector<std::u16string> workspaceOrgPaths() const;
    bool sheetHandOff(const std::u16string& id);
    void recalculateInEmacs(const ExternalRequest::EmacsTable& request);
    bool tableFileHandOff(const std::u16string& id);
    // "app.folder.locate": a saved root that can't be found is put back at
    // the folder the user picks for it.
    bool folderHandOff(const std::u16string& id);
    void locateRoot(const WorkspaceRoot& root);
    void chooseFolder(const std::u16string& title, const std::u16string& start,
                      std::function<void(std::optional<std::u16string>)> done);
    bool plotHandOff(const std::u16string& id);
    // The two ways of plotting (WindowPlots.cpp): the program's own charts,
    // and gnuplot once the document's gnuplot code is trusted.
    void plotWithCharts(const std::shared_ptr<const TablePlot::Plot>& plot, const std::string& folder);
    void plotWithGnuplot(const std::shared_ptr<const TablePlot::Plot>& plot, const std::u16string& path,
                         const std::string& folder, const std::string& program);
    void followOnce(const OrgLink& link);
    // The file of the editor that raised a request: the hub's current
    // editor's, else the focused pane's.
    std::optional<std::u16string> requestPath() const;
    void runElispLink(const std::u16string& code);
    void watchSheets();
    std::vector<std::u16string> agendaFilePaths() const;
    void exportWithEmacs(const std::u16string& function, const std::u16string& text, const std::u16string& path,
                         std::optional<std::int64_t> caret, bool bodyOnly,
                         const std::optional<std::u16string>& destination, bool open);
    // One export's snapshot of the document and settings (WindowExport.cpp),
    // and the export's steps by format.
    struct ExportJob;
    std::optional<ExportJob> exportJob(const std::u16string& format, const std::optional<std::u16string>& destination,
                                       bool open, bool subtree, bool bodyOnly);
    void exportCalendarFile(const ExportJob& job);
    void exportMarkup(const ExportJob& job);
    void exportLaTeXOrText(const ExportJob& job);
    void printPDF(const ExportJob& job);
    void exportRich(const ExportJob& job);
    void writeExport(
        const std::u16string& output, const std::u16string& document, bool open,
        const std::function<std::vector<std::uint8_t>()>& produce,
        const std::function<std::u16string(const std::u16string& name, const std::string& reason)>& failure,
        const std::u16string& note = {});

    WorkspaceModel* workspace_;
    SessionAdapter& session_;
    AppCommands& commands_;
    SettingsStore& settings_;
    TextStore& buffers_;
    Platform platform_;
    std::shared_ptr<WindowModel> window_;
    bool shownBefore_ = false;
    std::optional<std::u16string> selectedFile_;
    std::optional<std::u16string> previewPath_;
    std::u16string query_;
    bool plainOutlineShown_ = false;
    Keymap keymap_;
    std::map<std::u16string, std::int64_t> pendingCarets_;
    std::int64_t defaultsChanges_ = 0;
    std::optional<std::int64_t> settingsToken_;
    std::optional<std::u16string> lastPath_;
    std::u16string lastPreset_;
    std::unique_ptr<ConfigSync> ownConfig_;
    ConfigSync* config_ = nullptr;
    bool followingConfig_ = false;
    std::vector<std::u16string> dispatching_;
    std::shared_ptr<TrustStore> trust_ = std::make_shared<TrustStore>(TrustStore::defaultFile());
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    RichWriters richWriters_;
    PDFWriter pdfWriter_;
    std::optional<Panel> panel_;
    std::optional<BlockEditRequest> blockEdit_;
    std::shared_ptr<EditorPane> sheetTarget_;
    std::function<void(const std::u16string& path)> forgetPassphrase_;
    FileDialogs fileDialogs_;
    // The reply of the folder dialog while it is open.
    std::function<void(std::optional<std::u16string>)> folderReply_;
    Plotting plotting_;
    ProgramEnvironment programs_ = ProgramEnvironment::current();
    ClockModel* clock_ = nullptr;
    std::set<std::u16string> clockDirty_;
    // Files changed on disk that the clock has not looked at yet, and
    // whether a look is due or under way (it takes those of later turns
    // when it ends).
    std::set<std::u16string> clockChanged_;
    bool clockLooking_ = false;
    QObject* clockTimer_ = nullptr;
};

} // namespace quivane
