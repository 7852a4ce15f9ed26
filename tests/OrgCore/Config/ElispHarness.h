#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::testing {

// Evaluates every form of a text in one interpreter and describes the last
// outcome: "ok:<printed with escapes>", "signal:<message>",
// "unsupported:<what>" or "read:<error>".
inline std::string run(Elisp& lisp, const std::string& text) {
    try {
        Sexp result = Sexp::nil();
        for (const auto& form : LispReader::read(u16(text))) result = lisp.eval(form.sexp);
        return "ok:" + utf16ToUtf8(Elisp::printed(result, true));
    } catch (const Elisp::Signal& s) {
        return "signal:" + utf16ToUtf8(s.message);
    } catch (const Elisp::Unsupported& u) {
        return "unsupported:" + utf16ToUtf8(u.whatText);
    } catch (const LispReader::ReadError& e) {
        return std::string("read:") + e.what();
    }
}

inline std::string run(const std::string& text, const std::function<void(Elisp&)>& setup = {}) {
    Elisp lisp;
    if (setup) setup(lisp);
    return run(lisp, text);
}

struct Row {
    std::string lisp;
    std::string expected;
};

// Runs each row in an interpreter of its own, prepared by `setup`, and checks
// its outcome; a failure names the row's Lisp text.
inline void expectRows(const std::vector<Row>& rows, const std::function<void(Elisp&)>& setup = {}) {
    for (const auto& row : rows) EXPECT_EQ(run(row.lisp, setup), row.expected) << row.lisp;
}

} // namespace quivane::testing
