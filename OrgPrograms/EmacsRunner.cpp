#include "OrgPrograms/EmacsRunner.h"

#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/ChildProcess.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace quivane {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::u16string number(std::int64_t value) { return u16(std::to_string(value)); }

struct Operation {
    const char* missing;
    const char* prefix;
    const char* textFile;
    const char* scriptFile;
    const char* resultFile;
    const char* timedOut;
    const char* fallback;
};

const Operation recalculation{"Emacs isn't installed, so this table can't be recalculated.",
                              "quivane-emacs-",
                              "input.org",
                              "recalc.el",
                              "output.org",
                              "Emacs took too long to recalculate the table.",
                              "Emacs failed"};
const Operation evaluation{"Emacs isn't installed.",
                           "quivane-emacs-",
                           "input.org",
                           "eval.el",
                           "output",
                           "Emacs took too long to evaluate the link.",
                           "Emacs failed"};
const Operation exporting{"Emacs isn't installed, so this format can't be exported.",
                          "quivane-export-",
                          "snapshot.org",
                          "export.el",
                          "output",
                          "Emacs took too long to export.",
                          "Emacs couldn't export the file."};

// The last non-empty line of Emacs's error output, or the fallback.
EmacsRunner::Failure report(const std::string& errors, const Operation& operation) {
    const std::u16string text = utf8ToUtf16(errors);
    std::u16string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        if (end > start) last = text.substr(start, end - start);
        start = end + 1;
    }
    return EmacsRunner::Failure(last.empty() ? std::string(operation.fallback) : utf16ToUtf8(last));
}

struct Ended {
    int status = 0;
    std::string errors;
    std::string resultPath;
};

// The shared run sequence; `read` turns what Emacs left behind into the answer.
std::u16string runEmacs(const Operation& operation, const std::u16string& text, const std::string& directory,
                        const std::function<std::u16string(const std::string& textPath, const std::string& resultPath)>& program,
                        const std::function<std::u16string(const Ended&)>& read, EmacsRunner::Seconds timeout,
                        std::stop_token stop, const ProgramEnvironment& env) {
    const auto emacs = EmacsRunner::executable(env.base, env.emacsCandidates);
    if (!emacs) throw EmacsRunner::Failure(operation.missing);
    const std::string folder = makeWorkFolder(operation.prefix);
    struct Remove {
        std::string path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{folder};

    const std::string textPath = folder + "/" + operation.textFile;
    const std::string scriptPath = folder + "/" + operation.scriptFile;
    const std::string resultPath = folder + "/" + operation.resultFile;
    writeFileAtomically(textPath, utf16ToUtf8(text));
    writeFileAtomically(scriptPath, utf16ToUtf8(program(textPath, resultPath)));

    SpawnOptions options;
    options.argv = {*emacs, "-Q", "--batch", "-l", scriptPath};
    options.directory = directory;
    options.environment = BabelRunner::environment(env);
    options.environment["PWD"] = directory;
    // Standard input is the null device: a question Emacs asks in batch mode
    // must not wait on the application's terminal.
    options.input = Stream::null();
    options.output = Stream::null();
    options.error = Stream::pipe();
    std::optional<ChildProcess> launched;
    try {
        launched.emplace(options);
    } catch (const SpawnError& error) {
        throw EmacsRunner::Failure(error.what());
    }
    ChildProcess& child = *launched;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    Drained drained;
    std::optional<int> status;
    try {
        // Standard error is read while Emacs runs, so a long backtrace can't fill the pipe and stall it.
        status = drainUntilExit(child, drained, deadline, stop);
    } catch (const Cancelled&) {
        child.release(true);
        throw;
    }
    if (!status) {
        child.release(true);
        throw EmacsRunner::Failure(operation.timedOut);
    }
    child.killLeftovers();
    return read(Ended{*status, drained.error, resultPath});
}

std::u16string directoryText(const std::string& directory) {
    std::string text = directory;
    if (text.empty() || text.back() != '/') text += '/';
    return utf8ToUtf16(text);
}

} // namespace

std::u16string EmacsRunner::lispString(std::u16string_view text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

std::int64_t EmacsRunner::emacsPosition(std::u16string_view text, std::int64_t offset) {
    const std::size_t end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(text.size())));
    std::int64_t scalars = 0;
    std::size_t i = 0;
    while (i < end) {
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        if (pair && i + 1 == end) break; // the offset splits this character
        ++scalars;
        i += pair ? 2 : 1;
    }
    return scalars + 1;
}

std::u16string EmacsRunner::recalculationProgram(std::u16string_view text, std::u16string_view inputFile,
                                                 std::u16string_view directory, std::int64_t point,
                                                 std::u16string_view form, std::int64_t tableStart,
                                                 std::u16string_view outputFile) {
    std::u16string p = u";;; -*- lexical-binding: t -*-\n(require 'org)\n(require 'org-table)\n"
                       u"(setq enable-local-variables :safe)\n";
    if (text.find(u"org-sbe") != std::u16string_view::npos)
        p += u"(setq org-confirm-babel-evaluate nil)\n(dolist (language '(C awk clojure fortran java js python R "
             u"ruby shell))\n  (require (intern (format \"ob-%s\" language)) nil t))";
    p += u"\n(with-temp-buffer\n  (let ((coding-system-for-read 'utf-8-unix))\n    (insert-file-contents ";
    p += lispString(inputFile);
    p += u"))\n  (setq default-directory ";
    p += lispString(directory);
    p += u")\n  (org-mode)\n  (goto-char ";
    p += number(emacsPosition(text, point));
    p += u")\n  ";
    p += form;
    p += u"\n  (goto-char ";
    p += number(emacsPosition(text, tableStart));
    p += u")\n  (let ((coding-system-for-write 'utf-8-unix))\n    (write-region (org-table-begin) (org-table-end) ";
    p += lispString(outputFile);
    p += u")))";
    return p;
}

