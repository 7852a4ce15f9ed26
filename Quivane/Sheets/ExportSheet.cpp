/*
 * Builds the export form from the stored settings, writes most choices back as they are made, and
 * hands the final set to the callback given at construction. The format, the subtree flag and an
 * optional chosen destination are the working state, and the path shown is derived from them each
 * time it is needed. Handlers change that state first and then call refreshRows, which brings the
 * form in line with it. The scope and the destination are not stored, so they last only as long as
 * the sheet.
 */
#include "Quivane/Sheets/ExportSheet.h"

#include <filesystem>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "OrgApp/Preferences/OrgPreferences.h"
#include "OrgApp/Settings/SettingsStore.h"

namespace quivane {

namespace {

// The view is copied into a string first because fromStdU16String takes a std::u16string.
QString qt(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

} // namespace

// The destination's path on one line, shortened in the middle to the width
// it has; the whole path is its tooltip.
class ExportSheet::Destination : public QLabel {
  public:
    explicit Destination(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setObjectName(QStringLiteral("destination"));
        // Ignoring the horizontal size hint keeps a long path from widening the sheet; the label
        // takes what width the row leaves and shortens the text to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The full path stays in text(), and the shortening is done at paint time, so a resize
    // shortens it afresh without another call here.
    void setPath(const QString& path) {
        setText(path);
        setToolTip(path);
        update();
    }
    QString shown() const {
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    }

  protected:
    // Replaces QLabel's own painting, which would draw the full text and cut it off at the edge.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
    }
};

// Built on the first call and shared afterwards; the views point at literals, so they stay valid.
// The ids are what the settings keep under exportFormat, so renaming one leaves a stored choice
// matching no row. Extensions are not unique: "print-pdf" and "pdf" both give pdf, "plain-text"
// and "text" both give txt, so a format can't be found from its extension.
const std::vector<ExportSheet::Format>& ExportSheet::formats() {
    static const std::vector<Format> table = {
        {u"html", u"HTML", u"html"},
        {u"markdown", u"Markdown", u"md"},
        {u"print-pdf", u"PDF", u"pdf"},
        {u"docx", u"Word", u"docx"},
        {u"rtf", u"Rich Text (RTF)", u"rtf"},
        {u"plain-text", u"Plain text", u"txt"},
        {u"pdf", u"PDF via LaTeX (Emacs)", u"pdf"},
        {u"odt", u"ODT", u"odt"},
        {u"latex", u"LaTeX", u"tex"},
        {u"text", u"Plain text, ASCII", u"txt"},
        {u"icalendar", u"iCalendar", u"ics"},
    };
    return table;
}

// The result has no leading dot: "latex" gives "tex". Both target_ and withExtension receive it in
// that form.
std::u16string ExportSheet::extension(std::u16string_view format) {
    for (const Format& row : formats()) {
        if (row.id == format) {
            return std::u16string(row.ext);
        }
    }
    return u"html";
}

// Lists the formats that refuse body-only output, so a new format allows it unless it is added
// here. Thus "text" allows it while "plain-text" does not, and an id outside the table allows it
// too.
bool ExportSheet::allowsBodyOnly(std::u16string_view format) {
    static const std::u16string_view whole[] = {u"pdf", u"print-pdf",  u"odt",      u"docx",
                                                u"rtf", u"plain-text", u"icalendar"};
    return std::find(std::begin(whole), std::end(whole), format) == std::end(whole);
}

std::u16string ExportSheet::withExtension(const std::u16string& path, const std::u16string& extension) {
    // Only the last extension goes: a.tar.gz becomes a.tar.html.
    std::filesystem::path file(path);
    // replace_extension puts in the dot itself, so notes.org with "md" becomes notes.md, and a
    // name without an extension gains one.
    file.replace_extension(std::filesystem::path(extension));
    return file.u16string();
}

// Each control gets its stored value before its signal is connected, or uses a signal that only
// the user sets off, so filling the form writes nothing back to the settings. The call to
// refreshRows comes near the end because it touches widgets made all through the constructor.
ExportSheet::ExportSheet(std::u16string source, bool inSubtree, Target target, Export run,
                         SettingsStore& settings, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), inSubtree_(inSubtree), target_(std::move(target)),
      run_(std::move(run)), settings_(settings) {
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export"));
    setMinimumWidth(520);
    // "html" stands in only when nothing is stored; an unknown stored id is kept as it is until
    // the user picks a format.
    format_ = settings_.string("exportFormat").value_or(u"html");
    const PDFExportOptions pdf = OrgPreferences::pdfOptions(settings_);

    auto* column = new QVBoxLayout(this);
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    formatMenu_ = new QComboBox(this);
    formatMenu_->setObjectName(QStringLiteral("format"));
    // The id travels as the item's data and formatChosen reads it back, so a title can be reworded
    // without touching stored settings.
    for (const Format& row : formats()) {
        formatMenu_->addItem(qt(row.title), qt(row.id));
    }
    // A stored id outside the table marks no row.
    formatMenu_->setCurrentIndex(formatMenu_->findData(qt(format_)));
    // activated is emitted for the user's choice and not for setCurrentIndex, so marking the
    // stored row above stores nothing.
    connect(formatMenu_, &QComboBox::activated, this, &ExportSheet::formatChosen);
    form_->addRow(QStringLiteral("Format"), formatMenu_);

    auto* scope = new QWidget(this);
    auto* scopeRow = new QHBoxLayout(scope);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    wholeFile_ = new QRadioButton(QStringLiteral("Whole file"), scope);
    wholeFile_->setObjectName(QStringLiteral("wholeFile"));
    subtreeChoice_ = new QRadioButton(QStringLiteral("Subtree at the caret"), scope);
    subtreeChoice_->setObjectName(QStringLiteral("subtree"));
    auto* group = new QButtonGroup(scope);
    group->addButton(wholeFile_);
    group->addButton(subtreeChoice_);
    wholeFile_->setChecked(true);
    scopeRow->addWidget(wholeFile_);
    scopeRow->addWidget(subtreeChoice_);
    scopeRow->addStretch(1);
    // Outside a subtree both buttons are disabled with "Whole file" checked, so subtree_ stays
    // false.
    scope->setEnabled(inSubtree_);
    // One connection serves both buttons: they exclude each other, so checking "Whole file"
    // unchecks this one and emits toggled(false). The rows are refreshed because the default
    // destination depends on the scope.
    connect(subtreeChoice_, &QRadioButton::toggled, this, [this](bool on) {
        subtree_ = on;
        refreshRows();
    });
    form_->addRow(QStringLiteral("Scope"), scope);

    bodyOnly_ = new QCheckBox(QStringLiteral("Body only"), this);
    bodyOnly_->setObjectName(QStringLiteral("bodyOnly"));
    bodyOnly_->setToolTip(QStringLiteral("Leave out the title and page wrapper, as Org's body-only export"));
    bodyOnly_->setChecked(settings_.boolean("exportBodyOnly").value_or(false));
    connect(bodyOnly_, &QCheckBox::toggled, this, [this](bool on) { store("exportBodyOnly", on); });
    form_->addRow(bodyOnly_);

    margin_ = new QSpinBox(this);
    margin_->setObjectName(QStringLiteral("margin"));
    // The range is set before the value, so a margin of 200 would show as 144. At 72 points to the
    // inch the limits are a quarter inch and two inches.
    margin_->setRange(18, 144);
    margin_->setSingleStep(6);
    margin_->setPrefix(QStringLiteral("Margins: "));
    margin_->setSuffix(QStringLiteral(" pt"));
    margin_->setValue(pdf.margin);
    // The cast selects the std::int64_t overload; a plain int converts equally well to bool, and
    // the call would be ambiguous.
    connect(margin_, &QSpinBox::valueChanged, this,
            [this](int value) { store("pdfMargin", static_cast<std::int64_t>(value)); });
    form_->addRow(margin_);

    font_ = new QComboBox(this);
    font_->setObjectName(QStringLiteral("font"));
    font_->addItem(QStringLiteral("The export's own"), QString());
    // The separator takes index 1 and the families start at index 2, so entries are matched by
    // their data and not by counting rows.
    font_->insertSeparator(1);
    for (const QString& family : QFontDatabase::families()) {
        font_->addItem(family, family);
    }
    // A stored font that isn't installed gives index -1 and leaves the box without a current
    // entry; the setting itself is untouched until the user picks another.
    font_->setCurrentIndex(font_->findData(qt(pdf.font)));
    connect(font_, &QComboBox::activated, this,
            [this](int index) { store("pdfFont", font_->itemData(index).toString().toStdU16String()); });
    form_->addRow(QStringLiteral("Font"), font_);

    pageNumbers_ = new QCheckBox(QStringLiteral("Page numbers"), this);
    pageNumbers_->setObjectName(QStringLiteral("pageNumbers"));
    pageNumbers_->setChecked(pdf.pageNumbers);
    connect(pageNumbers_, &QCheckBox::toggled, this, [this](bool on) { store("pdfPageNumbers", on); });
    form_->addRow(pageNumbers_);

    auto* destination = new QWidget(this);
    auto* destinationRow = new QHBoxLayout(destination);
    destinationRow->setContentsMargins(0, 0, 0, 0);
    destinationLabel_ = new Destination(destination);
    destinationRow->addWidget(destinationLabel_, 1);
    auto* chooseButton = new QPushButton(QStringLiteral("Choose…"), destination);
    chooseButton->setObjectName(QStringLiteral("choose"));
    // Buttons in a dialog are auto-default unless told otherwise, and Return would then press this
    // one when it has the focus. Turning that off here and on Cancel leaves Return to Export.
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, &ExportSheet::choose);
    destinationRow->addWidget(chooseButton);
    form_->addRow(QStringLiteral("Destination"), destination);

