/*
 * Turns a TeX formula into an SVG picture with its measures, and later that picture into pixels. A
 * formula is converted to UTF-8, run through MathJax as a job on the machine's worker thread while
 * the caller waits, then coloured and measured on the caller's own thread. Painting needs no
 * JavaScript: it reads the SVG text kept in the typeset result. The machine starts on the first
 * formula, not on construction, so a folder that can't be used shows up as formulas that give no
 * result.
 */
#include "OrgEditorQt/MathJaxTypesetter.h"

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <jsc/jsc.h>

#include "OrgCore/Support/Utf.h"

#ifndef QUIVANE_MATHJAX_DIR
#define QUIVANE_MATHJAX_DIR ""
#endif

namespace quivane {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A number in ex from an attribute value such as "2.345ex" or "-0.566ex".
std::optional<double> exValue(const std::string& svg, const std::string& name) {
    // Only the first tag counts: a name first found past the first '>' belongs to an inner element
    // and gives nothing. The unit must follow the number at once, so width="2.345ex" gives 2.345
    // while a value in another unit, or without digits, gives nothing.
    auto at = svg.find(name);
    if (at == std::string::npos || at > svg.find('>')) return std::nullopt;
    at += name.size();
    char* end = nullptr;
    double value = std::strtod(svg.c_str() + at, &end);
    if (end == svg.c_str() + at || std::string_view(end).substr(0, 2) != "ex") return std::nullopt;
    return value;
}

std::string hexOf(const RGBA& c) {
    // Each channel is clamped to 0..1 before scaling, so it takes exactly two hex digits: 0.5
    // becomes 127.5, rounds to 128 and prints as 80. The buffer's 8 bytes are the '#', six digits
    // and the closing zero. Alpha isn't part of the result; typeset() adds it separately.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
    return buffer;
}

} // namespace

// The JavaScript machine and the one thread that touches it.
struct MathJaxTypesetter::Machine {
    std::string folder;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    // Shared with the job queue under `lock`; the worker ends once this is set and the queue is
    // empty.
    bool stopping = false;
    // Created and used on the worker thread alone, as is `render`, so neither needs the lock.
    JSCContext* context = nullptr;
    JSCValue* render = nullptr;
    bool ready = false;

