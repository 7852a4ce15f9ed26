/*
 * Carries the small working parts of code-block runs: placeholder names, default options, the text
 * form of session kinds, deep comparison of needed jobs, and the one-line account of how a run
 * went. sessionKindFromRaw and rawValue are inverses and have to change together.
 * BabelOutput::problem builds its sentence from the output's own fields, so it can be called at
 * any time.
 */
#include "OrgCore/Compute/BabelJob.h"

#include "OrgCore/Support/Utf.h"

#include <cstdlib>

namespace quivane {

std::u16string Babel::dataFileToken(std::int64_t n) {
    return u"__QUIVANE_DATA_FILE_" + u16(std::to_string(n)) + u"__";
}

// The base class is initialised before message_, so the text is converted while message is still
// whole and only then moved from.
Babel::Failure::Failure(std::u16string message) : UserError(utf16ToUtf8(message)), message_(std::move(message)) {}

Babel::Options Babel::Options::defaults() {
    Options options;
    // Read once: the environment is not written after start-up.
    static const std::u16string shell = [] {
        const char* value = std::getenv("SHELL");
        return value != nullptr ? utf8ToUtf16(value) : std::u16string(u"/bin/sh");
    }();
    options.shell = shell;
    return options;
}

std::optional<SessionKind> sessionKindFromRaw(std::u16string_view raw) {
    if (raw == u"shell") return SessionKind::shell;
    if (raw == u"python") return SessionKind::python;
    if (raw == u"ruby") return SessionKind::ruby;
    if (raw == u"node") return SessionKind::node;
    if (raw == u"r") return SessionKind::r;
    return std::nullopt;
}

std::u16string_view rawValue(SessionKind kind) {
    switch (kind) {
    case SessionKind::shell: return u"shell";
    case SessionKind::python: return u"python";
    case SessionKind::ruby: return u"ruby";
    case SessionKind::node: return u"node";
    case SessionKind::r: return u"r";
    }
    return u"shell";
}

// Compares the jobs by content, so two needs with separate but equal jobs match. This recurses
// through the needs of those jobs; a null job equals only another null.
bool BabelNeed::operator==(const BabelNeed& other) const {
    if (reference != other.reference) return false;
    if (job == nullptr || other.job == nullptr) return job == other.job;
    return *job == *other.job;
}

// The first non-empty line of stderr stands for the whole of it. With status 2 and stderr
// "\nbad\nmore" the result is "Exited with status 2: bad"; with status 0 it is just "bad".
std::optional<std::u16string> BabelOutput::problem() const {
    std::optional<std::u16string> first;
    std::size_t start = 0;
    while (start <= stderrText.size()) {
        auto end = stderrText.find(u'\n', start);
        if (end == std::u16string::npos) end = stderrText.size();
        if (end > start) {
            first = stderrText.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    const std::u16string exited = u"Exited with status " + u16(std::to_string(status));
    std::optional<std::u16string> problem;
    if (first)
        problem = status != 0 ? exited + u": " + *first : *first;
    else if (status != 0)
        problem = exited;
    if (!invalidUtf8.empty()) {
        std::u16string streams;
        for (std::size_t i = 0; i < invalidUtf8.size(); ++i) {
            // Joins two names as "a and b", three as "a, b and c".
            if (i > 0) streams += i + 1 == invalidUtf8.size() ? u" and " : u", ";
            streams += invalidUtf8[i];
        }
        const std::u16string note =
            u"The block's " + streams + u" wasn't valid UTF-8; it is shown with replacement characters.";
        problem = problem ? *problem + u" " + note : note;
    }
    return problem;
}

std::optional<std::u16string> ProgramRunning::evaluateLisp(const std::u16string&, const std::u16string&,
                                                           std::int64_t, const std::u16string&, std::stop_token) {
    return std::nullopt;
}

} // namespace quivane
