#include "OrgWeb/DiagramBlocks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>

#include <unicode/uchar.h>

#include "OrgCore/Support/Utf.h"
#include "OrgDocument/FileStorage.h"
#include "OrgWeb/SandboxedPage.h"

namespace quivane {

std::optional<std::filesystem::path> DiagramBlocks::vizURL;
std::optional<std::filesystem::path> DiagramBlocks::mermaidURL;

namespace {

namespace fs = std::filesystem;

std::vector<std::u16string> words(std::u16string_view text) {
    std::vector<std::u16string> result;
    std::u16string word;
    for (char16_t c : text) {
        if (u_isUWhiteSpace(c)) {
            if (!word.empty()) result.push_back(std::exchange(word, {}));
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) result.push_back(word);
    return result;
}

std::u16string lowered(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return result;
}

// The page script: an async function of JSON-encoded arguments only, so that
// no source text ever becomes script text. Its outcome lands in window.__q.
QString pageScript(bool dot, const QJsonArray& arguments) {
    const QString drawing =
        dot ? QStringLiteral("const viz = await Viz.instance();"
                             "const result = viz.render(source, {format: 'svg', engine: engine});"
                             "if (result.status !== 'success') {"
                             "  const text = (result.errors || []).map(e => e.message).join('\\n');"
                             "  throw new Error(text || 'dot failed');"
                             "}"
                             "const svg = result.output;")
            : QStringLiteral("mermaid.initialize({startOnLoad: false, theme: theme, htmlLabels: false,"
                             "                    flowchart: {htmlLabels: false}});"
                             "await mermaid.parse(source);"
                             "const svg = (await mermaid.render('my-svg', source)).svg;");
    const QString common = QStringLiteral(
        "if (format === 'svg') return svg;"
        "const holder = document.createElement('div');"
        // A page without a view has no viewport: the drawing gets the width
        // the view would have had, which a width of 100% measures against.
        "holder.style.width = '800px';"
        "holder.innerHTML = svg;"
        "document.body.replaceChildren(holder);"
        "const element = holder.querySelector('svg');"
        "const box = element.getBoundingClientRect();"
        "const width = Math.max(1, Math.ceil(box.width)), height = Math.max(1, Math.ceil(box.height));"
        "element.setAttribute('width', String(width));"
        "element.setAttribute('height', String(height));"
        "element.removeAttribute('style');"
        "const image = new Image();"
        "image.src = 'data:image/svg+xml;charset=utf-8,' +"
        "            encodeURIComponent(new XMLSerializer().serializeToString(element));"
        "await image.decode();"
        "const canvas = document.createElement('canvas');"
        "canvas.width = width; canvas.height = height;"
        "const context = canvas.getContext('2d');"
        "if (background !== 'transparent') { context.fillStyle = background; context.fillRect(0, 0, width, "
        "height); }"
        "context.drawImage(image, 0, 0, width, height);"
        "return canvas.toDataURL('image/png').split(',')[1];");
    return QStringLiteral("window.__q = null;"
                          "(async function (source, format, engine, theme, background) {") +
           drawing + common + QStringLiteral("}).apply(null, ") +
           QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)) +
           QStringLiteral(").then(v => { window.__q = {ok: true, v: v}; },"
                          "       e => { window.__q = {ok: false, m: String(e && e.message !== undefined ? "
                          "e.message : e)}; });");
}

QString qt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace

std::optional<DiagramBlocks::Options>
DiagramBlocks::Options::make(std::u16string_view language, const std::optional<std::u16string>& cmdline) {
    const std::vector<std::u16string> list = words(cmdline.value_or(u""));
    Options options;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::u16string& word = list[i];
        if (language == u"dot") {
            if (word.starts_with(u"-K") && word.size() >= 3) {
                options.engine = word.substr(2);
                continue;
            }
            return std::nullopt;
        }
        if (language == u"mermaid") {
            const bool theme = word == u"-t" || word == u"--theme";
            const bool background = word == u"-b" || word == u"--backgroundColor";
            if ((theme || background) && i + 1 < list.size()) {
                (theme ? options.theme : options.background) = list[++i];
                continue;
            }
        }
        return std::nullopt;
    }
    return options;
}