    explicit Machine(std::string dir) : folder(std::move(dir)) {
        // Started in the body rather than the initializer list, because run() uses the lock, the
        // queue and the flag, which must be constructed first.
        thread = std::thread([this] { run(); });
    }
    // Jobs already queued still run before the join returns, so a waiting future gets its answer.
    ~Machine() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Runs `body` on the worker and blocks until it has finished; an exception it throws is stored
    // in the future and rethrown here. Calling this from within a job would wait forever, since
    // the one thread that could run the new job is the one waiting.
    template <typename Result> Result call(std::function<Result()> body) {
        // Shared because std::function needs a copyable callable and a packaged_task can only be
        // moved.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(body));
        auto result = task->get_future();
        {
            std::lock_guard guard(lock);
            jobs.emplace_back([task] { (*task)(); });
        }
        wake.notify_one();
        return result.get();
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return stopping || !jobs.empty(); });
                // Woken with nothing queued means stopping is set; testing the queue and not the
                // flag is what lets remaining jobs finish.
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Run with the lock released, so that other threads can queue work during a long
            // formula.
            job();
        }
        // The machine is kept, reachable, for the life of the process: a
        // JavaScriptCore VM torn down while the process runs on releases
        // memory through the program's own C++ runtime, which checked builds
        // refuse. One machine per typesetter, and the program makes one.
        static std::mutex keptLock;
        static std::vector<std::pair<JSCContext*, JSCValue*>> kept;
        std::lock_guard guard(keptLock);
        kept.emplace_back(context, render);
    }

    // Evaluates a component file of the folder, and nothing outside it.
    static void load(const char* path, gpointer data) {
        auto* self = static_cast<Machine*>(data);
        std::error_code error;
        auto real = std::filesystem::weakly_canonical(path ? path : "", error);
        auto root = std::filesystem::weakly_canonical(self->folder, error);
        // The slash closes the prefix: with the folder /a/mathjax, a file in /a/mathjax-old would
        // otherwise match. Both paths are resolved first, so ".." and symbolic links can't lead
        // out of it.
        std::string r = real.string(), base = root.string() + "/";
        if (error || r.compare(0, base.size(), base) != 0 || real.extension() != ".js") {
            jsc_context_throw(self->context, "MathJax component outside its folder");
            return;
        }
        auto code = readFile(real);
        if (!code) {
            jsc_context_throw(self->context, "MathJax component missing");
            return;
        }
        JSCValue* v = jsc_context_evaluate_with_source_uri(self->context, code->data(),
                                                           static_cast<gssize>(code->size()), r.c_str(), 1);
        if (v) g_object_unref(v);
    }

    bool start() {
        // A context that exists marks the attempt as made. After a failed start each later call
        // returns false at once, without reading the files again.
        if (context) return ready;
        context = jsc_context_new();
        JSCValue* loader = jsc_value_new_function(context, "quivaneLoad", G_CALLBACK(load), this, nullptr,
                                                  G_TYPE_NONE, 1, G_TYPE_STRING);
        jsc_context_set_value(context, "quivaneLoad", loader);
        g_object_unref(loader);
        // The configuration must run ahead of startup.js, which reads the global MathJax object as
        // it loads; both are therefore evaluated as one script. The console is a stub because a
        // bare JavaScriptCore context has none. Errors in components and in TeX are thrown, so
        // that they reach svg() as exceptions rather than as a picture of an error message.
        std::string config = "var console = {log: function(){}, warn: function(){}, error: function(){}};\n"
                             "var MathJax = {loader: {paths: {mathjax: '" +
                             folder +
                             "'},"
                             " load: ['input/tex-base', '[tex]/ams', '[tex]/newcommand',"
                             " 'output/svg', 'adaptors/liteDOM'],"
                             " require: function (file) { quivaneLoad(file); return {}; },"
                             " failed: function (error) { throw error; }},"
                             " startup: {typeset: false},"
                             " tex: {packages: ['base', 'ams', 'newcommand'],"
                             "  formatError: function (jax, error) { throw error; }},"
                             " svg: {fontCache: 'none'}};\n";
        auto startup = readFile(std::filesystem::path(folder) / "startup.js");
        if (!startup) return false;
        config += *startup;
        JSCValue* v = jsc_context_evaluate(context, config.data(), static_cast<gssize>(config.size()));
        if (v) g_object_unref(v);
        // A failure while loading isn't reported here: without tex2svg the function below returns
        // an empty string, which svg() turns into no result.
        jsc_context_clear_exception(context);
        static constexpr char function[] = "(function (latex, display, em) {"
                                           " if (typeof MathJax.tex2svg !== 'function') return '';"
                                           " var node = MathJax.tex2svg(latex, {display: display, em: em, "
                                           "ex: em / 2, containerWidth: 80 * em});"
                                           " var adaptor = MathJax.startup.adaptor;"
                                           " return adaptor.outerHTML(adaptor.firstChild(node)); })";
        render = jsc_context_evaluate(context, function, -1);
        ready = render && jsc_value_is_function(render);
        return ready;
    }

    std::optional<std::string> svg(const std::string& latex, bool display, double em) {
        if (!start()) return std::nullopt;
        // An exception left from earlier would make the test after the call reject a good formula.
        jsc_context_clear_exception(context);
        // Arguments go as pairs of type and value, and G_TYPE_NONE ends the list.
        JSCValue* result = jsc_value_function_call(render, G_TYPE_STRING, latex.c_str(), G_TYPE_BOOLEAN,
                                                   display ? TRUE : FALSE, G_TYPE_DOUBLE, em, G_TYPE_NONE);
        std::optional<std::string> out;
        if (!jsc_context_get_exception(context) && result && jsc_value_is_string(result)) {
            char* text = jsc_value_to_string(result);
            if (text && *text) out = text;
            g_free(text);
        }
        jsc_context_clear_exception(context);
        if (result) g_object_unref(result);
        return out;
    }
};

MathJaxTypesetter::MathJaxTypesetter(std::string folder)
    : machine_(std::make_unique<Machine>(std::move(folder))) {}

// Defined here, where Machine is complete, as the unique_ptr needs to delete it.
MathJaxTypesetter::~MathJaxTypesetter() = default;

