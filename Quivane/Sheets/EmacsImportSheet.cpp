/*
 * Lets the user pick an Emacs configuration, tick the items found in it and import them. A
 * location, found at the start or picked in choose(), goes to read(), which fills result_, selects
 * the items and gives the list a new model. runImport() applies the selected items from a later
 * turn of the event loop and leaves its report in summary_. refresh() derives the visible page,
 * the captions and the buttons from result_, summary_, selected_ and importing_, so it has to run
 * after a change to any of them.
 */
#include "Quivane/Sheets/EmacsImportSheet.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "OrgApp/Settings/SettingsStore.h"
#include "OrgApp/Settings/UserConfig.h"
#include "OrgApp/Workspace/WorkspaceModel.h"
#include "OrgDocument/FileStorage.h"
#include "Quivane/Shared/ContentUnavailable.h"
#include "Quivane/Import/EmacsImportModel.h"

namespace quivane {

namespace fs = std::filesystem;

namespace {

// The workspace as the import adds folders to it.
class WorkspaceRoots : public EmacsImport::Workspace {
  public:
    // Keeps a reference only, so the model must outlive this object.
    explicit WorkspaceRoots(WorkspaceModel& model) : model_(model) {}
    std::vector<std::u16string> rootPaths() const override {
        std::vector<std::u16string> out;
        for (const std::string& path : model_.rootPaths())
            out.push_back(fs::path(path).u16string());
        return out;
    }
    // Turns an exception from the model into the returned text, so one refused folder does not
    // break off the import by throwing; nullopt means the folder was added.
    std::optional<std::u16string> addRoot(const fs::path& folder) override {
        try {
            model_.addRoot(folder.string());
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what()).toStdU16String();
        }
        return std::nullopt;
    }

  private:
    WorkspaceModel& model_;
};

// The open panel for one file or folder: Qt's own panel, which takes a
// selected folder as the answer instead of going into it.
class LocationPicker : public QFileDialog {
  public:
    LocationPicker(QWidget* parent, const QString& start)
        : QFileDialog(parent, QStringLiteral("Choose"), start) {
        setObjectName(QStringLiteral("locationPicker"));
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFile);
        // The panel is opened without blocking and nobody keeps it, so it deletes itself once
        // closed.
        setAttribute(Qt::WA_DeleteOnClose);
    }

  protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.front()).isDir()) {
            // Going straight to QDialog::accept() skips the file dialog's own handling, including
            // its fileSelected signal; choose() therefore listens to finished, which comes either
            // way.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    // With auto-default off, focus does not change which button answers Return; refresh() alone
    // decides that through setDefault().
    b->setAutoDefault(false);
    return b;
}

} // namespace

EmacsImportSheet::EmacsImportSheet(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("emacsImport"));
    setWindowTitle(QStringLiteral("Import from Emacs"));
    setFixedSize(640, 560);
    setWindowModality(Qt::WindowModal);
    // Options left empty get the real behaviour here, before anything uses them; a caller can put
    // its own locations, reader or directory in their place.
    if (!options_.locations) options_.locations = [] { return EmacsImport::defaultLocations(); };
    if (!options_.read) {
        options_.read = [](const fs::path& location) {
            return EmacsImport::scan(EmacsImport::files(location), std::nullopt);
        };
    }
    if (options_.directory.empty()) options_.directory = UserConfig::directory();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Import from Emacs"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    caption_ = new QLabel;
    caption_->setObjectName(QStringLiteral("caption"));
    // Plain text keeps a path containing "<" or "&" from being taken for markup, which a label
    // would otherwise try to detect.
    caption_->setTextFormat(Qt::PlainText);
    caption_->setWordWrap(true);
    QFont small = caption_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption_->setFont(small);
    // Leaves room for two lines, so a long path cannot push the list down in the fixed-size sheet:
    // a line spacing of 14 gives 14 * 2 + 2 = 30 pixels.
    caption_->setMaximumHeight(QFontMetrics(small).lineSpacing() * 2 + 2);
    QPalette secondary = caption_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    caption_->setPalette(secondary);
    titles->addWidget(title);
    titles->addWidget(caption_);
    headerRow->addLayout(titles, 1);
    auto* chooseButton = button(QStringLiteral("Choose…"), "choose");
    headerRow->addWidget(chooseButton);
    connect(chooseButton, &QPushButton::clicked, this, &EmacsImportSheet::choose);
    column->addWidget(header);

    auto line = [] {
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        return rule;
    };
    column->addWidget(line());

    body_ = new QStackedWidget;
    summaryLabel_ = new QLabel;
    summaryLabel_->setObjectName(QStringLiteral("summary"));
    summaryLabel_->setTextFormat(Qt::PlainText);
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summaryLabel_->setContentsMargins(20, 20, 20, 20);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("items"));
    list_->setItemDelegate(new EmacsImportDelegate(list_));
    list_->setUniformItemSizes(false);
    placeholder_ = new ContentUnavailable(
        style()->standardIcon(QStyle::SP_MessageBoxQuestion), QStringLiteral("No Emacs configuration found"),
        QStringLiteral("Choose your init.el, or the folder holding it (~/.emacs.d, "
                       "~/.config/doom)."));
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    body_->addWidget(summaryLabel_);
    body_->addWidget(list_);
    body_->addWidget(placeholder_);
    column->addWidget(body_, 1);
    column->addWidget(line());

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    footnote_ = new QLabel;
    footnote_->setObjectName(QStringLiteral("footnote"));
    footnote_->setTextFormat(Qt::PlainText);
    footnote_->setFont(small);
    footnote_->setPalette(secondary);
    footerRow->addWidget(footnote_);
    footerRow->addStretch(1);
    cancel_ = button(QStringLiteral("Cancel"), "cancel");
    import_ = button(QStringLiteral("Import"), "import");
    done_ = button(QStringLiteral("Done"), "done");
    footerRow->addWidget(cancel_);
    footerRow->addWidget(import_);
    footerRow->addWidget(done_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    connect(import_, &QPushButton::clicked, this, &EmacsImportSheet::runImport);
    column->addWidget(footer);

    // The first location found is read without asking. read() ends in refresh() itself, so only
    // the empty case calls it here, to show the placeholder.
    const std::vector<fs::path> found = options_.locations();
    if (!found.empty()) {
        read(found.front());
    } else {
        refresh();
    }
}