std::vector<std::uint8_t> DiagramBlocks::draw(std::u16string_view language, const std::u16string& source,
                                              const std::optional<std::u16string>& cmdline,
                                              std::u16string_view format) {
    const std::u16string kind = format.empty() ? u"png" : lowered(format);
    if (kind != u"svg" && kind != u"png")
        throw Babel::Failure(std::u16string(language) +
                             u" blocks draw only SVG and PNG files in this version of quivane.");
    const std::optional<Options> options = Options::make(language, cmdline);
    if (!options)
        throw Babel::Failure(std::u16string(language) +
                             u" blocks with this :cmdline don't run in this version of quivane.");
    const bool dot = language == u"dot";
    const std::u16string missing = u"The " + std::u16string(language) + u" library is missing from the app.";
    const std::optional<fs::path>& library = dot ? vizURL : mermaidURL;
    if (!library) throw Babel::Failure(missing);
    QFile file(QString::fromStdString(library->string()));
    if (!file.open(QIODevice::ReadOnly)) throw Babel::Failure(missing);
    const QByteArray bytes = file.readAll();
    if (!isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        throw Babel::Failure(missing);

    PageJob job;
    job.html = QStringLiteral("<!DOCTYPE html><html><body style=\"margin:0\"></body></html>");
    job.libraries = {QString::fromUtf8(bytes)};
    job.start = pageScript(dot, QJsonArray{qt(source), qt(kind), qt(options->engine), qt(options->theme),
                                           qt(options->background)});
    job.result = QStringLiteral("window.__q");
    job.timeoutMessage = qt(timeoutMessage);
    const PageOutcome outcome = SandboxedPage::runAndWait(std::move(job));
    if (outcome.failure) throw Babel::Failure(outcome.failure->toStdU16String());
    const QVariantMap answer = outcome.value.toMap();
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw Babel::Failure(answer.value(QStringLiteral("m")).toString().toStdU16String());
    const QVariant value = answer.value(QStringLiteral("v"));
    const std::u16string nothing = u"The " + std::u16string(language) + u" block drew nothing.";
    if (value.typeId() != QMetaType::QString) throw Babel::Failure(nothing);
    QByteArray drawn;
    if (kind == u"svg") {
        drawn = value.toString().toUtf8();
    } else {
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) throw Babel::Failure(nothing);
        drawn = std::move(decoded.decoded);
    }
    return std::vector<std::uint8_t>(drawn.begin(), drawn.end());
}

fs::path DiagramBlocks::outputFile(const BabelJob& job, const std::string& directory) {
    fs::path folder(directory);
    if (job.directory) {
        const fs::path dir(utf16ToUtf8(*job.directory));
        folder = (dir.is_absolute() ? dir : fs::path(directory) / dir).lexically_normal();
    }
    const std::u16string& file = job.diagram ? job.diagram->file : std::u16string();
    if (file.starts_with(u"/")) return fs::path(utf16ToUtf8(file));
    return folder / utf16ToUtf8(file);
}

std::optional<BabelOutput> DiagramBlocks::run(const BabelJob& job, const std::string& directory) {
    if (!job.diagram) return std::nullopt;
    const fs::path target = outputFile(job, directory);
    std::u16string extension = utf8ToUtf16(target.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    const std::vector<std::uint8_t> bytes =
        draw(job.language, job.diagram->source, job.diagram->cmdline, extension);
    try {
        CoordinatedFileSystem(false).replace(target, bytes);
    } catch (const FileError& error) {
        throw Babel::Failure(utf8ToUtf16(error.code() ? error.code().message() : std::string(error.what())));
    } catch (const std::exception& error) {
        throw Babel::Failure(utf8ToUtf16(error.what()));
    }
    return BabelOutput{};
}

} // namespace quivane
