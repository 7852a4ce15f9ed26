/*
 * Keeps interpreters alive between blocks and makes each block one exchange over their pipes. The
 * manager finds or starts a session, builds a text that ends by printing a fresh marker, and the
 * session writes it and sleeps until its reader thread has seen that marker. Caller and reader
 * meet in the waiting record, which the session's lock guards together with the output buffers and
 * the end flag. The map of sessions has a lock of its own, released before a block runs, so a long
 * block doesn't hold up other sessions. A block that times out or is cancelled costs its session.
 */
#include "OrgPrograms/BabelSessions.h"

#include "OrgCore/Support/Utf.h"
#include "OrgPrograms/BabelRunner.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quivane {

namespace {

using Clock = std::chrono::steady_clock;

// One binding serves every eval, which is how local variables last from block to block. Rescuing
// Exception instead of StandardError also catches syntax errors and exit calls, which would
// otherwise end the interpreter. The marker is printed after the rescue, so a failing block
// finishes too, with status 0. An empty third field means that no result file is written.
const char* const rubyDriver = R"RUBY($stdout.sync = true
$stderr.sync = true
__quivane_binding = binding
while (__quivane_line = $stdin.gets)
  __quivane_file, __quivane_marker, __quivane_result = __quivane_line.chomp.split("\t", 3)
  begin
    __quivane_value = eval(File.read(__quivane_file, encoding: "UTF-8"), __quivane_binding, "org-babel")
    if __quivane_result && !__quivane_result.empty?
      File.write(__quivane_result, __quivane_value.is_a?(String) ? __quivane_value : __quivane_value.inspect)
    end
  rescue Exception => __quivane_error
    $stderr.puts(__quivane_error.full_message(highlight: false))
  end
  $stdout.print("\n" + __quivane_marker.to_s + " 0\n")
end
)RUBY";

// Blocks run in the global context, so their top-level declarations outlive them; that context
// sees globals alone, which is why require is put on globalThis. The marker follows the
// synchronous part of a block, so what its callbacks print later comes after it.
const char* const nodeDriver = R"JS(const vm = require('vm'), fs = require('fs'), util = require('util');
globalThis.require = require;
require('readline').createInterface({input: process.stdin}).on('line', (line) => {
  const [file, marker, result] = line.split('\t');
  try {
    const value = vm.runInThisContext(fs.readFileSync(file, 'utf8'), {filename: 'org-babel'});
    if (result) fs.writeFileSync(result, util.inspect(value));
  } catch (e) {
    process.stderr.write((e && e.stack ? e.stack : String(e)) + '\n');
  }
  process.stdout.write('\n' + marker + ' 0\n');
});
)JS";

