#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

namespace quivane::InstanceRequests {

// Why an argument another program sent over the instance socket is not
// taken, as a sentence; nothing when it is: an absolute path, or a URL that
// opens (quivane entry, agenda, clock, focus) or captures (quivane capture,
// org-protocol capture), and never a path holding a NUL character.
std::optional<std::u16string> refusal(const std::string& argument);

// An open request: a JSON array of at most `mostArguments` texts, whose
// accepted ones are `arguments` in order and the others' reasons `refused`.
// Nothing for a request of any other shape.
struct Open {
    std::vector<std::string> arguments;
    std::vector<std::u16string> refused;
};
std::optional<Open> readOpen(const QByteArray& request, qsizetype mostArguments);

// A capture request, one line holding {"capture": {"text": ..., "template": ...}}:
// the text and the template key when it is one; nothing for any other shape.
struct Capture {
    std::u16string text;
    std::optional<std::u16string> templateKey;
};
std::optional<Capture> readCapture(const QByteArray& line);

} // namespace quivane::InstanceRequests