// The pending import holds a weak pointer to alive_; dropping the last owner here tells it that
// the sheet is gone.
EmacsImportSheet::~EmacsImportSheet() {
    alive_.reset();
}

// Twelve skipped variables and three Doom defaults give "12 variables not about org left alone; 3
// Doom defaults quivane has no use for"; with no such defaults the second part is left off.
std::u16string EmacsImportSheet::footnote(const EmacsImport& result) {
    std::u16string text =
        QString::number(result.skipped).toStdU16String() + u" variables not about org left alone";
    if (result.doomDefaultsLeftOut > 0) {
        text += u"; " + QString::number(result.doomDefaultsLeftOut).toStdU16String() +
                u" Doom defaults quivane has no use for";
    }
    return text;
}

QString EmacsImportSheet::caption() const {
    if (!location_) return {};
    QString text = QStringLiteral("Reading ") + QString::fromStdString(location_->string());
    if (result_ && result_->isDoom) text += QStringLiteral(", with Doom's own org defaults");
    return text;
}

// Replaces whatever was shown before, including the report of an earlier import, which would
// otherwise keep the list hidden. All items start out selected.
void EmacsImportSheet::read(const fs::path& location) {
    location_ = location;
    result_ = options_.read(location);
    // The set is emptied in place, not replaced, because it is shared with the model, whose
    // changes runImport() and refresh() read through the same pointer.
    selected_->clear();
    for (const EmacsImport::Item& item : result_->items)
        selected_->insert(item.id);
    summary_.reset();
    // On the first read this is null and deleting it does nothing; later it takes the old model,
    // with its signal connection, out of the list.
    delete model_;
    model_ = new EmacsImportModel(*result_, selected_, this);
    connect(model_, &EmacsImportModel::selectionChanged, this, &EmacsImportSheet::refresh);
    list_->setModel(model_);
    refresh();
}

// Does nothing without a result, without a selection or while an import is under way. importing_
// is set before refresh(), which then disables the Import button until the report arrives.
void EmacsImportSheet::runImport() {
    if (!result_ || selected_->empty() || importing_) return;
    importing_ = true;
    refresh();
    std::vector<EmacsImport::Item> chosen;
    // Walking the result rather than the set hands the items over in the order they were read.
    for (const EmacsImport::Item& item : result_->items) {
        if (selected_->contains(item.id)) chosen.push_back(item);
    }
    std::weak_ptr<bool> alive = alive_;
    // Runs to its end even when the sheet has closed meanwhile.
    QTimer::singleShot(
        0, QCoreApplication::instance(), [this, alive, chosen = std::move(chosen), options = options_] {
            std::unique_ptr<WorkspaceRoots> roots;
            if (options.workspace) roots = std::make_unique<WorkspaceRoots>(*options.workspace);
            CoordinatedFileSystem files(false);
            const std::u16string text = EmacsImport::apply(chosen, *options.store, roots.get(),
                                                           options.directory, false, std::nullopt, files);
            // Up to here only captured copies were used; what follows touches members through
            // this, which is valid only while alive_ exists.
            if (!alive.lock()) return;
            summary_ = text;
            importing_ = false;
            refresh();
        });
}

void EmacsImportSheet::choose() {
    // Starts at the location being read, so a second choice begins near the first.
    const fs::path start = location_ ? *location_ : EmacsImport::pickerLocation();
    auto* picker = new LocationPicker(this, QString::fromStdString(start.string()));
    connect(picker, &QFileDialog::finished, this, [this, picker](int result) {
        const QStringList chosen = picker->selectedFiles();
        // Cancelling keeps the current result and selection.
        if (result == QDialog::Accepted && !chosen.isEmpty()) read(fs::path(chosen.front().toStdString()));
    });
    picker->open();
}

void EmacsImportSheet::refresh() {
    caption_->setText(caption());
    // The order matters: after an import both summary_ and result_ are set, and the report must
    // win over the list. Before any location is read neither is set, and the placeholder shows.
    if (summary_) {
        summaryLabel_->setText(QString::fromStdU16String(*summary_));
        body_->setCurrentWidget(summaryLabel_);
    } else if (result_) {
        body_->setCurrentWidget(list_);
    } else {
        body_->setCurrentWidget(placeholder_);
    }
    footnote_->setVisible(result_ && !summary_);
    footnote_->setText(result_ ? QString::fromStdU16String(footnote(*result_)) : QString());
    cancel_->setVisible(!summary_);
    import_->setVisible(!summary_);
    done_->setVisible(summary_.has_value());
    // While the report shows, Import and Cancel are hidden and Done takes over as the default
    // button, so Return then closes the sheet.
    import_->setEnabled(result_ && !selected_->empty() && !importing_);
    import_->setDefault(!summary_);
    done_->setDefault(summary_.has_value());
}

} // namespace quivane