// Puts a backslash before each listed character: with a quote in the list, it's becomes it\'s.
std::string escapeChars(const std::string& text, const std::string& chars) {
    std::string out;
    for (char c : text) {
        if (chars.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// A new marker for every block keeps leftover output of an earlier one from ending this one.
// Without hyphens it is a single word of letters, digits and underscores, so it can be pasted
// unquoted into shell text and into string literals.
std::string newMarker() {
    std::string uuid = randomUUID();
    std::string hex;
    for (char c : uuid)
        if (c != '-') hex += c;
    return "__quivane_done_" + hex + "__";
}

std::int32_t readStatus(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign. After it, the whole rest must be a number
    // that fits: "127" gives 127, while "12x", an empty text or an overflow gives 0.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

// Interactive Python writes its prompts without a line break, so several can pile up on one line.
// ">>> ... " consists of prompts alone and is dropped, but ">>> x" still has text after the first
// one and is kept.
bool isPromptLine(std::u16string_view line) {
    while (!line.empty()) {
        if (line.substr(0, 4) == u">>> " || line.substr(0, 4) == u"... ")
            line.remove_prefix(4);
        else
            return false;
    }
    return true;
}

// Writes all of `bytes`, without blocking past the deadline or a stop request.
void writeAll(int fd, const std::string& bytes, Clock::time_point deadline, std::stop_token stop) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop.stop_requested()) throw Cancelled();
        if (Clock::now() >= deadline) throw BabelRunner::Failure("The session didn't take the block in time.");
        pollfd entry{fd, POLLOUT, 0};
        // The descriptor doesn't block and this wait is short, so an interpreter that has stopped
        // reading can't keep the loop from its stop and deadline checks. A timeout and an
        // interrupted poll both go back to them.
        if (::poll(&entry, 1, 30) <= 0) continue;
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // A closed pipe arrives here as an ordinary error, because ChildProcess has the
            // default SIGPIPE action replaced before the first spawn.
            throw BabelRunner::Failure("The session ended.");
        }
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

BabelSessions& BabelSessions::shared() {
    static BabelSessions sessions;
    return sessions;
}

std::vector<std::string> BabelSessions::launchArguments(SessionKind kind) {
    switch (kind) {
    case SessionKind::shell: return {};
    // With -i Python runs statements as they arrive, where it would otherwise read a pipe to its
    // end first; -u keeps its output from waiting in a buffer.
    case SessionKind::python: return {"-u", "-i", "-q"};
    case SessionKind::ruby: return {"-e", rubyDriver};
    case SessionKind::node: return {"-e", nodeDriver};
    case SessionKind::r: return {"--slave", "--no-save", "--no-restore"};
    }
    return {};
}

std::string BabelSessions::blockText(SessionKind kind, const std::string& input, const std::string& marker,
                                     const std::string& programFile, const std::string& resultFile, bool output) {
    switch (kind) {
    case SessionKind::shell: {
        std::string text = input;
        // Without a line break here, the printf would become part of the block's last command. $?
        // is then the status of that command, and the line break printed before the marker keeps
        // it off an unfinished output line.
        if (text.empty() || text.back() != '\n') text += '\n';
        return text + "printf '\\n%s %d\\n' " + marker + " $?\n";
    }
    // The block is compiled from its file, so its blank lines and indentation never meet the
    // interactive parser. Running it in globals() keeps its names for later blocks, and catching
    // BaseException lets the session survive sys.exit(). The empty line at the end closes the try
    // statement, which the interactive parser would otherwise leave open.
    case SessionKind::python:
        // The traceback is printed before the marker, so a failing block's
        // error reaches its run instead of the next one.
        return "try:\n    exec(compile(open('" + escapeChars(programFile, "\\'") +
               "', encoding='utf-8').read(), '<org-babel>', 'exec'), globals())\n"
               "except BaseException:\n    import traceback; traceback.print_exc()\n"
               "finally:\n    print('\\n" +
               marker + " 0', flush=True)\n\n";
    // Backslashes are escaped before quotes. The other way round, the backslash just added before
    // a quote would be doubled and the quote would end the string early.
    case SessionKind::r: {
        const std::string path = escapeChars(escapeChars(programFile, "\\"), "\"");
        return "tryCatch(source(\"" + path +
               "\", echo = FALSE, print.eval = TRUE), error = function(e) message(\"Error: \", "
               "conditionMessage(e)))\ncat(\"\\n" +
               marker + " 0\\n\")\n";
    }
    // The driver's one line. For output results the last field is left empty, and the driver then
    // writes no result file.
    case SessionKind::ruby:
    case SessionKind::node: return programFile + "\t" + marker + "\t" + (output ? std::string() : resultFile) + "\n";
    }
    return input;
}

std::u16string BabelSessions::cleanErrors(const std::u16string& text) {
    std::u16string result;
    std::size_t start = 0;
    // The <= lets a last line without a line break through, and the step past the end stops the
    // loop. ">>> >>> \nNameError\n\n" comes out as "NameError".
    while (start <= text.size()) {
        auto end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line(text.data() + start, end - start);
        if (!line.empty() && !isPromptLine(line)) {
            if (!result.empty()) result += u'\n';
            result += line;
        }
        start = end + 1;
    }
    return result;
}

BabelOutput BabelSessions::run(const BabelJob& job, const std::u16string& name, const std::u16string& executable,
                               SessionKind kind, const std::string& directory, const std::string& resultFile,
                               Seconds timeout, std::stop_token stop, const ProgramEnvironment& env) {
    const std::string program = utf16ToUtf8(executable);
    // The interpreter is looked up by env on the children's search path; a
    // name env would read as an option or an assignment is refused.
    if (program.empty() || program.front() == '-' || program.find('=') != std::string::npos)
        throw BabelRunner::Failure("Can't start " + program + ": not a program name");
    // The drivers read one tab-separated line per block.
    if (resultFile.find_first_of("\t\n") != std::string::npos)
        throw BabelRunner::Failure("The temporary folder's path holds a tab or a line break, so sessions can't run.");

    // The separator keeps the parts from running together, so folder "ab" with program "c" can't
    // share a key with "a" and "bc".
    const std::string key = directory + '\x01' + program + '\x01' + utf16ToUtf8(name);
    std::shared_ptr<Session> session;
    {
        // Held across both lookup and start, so two callers with the same key can't each start an
        // interpreter. The shared pointer keeps the session alive after the lock is gone, even if
        // stopAll empties the map meanwhile.
        std::lock_guard lock(lock_);
        auto found = sessions_.find(key);
        if (found != sessions_.end() && found->second->running()) {
            session = found->second;
        } else {
            // The spawned program is env, which starts even when the interpreter is missing, so
            // without this check the caller would just hear that the session ended.
            if (!BabelRunner::installed(program, env)) throw BabelRunner::Failure(program + " isn't installed.");
            std::vector<std::string> argv{"/usr/bin/env", program};
            for (auto& argument : launchArguments(kind)) argv.push_back(std::move(argument));
            try {
                session = std::make_shared<Session>(argv, directory, BabelRunner::environment(env));
            } catch (const SpawnError& error) {
                throw BabelRunner::Failure("Can't start " + program + ": " + error.description());
            }
            sessions_[key] = session;
        }
    }

    const std::string marker = newMarker();
    const std::string input =
        utf16ToUtf8(BabelRunner::replacing(job.input, Babel::resultFileToken, utf8ToUtf16(resultFile)));
    // "/tmp/x/result" gives "/tmp/x/program". A path without a slash gives plain "program", since
    // npos + 1 wraps to 0.
    const std::string programFile = resultFile.substr(0, resultFile.rfind('/') + 1) + "program";
    if (kind != SessionKind::shell) writeFileAtomically(programFile, input);
    const std::string text = blockText(kind, input, marker, programFile, resultFile, job.finish.output);

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    std::optional<Session::Result> result;
    try {
        result = session->run(text, marker, deadline, stop);
    } catch (const Cancelled&) {
        // The interpreter is still busy with the abandoned block, and its late output would mix
        // with the next one. The ended session may stay in the map, because the next lookup finds
        // it not running and replaces it.
        session->terminate();
        throw;
    }
    if (!result) {
        session->terminate();
        throw BabelRunner::Failure(BabelRunner::timeoutSentence(timeout));
    }

    BabelOutput output;
    std::string out = std::move(result->output);
    // This is the line break printed ahead of the marker. Exactly one is removed, so "hi\n" from
    // the block, which arrives as "hi\n\n", keeps its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    output.stdoutText = BabelRunner::decodeNoting(out, u"output", output.invalidUtf8);
    output.stderrText = cleanErrors(BabelRunner::decodeNoting(result->error, u"error output", output.invalidUtf8));
    if (auto bytes = readFileBytes(resultFile))
        output.resultFile = BabelRunner::decodeNoting(*bytes, u"result file", output.invalidUtf8);
    output.status = result->status;
    return output;
}

void BabelSessions::stopAll() {
    std::map<std::string, std::shared_ptr<Session>> ending;
    {
        std::lock_guard lock(lock_);
        // The map is emptied under the lock and the sessions are ended outside it, since each can
        // take seconds to stop and run needs the lock to look up its session.
        ending.swap(sessions_);
    }
    for (auto& [key, session] : ending) session->terminate();
}

std::size_t BabelSessions::runningCount() {
    std::lock_guard lock(lock_);
    std::size_t count = 0;
    // Locks nest in this order, the map's and then the session's, here and in run. Taking them the
    // other way round could deadlock.
    for (auto& [key, session] : sessions_)
        if (session->running()) ++count;
    return count;
}

BabelSessions::Session::Session(const std::vector<std::string>& argv, const std::string& directory,
                                const Environment& environment)
    : child_([&] {
          SpawnOptions options;
          options.argv = argv;
          options.environment = environment;
          options.environment["PWD"] = directory;
          options.directory = directory;
          options.input = Stream::pipe();
          options.output = Stream::pipe();
          options.error = Stream::pipe();
          return options;
      }()) {
    ::fcntl(child_.inputFd(), F_SETFL, ::fcntl(child_.inputFd(), F_GETFL) | O_NONBLOCK);
    // Started last, because the loop uses the other fields at once. A failed spawn throws from the
    // initialiser list, before there is a thread to join.
    reader_ = std::thread([this] { readLoop(); });
}

BabelSessions::Session::~Session() {
    // The reader leaves its loop when the interpreter ends, so this has to come before the join.
    terminate();
    if (reader_.joinable()) reader_.join();
}

bool BabelSessions::Session::running() {
    std::lock_guard lock(lock_);
    // The reader sets the flag a little after the exit; asking the child as well notices an
    // interpreter that has just died.
    return !ended_ && !child_.poll();
}

void BabelSessions::Session::terminate() {
    std::unique_lock lock(lock_);
    // Stopping the group ends the interpreter and what it started; the reader
    // then sees the end and fails a waiting run.
    child_.stopGroup();
    // Waiting gives up the lock, which the reader needs to set the flag. The limit keeps the
    // caller from hanging if the reader doesn't get there.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ended_; });
}

std::optional<BabelSessions::Session::Result> BabelSessions::Session::run(const std::string& text,
                                                                          const std::string& marker,
                                                                          Clock::time_point deadline,
                                                                          std::stop_token stop) {
    {
        std::lock_guard lock(lock_);
        if (ended_) throw BabelRunner::Failure("The session ended.");
        // What arrived since the last block belongs to no run and is dropped. The marker is
        // registered before the text is written, so a quick answer finds its waiting run.
        output_.clear();
        error_.clear();
        waiting_ = Waiting{marker, 0, std::nullopt, false};
    }
    try {
        writeAll(child_.inputFd(), text, deadline, stop);
    } catch (...) {
        std::lock_guard lock(lock_);
        // Without a waiting run, scan ignores the marker of the abandoned block should it still
        // come.
        waiting_.reset();
        throw;
    }
    std::unique_lock lock(lock_);
    for (;;) {
        // Looked at before the end, the stop and the deadline, so a block that has finished
        // returns its result even if the interpreter exited right after it.
        if (waiting_->result) {
            auto result = std::move(waiting_->result);
            waiting_.reset();
            return result;
        }
        if (waiting_->ended || ended_) {
            waiting_.reset();
            throw BabelRunner::Failure("The session ended.");
        }
        if (stop.stop_requested()) {
            waiting_.reset();
            throw Cancelled();
        }
        if (Clock::now() >= deadline) {
            waiting_.reset();
            return std::nullopt;
        }
        // A stop request doesn't signal this condition variable, so the wait is cut into short
        // pieces.
        changed_.wait_for(lock, std::chrono::milliseconds(30));
    }
}

// The caller must hold the lock, since this reads the output buffer and changes the waiting
// record.
bool BabelSessions::Session::scan() {
    if (!waiting_ || waiting_->result) return false;
    const std::string pattern = waiting_->marker + " ";
    // Only what arrived since the last look (and a marker's length before it) is searched.
    std::string_view view(output_);
    const std::size_t from = waiting_->scanFrom;
    const auto found = view.substr(from).rfind(pattern);
    if (found == std::string_view::npos) {
        // A marker can be split between two reads. With a pattern of 50 bytes and 1000 held, the
        // next search starts at 950 and still finds one whose first half is already here.
        waiting_->scanFrom = output_.size() > pattern.size() ? output_.size() - pattern.size() : 0;
        return false;
    }
    const std::size_t at = from + found;
    const auto lineEnd = output_.find('\n', at + pattern.size());
    if (lineEnd == std::string::npos) {
        // The marker is here but its line isn't complete: "12" may yet become "127". The next look
        // starts at the marker itself.
        waiting_->scanFrom = at;
        return false;
    }
    Result result;
    result.status = readStatus(std::string_view(output_).substr(at + pattern.size(), lineEnd - at - pattern.size()));
    result.output = output_.substr(0, at);
    waiting_->result = std::move(result);
    return true;
}

void BabelSessions::Session::drainErrors() {
    char buffer[16384];
    for (;;) {
        // A zero timeout takes what is there and doesn't wait on a silent pipe. The lock is taken
        // for each piece, so the caller must not hold it.
        pollfd entry{child_.errorFd(), POLLIN, 0};
        if (child_.errorFd() < 0 || ::poll(&entry, 1, 0) <= 0) return;
        const auto got = ::read(child_.errorFd(), buffer, sizeof buffer);
        if (got <= 0) return;
        std::lock_guard lock(lock_);
        error_.append(buffer, static_cast<std::size_t>(got));
    }
}

void BabelSessions::Session::readLoop() {
    const int fds[2] = {child_.outputFd(), child_.errorFd()};
    bool open[2] = {true, true};
    char buffer[65536];
    bool exited = false;
    while ((open[0] || open[1]) && !exited) {
        std::vector<pollfd> entries;
        std::vector<int> which;
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                entries.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        const bool watchExit = child_.exitFd() >= 0;
        if (watchExit) entries.push_back({child_.exitFd(), POLLIN, 0});
        // With an exit descriptor the exit itself wakes the poll, so it can wait without a limit.
        // Without one, the loop goes on until both pipes close.
        if (::poll(entries.data(), entries.size(), watchExit ? -1 : 100) < 0 && errno != EINTR) break;
        if (watchExit && entries.back().revents != 0) exited = true;
        for (std::size_t k = 0; k < which.size(); ++k) {
            // The pipes were added first and the exit descriptor last, so entry k belongs to
            // which[k]. After an exit each open pipe is read once more, even if it reported
            // nothing.
            if (entries[k].revents == 0 && !exited) continue;
            const int i = which[k];
            // After the end, read only what is there without waiting for holders the interpreter left.
            for (;;) {
                pollfd ready{fds[i], POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0) break;
                const auto got = ::read(fds[i], buffer, sizeof buffer);
                if (got <= 0) {
                    open[i] = false;
                    break;
                }
                if (i == 1) {
                    std::lock_guard lock(lock_);
                    error_.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                bool done = false;
                {
                    std::lock_guard lock(lock_);
                    output_.append(buffer, static_cast<std::size_t>(got));
                    done = scan();
                }
                if (done) {
                    // The block's own error output was written before its marker.
                    drainErrors();
                    std::lock_guard lock(lock_);
                    if (waiting_ && waiting_->result) waiting_->result->error = error_;
                    changed_.notify_all();
                }
                // While the interpreter runs, one piece per turn is enough, because poll reports
                // what is left. After the exit no further turn comes, so the pipe is emptied here.
                if (!exited) break;
            }
        }
    }
    std::lock_guard lock(lock_);
    ended_ = true;
    // A result found in the last output stays valid; just a run still without one is told that the
    // session ended.
    if (waiting_ && !waiting_->result) waiting_->ended = true;
    changed_.notify_all();
}

} // namespace quivane
