#pragma once

// Emacs-Lisp forms written into capture templates as %(form): where they end,
// and their evaluation with the capture functions (user-full-name,
// read-string, and time functions that see the capture time).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Capture/CaptureTemplate.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/Sexp.h"

namespace quivane::Capture {

// A text as user-perceived characters (grapheme clusters). Scanners of
// template text treat a character as "%", "(" or a quote only when it is that
// single unit, so a parenthesis carrying a combining mark is no parenthesis.
class Characters {
  public:
    explicit Characters(std::u16string_view text);
    std::int64_t size() const { return static_cast<std::int64_t>(bounds_.size()) - 1; }
    // The character's unit when it is a single unit, else 0.
    char16_t unit(std::int64_t i) const;
    std::u16string_view at(std::int64_t i) const;
    // The UTF-16 offset where character i starts (the text's length at size()).
    std::int64_t offset(std::int64_t i) const { return bounds_.at(static_cast<std::size_t>(i)); }
    std::u16string_view text() const { return text_; }

  private:
    std::u16string_view text_;
    std::vector<std::int64_t> bounds_;
};

// The interpreter of one expansion: every form of a template runs in it, the
// questions its read-string calls ask are collected, and the answers given
// for them are taken from the front. Owns its interpreter, whose functions
// point back at it, so it is neither copied nor moved.
class Embedded {
  public:
    Embedded(const CaptureContext& context, std::vector<std::u16string> answers);
    Embedded(const Embedded&) = delete;
    Embedded& operator=(const Embedded&) = delete;

    // The text one form is replaced by. `form` begins with its "(" and has
    // its escapes expanded. Throws Failure.
    std::u16string evaluate(std::u16string_view form);

    const CaptureContext& context() const { return context_; }
    const std::vector<Question>& questions() const { return questions_; }
    // How many answers the Lisp has taken.
    std::int64_t used() const { return used_; }

  private:
    Sexp readString(const std::vector<Sexp>& args);

    CaptureContext context_;
    std::vector<std::u16string> answers_;
    std::vector<Question> questions_;
    std::int64_t used_ = 0;
    std::unique_ptr<Elisp> lisp_;
};

// The value with every symbol whose name holds "%:" followed by a known
// keyword (a link property, "annotation" or "initial") replaced by that
// keyword's value as a string.
Sexp expandKeywords(const Sexp& value, const CaptureContext& context);

// For each "%(" that begins a complete form: the index of its "%" mapped to
// the index just after the form's closing parenthesis.
std::map<std::int64_t, std::int64_t> embeddedSexps(const Characters& text);

// The index just after the parenthesis that closes the one at `from`, or
// nothing when the text ends first.
std::optional<std::int64_t> sexpEnd(const Characters& text, std::int64_t from);

} // namespace quivane::Capture