std::u16string EmacsRunner::evaluationProgram(std::u16string_view text, std::u16string_view form,
                                              std::u16string_view inputFile, std::u16string_view directory,
                                              std::int64_t point, std::u16string_view outputFile) {
    std::u16string p = u";;; -*- lexical-binding: t -*-\n(require 'org)\n(setq enable-local-variables :safe)\n"
                       u"(with-temp-buffer\n  (let ((coding-system-for-read 'utf-8-unix))\n    (insert-file-contents ";
    p += lispString(inputFile);
    p += u"))\n  (setq default-directory ";
    p += lispString(directory);
    p += u")\n  (org-mode)\n  (goto-char ";
    p += number(emacsPosition(text, std::min<std::int64_t>(point, static_cast<std::int64_t>(text.size()))));
    p += u")\n  (let ((result (condition-case e\n                    (concat \"=\" (format \"%s\" (eval (read ";
    p += lispString(form);
    p += u"))))\n                  (error (concat \"!\" (error-message-string e)))))\n"
         u"        (coding-system-for-write 'utf-8-unix))\n    (with-temp-file ";
    p += lispString(outputFile);
    p += u" (insert result))))";
    return p;
}

std::u16string EmacsRunner::exportProgram(std::u16string_view path, std::u16string_view snapshotFile,
                                          std::optional<std::int64_t> subtree, std::u16string_view function,
                                          bool bodyOnly, std::u16string_view outputFile) {
    std::u16string p = u";;; -*- lexical-binding: t -*-\n(require 'org)\n(require 'ox)\n"
                       u"(setq enable-local-variables :safe\n      org-export-use-babel nil)\n"
                       u"(with-current-buffer (find-file-noselect ";
    p += lispString(path);
    p += u")\n  (let ((inhibit-read-only t)\n        (coding-system-for-read 'utf-8-unix))\n    (erase-buffer)\n"
         u"    (insert-file-contents ";
    p += lispString(snapshotFile);
    p += u")\n    (set-buffer-modified-p nil))\n  ";
    if (subtree) p += u"(goto-char " + number(*subtree) + u")";
    p += u"\n  (let ((file (";
    p += function;
    if (subtree || bodyOnly) {
        p += u" nil ";
        p += subtree ? u"t" : u"nil";
        p += u" nil ";
        p += bodyOnly ? u"t" : u"nil";
    }
    p += u")))\n    (with-temp-file ";
    p += lispString(outputFile);
    p += u" (insert (expand-file-name file)))))";
    return p;
}

std::u16string EmacsRunner::recalculateTable(const std::u16string& text, const std::string& directory,
                                             TextRange table, std::int64_t point, const std::u16string& form,
                                             Seconds timeout, std::stop_token stop, const ProgramEnvironment& env) {
    auto program = [&](const std::string& textPath, const std::string& resultPath) {
        return recalculationProgram(text, utf8ToUtf16(textPath), directoryText(directory), point, form, table.start,
                                    utf8ToUtf16(resultPath));
    };
    auto read = [&](const Ended& ended) {
        auto bytes = ended.status == 0 ? readFileBytes(ended.resultPath) : std::nullopt;
        if (!bytes) throw report(ended.errors, recalculation);
        return utf8ToUtf16(*bytes);
    };
    return runEmacs(recalculation, text, directory, program, read, timeout, stop, env);
}

std::u16string EmacsRunner::evaluate(const std::u16string& form, const std::u16string& text, std::int64_t point,
                                     const std::string& directory, Seconds timeout, std::stop_token stop,
                                     const ProgramEnvironment& env) {
    auto program = [&](const std::string& textPath, const std::string& resultPath) {
        return evaluationProgram(text, form, utf8ToUtf16(textPath), directoryText(directory), point,
                                 utf8ToUtf16(resultPath));
    };
    auto read = [&](const Ended& ended) -> std::u16string {
        auto bytes = readFileBytes(ended.resultPath);
        if (!bytes || bytes->empty() || !isValidUtf8(*bytes)) throw report(ended.errors, evaluation);
        // The marker is the ASCII "=" or "!" our own program writes.
        const std::u16string answer = utf8ToUtf16(*bytes);
        if (answer.front() == u'=') return answer.substr(1);
        throw Failure(utf16ToUtf8(answer.substr(1)));
    };
    return runEmacs(evaluation, text, directory, program, read, timeout, stop, env);
}

std::u16string EmacsRunner::exportFile(const std::u16string& text, const std::string& path,
                                       const std::u16string& function, std::optional<std::int64_t> subtree,
                                       bool bodyOnly, Seconds timeout, std::stop_token stop,
                                       const ProgramEnvironment& env) {
    auto program = [&](const std::string& textPath, const std::string& resultPath) {
        return exportProgram(utf8ToUtf16(path), utf8ToUtf16(textPath), subtree, function, bodyOnly,
                             utf8ToUtf16(resultPath));
    };
    auto read = [&](const Ended& ended) {
        auto bytes = readFileBytes(ended.resultPath);
        if (!bytes || !isValidUtf8(*bytes)) throw report(ended.errors, exporting);
        return utf8ToUtf16(*bytes);
    };
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    return runEmacs(exporting, text, folder, program, read, timeout, stop, env);
}

} // namespace quivane