    openAfter_ = new QCheckBox(QStringLiteral("Open after export"), this);
    openAfter_->setObjectName(QStringLiteral("openAfter"));
    openAfter_->setChecked(settings_.boolean("exportOpenAfter").value_or(false));
    connect(openAfter_, &QCheckBox::toggled, this, [this](bool on) { store("exportOpenAfter", on); });
    form_->addRow(openAfter_);
    column->addLayout(form_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* exportButton = new QPushButton(QStringLiteral("Export"), this);
    exportButton->setObjectName(QStringLiteral("export"));
    exportButton->setDefault(true);
    connect(exportButton, &QPushButton::clicked, this, &ExportSheet::exportNow);
    buttons->addWidget(exportButton);
    column->addLayout(buttons);

    refreshRows();
    // Measured after refreshRows, so the PDF rows count towards the height only when they are
    // visible.
    resize(520, sizeHint().height());
}

// Nothing is cached: going from HTML to Word makes the next call ask target_ for "docx". Once a
// destination has been chosen, target_ is no longer asked and the scope has no effect on the path.
// Without a target_ the result is empty.
std::u16string ExportSheet::shownDestination() const {
    if (destination_) {
        return *destination_;
    }
    return target_ ? target_(extension(format_), subtree_) : std::u16string();
}

// format_ must change first, since the extension and refreshRows are worked out from it. A chosen
// report.html becomes report.md when Markdown is picked; a default destination needs no rewriting
// because shownDestination derives it anew.
void ExportSheet::formatChosen(int index) {
    format_ = formatMenu_->itemData(index).toString().toStdU16String();
    store("exportFormat", format_);
    if (destination_) {
        destination_ = withExtension(*destination_, extension(format_));
    }
    refreshRows();
}

// Only "print-pdf" has page options; the "pdf" made through LaTeX does not. Body only is disabled
// rather than unchecked, so its tick and its stored value survive a visit to a format that can't
// use it.
void ExportSheet::refreshRows() {
    const bool pdf = format_ == u"print-pdf";
    form_->setRowVisible(margin_, pdf);
    form_->setRowVisible(font_, pdf);
    form_->setRowVisible(pageNumbers_, pdf);
    bodyOnly_->setEnabled(allowsBodyOnly(format_));
    destinationLabel_->setPath(qt(shownDestination()));
}

// Returns as soon as the panel is open; the answer arrives later in the accepted handler, and a
// cancelled panel leaves the destination as it was.
void ExportSheet::choose() {
    const std::filesystem::path shown(shownDestination());
    auto* panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setDirectory(qt(shown.parent_path().u16string()));
    panel->selectFile(qt(shown.filename().u16string()));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::accepted, this, [this, panel] {
        const QStringList chosen = panel->selectedFiles();
        // The confirmed path is kept as the panel gives it; its extension is replaced only when
        // the format changes afterwards.
        if (!chosen.isEmpty() && !chosen.front().isEmpty()) {
            destination_ = chosen.front().toStdU16String();
            refreshRows();
        }
    });
    panel->open();
}

// The choices are copied before accept() closes the sheet. Flags that don't apply are masked here:
// with "Body only" ticked and the format "docx", the export receives false while the setting stays
// true.
void ExportSheet::exportNow() {
    const std::u16string destination = shownDestination();
    const bool subtree = subtree_ && inSubtree_;
    const bool bodyOnly = bodyOnly_->isChecked() && allowsBodyOnly(format_);
    const bool open = openAfter_->isChecked();
    const std::u16string format = format_;
    // The export reports in the window; the sheet does not wait for it.
    accept();
    if (run_) {
        run_(format, destination, open, subtree, bodyOnly);
    }
}

void ExportSheet::store(const char* key, const std::u16string& value) {
    try {
        settings_.set(key, value);
    } catch (const std::exception&) {
        // Kept in memory; the store writes it with its next change.
    }
}

// Beware of passing a u"..." literal as the value: a pointer converts to bool before it converts
// to std::u16string, so this overload would be taken. Strings have to arrive as std::u16string.
void ExportSheet::store(const char* key, bool value) {
    try {
        settings_.set(key, value);
    } catch (const std::exception&) {
    }
}

void ExportSheet::store(const char* key, std::int64_t value) {
    try {
        settings_.set(key, value);
    } catch (const std::exception&) {
    }
}

} // namespace quivane
