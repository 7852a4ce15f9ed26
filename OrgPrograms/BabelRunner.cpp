/*
 * Runs one code block as a child process and turns the files it leaves behind into text. The run
 * first refuses a job whose programs are missing, then makes a private folder and writes the data
 * values there. From that point the job either goes to the shared interpreter sessions or is
 * spawned as a shell command line or batch Emacs, with its three standard streams bound to files
 * in the folder. The folder belongs to an object on the stack of the run, so all results must be
 * read before the call returns.
 */
#include "OrgPrograms/BabelRunner.h"

#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelSessions.h"
#include "OrgPrograms/ChildProcess.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace quivane {

namespace fs = std::filesystem;

namespace {

// Removes the run folder, whatever way the run ends.
class RunFolder {
public:
    RunFolder() : path_(makeWorkFolder("quivane-babel-")) {}
    ~RunFolder() {
        // An exception leaving a destructor would end the application, so the error_code overload
        // is used and a folder that can't be removed stays behind.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string workingDirectory(const BabelJob& job, const std::string& fileDirectory) {
    if (!job.directory) return fileDirectory;
    fs::path dir = fs::path(utf16ToUtf8(*job.directory));
    fs::path joined = dir.is_absolute() ? dir : fs::path(fileDirectory) / dir;
    // This works on the text alone, without looking at the disk: "../data" beside "/home/u/notes"
    // gives "/home/u/data". A trailing slash survives it, so the loop strips one, because session
    // keys contain this string and "/x/" would otherwise name another session than "/x". A bare
    // "/" is kept.
    std::string normal = joined.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace

std::string BabelRunner::timeoutSentence(Seconds timeout) {
    char buffer[64];
    // to_chars ignores the locale and gives the shortest form: 300 comes out as "300" and gets
    // ".0" below, 2.5 stays as it is, and 100000 becomes "1e+05", which the "e" test leaves alone.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, timeout.count());
    std::string number = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    return "The block took longer than " + number + " seconds and was stopped.";
}

std::optional<std::string> BabelRunner::missingProgram(const std::vector<std::vector<std::u16string>>& programs,
                                                       const std::u16string& language,
                                                       const ProgramEnvironment& env) {
    // One installed name satisfies its group, but every group must be satisfied. With python3 and
    // python in one group and neither installed, the sentence starts "Neither python3 nor python
    // is installed".
    for (const auto& group : programs) {
        bool satisfied = false;
        for (const auto& name : group)
            if (installed(utf16ToUtf8(name), env)) {
                satisfied = true;
                break;
            }
        if (satisfied) continue;
        std::string subject;
        if (group.size() == 1) {
            subject = utf16ToUtf8(group.front()) + " isn't";
        } else {
            subject = "Neither ";
            for (std::size_t i = 0; i < group.size(); ++i) {
                if (i > 0) subject += " nor ";
                subject += utf16ToUtf8(group[i]);
            }
            subject += " is";
        }
        return subject + " installed, so " + utf16ToUtf8(language) + " blocks can't run.";
    }
    return std::nullopt;
}

std::u16string BabelRunner::replacing(std::u16string text, std::u16string_view token, std::u16string_view by) {
    // An empty token is found at every position, so the loop below would never end.
    if (token.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(token, at)) != std::u16string::npos) {
        text.replace(at, token.size(), by);
        // Moving past the inserted text keeps a replacement that contains the token from being
        // replaced again.
        at += by.size();
    }
    return text;
}

std::u16string BabelRunner::decodeNoting(const std::string& bytes, std::u16string_view stream,
                                         std::vector<std::u16string>& invalid) {
    if (!isValidUtf8(bytes)) invalid.emplace_back(stream);
    return utf8ToUtf16(bytes);
}

BabelOutput BabelRunner::run(const BabelJob& job, const std::string& fileDirectory, Seconds timeout,
                             std::stop_token stop, const ProgramEnvironment& env) {
    if (auto missing = missingProgram(job.programs, job.language, env)) throw Failure(*missing);

    RunFolder folder;
    const std::string resultPath = folder.file("result");
    std::u16string prepared = replacing(job.input, Babel::resultFileToken, utf8ToUtf16(resultPath));
    for (const auto& [key, value] : job.dataFiles) {
        // Just the digits of the key go into the name, so no slash or other character from it can
        // reach the path.
        std::string name = "sql-data-";
        for (char16_t c : key)
            if (c >= u'0' && c <= u'9') name += static_cast<char>(c);
        const std::string path = folder.file(name);
        writeFileAtomically(path, utf16ToUtf8(value));
        prepared = replacing(std::move(prepared), key, utf8ToUtf16(path));
    }
    const std::string directory = workingDirectory(job, fileDirectory);

    // The session keeps its program file beside the result file, so the folder has to stay until
    // this call is done.
    if (auto session = job.runnerAs<BabelJob::Session>())
        return BabelSessions::shared().run(job, session->name, session->executable, session->kind, directory,
                                           resultPath, timeout, stop, env);

    SpawnOptions options;
    options.environment = environment(env);
    // ChildProcess takes a path and doesn't search for programs, so env comes first and does the
    // lookup.
    options.argv = {"/usr/bin/env"};
    const auto process = job.runnerAs<BabelJob::Process>();
    std::string inputBytes;
    if (process) {
        std::vector<std::u16string> arguments = process->arguments;
        if (job.script) {
            const std::string scriptPath = folder.file("script");
            writeFileAtomically(scriptPath, utf16ToUtf8(*job.script), 0755);
            for (auto& argument : arguments)
                argument = replacing(std::move(argument), Babel::scriptFileToken, utf8ToUtf16(scriptPath));
        }
        // The executable is the command line the plan holds; the job's
        // arguments reach it as positional parameters, never pasted into it.
        options.argv.insert(options.argv.end(),
                            {"/bin/sh", "-c", utf16ToUtf8(process->executable) + " \"$@\"", "sh"});
        // The last "sh" above is $0, so these start at $1 and "$@" passes on each of them, blanks
        // included.
        for (const auto& argument : arguments) options.argv.push_back(utf16ToUtf8(argument));
        inputBytes = utf16ToUtf8(prepared);
    } else {
        const std::string script = folder.file("babel.el");
        writeFileAtomically(script, utf16ToUtf8(prepared));
        const auto emacs = EmacsRunner::executable(env.base, env.emacsCandidates);
        options.argv.insert(options.argv.end(), {emacs.value_or("emacs"), "-Q", "--batch", "-l", script});
    }

    std::error_code missingDir;
    // Checked here so that the message can name :dir; a failed folder change in the child would
    // surface as a mere spawn error.
    if (!fs::exists(directory, missingDir)) throw Failure("No folder " + directory + " for :dir.");
    options.directory = directory;
    options.environment["PWD"] = directory;

    const std::string stdoutPath = folder.file("stdout");
    const std::string stderrPath = folder.file("stderr");
    const std::string stdinPath = folder.file("stdin");
    writeFileAtomically(stdinPath, inputBytes);
    // With files instead of pipes, nobody has to read while the block runs, and a large output
    // can't stall the child on a full pipe.
    options.input = Stream::file(stdinPath);
    options.output = Stream::file(stdoutPath);
    options.error = Stream::file(stderrPath);

    std::optional<ChildProcess> child;
    try {
        child.emplace(options);
    } catch (const SpawnError& error) {
        const std::string first = options.argv.size() > 1 ? options.argv[1] : "the interpreter";
        throw Failure("Can't start " + first + ": " + error.description());
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    std::optional<int> status;
    try {
        status = child->waitUntil(deadline, stop);
    } catch (const Cancelled&) {
        // The group is ended before unwinding removes the folder its processes may still be
        // writing to.
        child->stopGroup();
        throw;
    }
    if (!status) {
        child->stopGroup();
        throw Failure(timeoutSentence(timeout));
    }

    BabelOutput output;
    output.status = *status;
    output.stdoutText = decodeNoting(readFileBytes(stdoutPath).value_or(""), u"output", output.invalidUtf8);
    output.stderrText = decodeNoting(readFileBytes(stderrPath).value_or(""), u"error output", output.invalidUtf8);
    if (auto result = readFileBytes(resultPath))
        output.resultFile = decodeNoting(*result, u"result file", output.invalidUtf8);
    // 127 is the shell's status for a command it can't find. A block can also exit with it, so it
    // is read that way just when the job listed no programs and nothing was printed.
    if (process && job.programs.empty() && output.status == 127 && output.stdoutText.empty())
        throw Failure(utf16ToUtf8(process->executable) + " isn't installed.");
    return output;
}

} // namespace quivane