// An ex is taken as half the font size, the same ratio the render function gives MathJax; the two
// must change together. At size 16 an ex is 8, so a height of 2.5ex is 20, and a vertical-align of
// -0.5ex gives a descent of 4 and an ascent of 16. A missing or positive vertical-align gives a
// descent of 0.
std::optional<LatexPreview::MathTypesetter::Typeset> MathJaxTypesetter::measure(std::string svg,
                                                                                double fontSize) {
    auto width = exValue(svg, "width=\""), height = exValue(svg, "height=\"");
    if (!width || !height || svg.rfind("<svg", 0) != 0) return std::nullopt;
    double align = exValue(svg, "vertical-align: ").value_or(0);
    double ex = fontSize / 2;
    Typeset t;
    t.width = *width * ex;
    t.height = *height * ex;
    t.descent = std::max(0.0, -align * ex);
    t.ascent = t.height - t.descent;
    t.picture = std::move(svg);
    return t;
}

std::optional<LatexPreview::MathTypesetter::Typeset>
MathJaxTypesetter::typeset(std::u16string_view latex, bool display, double fontSize, const RGBA& color) {
    std::string source = utf16ToUtf8(latex);
    auto svg = machine_->call<std::optional<std::string>>(
        [this, source, display, fontSize] { return machine_->svg(source, display, fontSize); });
    if (!svg) return std::nullopt;
    // Qt's SVG renderer takes colours, not the current colour.
    std::string painted;
    // The colour is written into the picture itself, so the same formula in another colour is
    // another typeset result.
    std::string hex = hexOf(color);
    for (std::size_t at = 0;;) {
        auto next = svg->find("currentColor", at);
        painted.append(*svg, at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        painted += hex;
        // Skips the 12 characters of "currentColor"; the last pass, finding no more, appends the
        // tail.
        at = next + 12;
    }
    if (color.alpha < 1) {
        // The first '>' ends the opening svg tag, so the opacity applies to the formula as a whole
        // and overlapping strokes don't darken each other.
        auto close = painted.find('>');
        if (close != std::string::npos)
            painted.insert(close, " opacity=\"" + std::to_string(std::clamp(color.alpha, 0.0, 1.0)) + "\"");
    }
    return measure(std::move(painted), fontSize);
}

std::optional<LatexPreview::Bitmap> MathJaxTypesetter::paint(const Typeset& typeset, int pixelWidth,
                                                             int pixelHeight) {
    QSvgRenderer renderer(QByteArray::fromStdString(typeset.picture));
    if (!renderer.isValid()) return std::nullopt;
    QImage image(pixelWidth, pixelHeight, QImage::Format_RGBA8888_Premultiplied);
    // Also catches a width or height of zero or less, before the sizes are cast to unsigned below.
    if (image.isNull()) return std::nullopt;
    // A new QImage holds undefined pixels, and the formula doesn't cover them all.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixels are read. The picture is stretched to the
        // whole rectangle, so keeping its proportions is up to the caller.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixelWidth, pixelHeight));
    }
    LatexPreview::Bitmap bitmap{pixelWidth, pixelHeight, {}};
    bitmap.pixels.resize(static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4);
    // Copied row by row, since the bitmap's rows are packed at width * 4 bytes while the image
    // sets its own row length.
    for (int y = 0; y < pixelHeight; ++y)
        std::memcpy(bitmap.pixels.data() +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelWidth) * 4,
                    image.constScanLine(y), static_cast<std::size_t>(pixelWidth) * 4);
    return bitmap;
}

std::string MathJaxTypesetter::bundledFolder() {
    // The environment variable wins over the built-in folder and is returned unchecked; if
    // startup.js isn't there, start() fails at the first formula.
    if (const char* env = std::getenv("QUIVANE_MATHJAX"); env && *env) return env;
    std::string dir = QUIVANE_MATHJAX_DIR;
    std::error_code error;
    if (!dir.empty() && std::filesystem::is_regular_file(std::filesystem::path(dir) / "startup.js", error))
        return dir;
    return {};
}

void MathJaxTypesetter::installBundled() {
    // A typesetter already installed is kept, so calling this again changes nothing and starts no
    // second machine.
    if (LatexPreview::hasTypesetter()) return;
    std::string folder = bundledFolder();
    if (folder.empty()) return;
    LatexPreview::installTypesetter(std::make_shared<MathJaxTypesetter>(folder));
}

} // namespace quivane
