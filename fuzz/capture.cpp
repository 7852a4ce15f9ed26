// libFuzzer target: the capture template expander. The input is a template;
// its questions are asked, answered with fixed texts, and the template is
// filled. Expansion may fail with its sentence; anything else is a finding,
// and a filled text's cursor must lie inside it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    static const CalendarContext calendar = *CalendarContext::inZone(u"Europe/Berlin");
    static const Instant now = *calendar.instant(2024, 5, 6, 9, 30);
    CaptureContext context(now, calendar, u"selected text", u"[[file:/n/a.org::*Task][Task]]", u"clip",
                           u"/n/notes.org", u"Ada", u"Write", u"[[id:42][Write]]", {u"home"},
                           {u"home", u"work"}, -77);
    context.linkProperties = {{u"url", u"https://x.test"}, {u"title", u"hello"}};
    try {
        const auto questions = Capture::questions(source.text, context);
        std::vector<std::u16string> answers;
        const char16_t* const replies[] = {u"yes", u"2024-05-07", u"", u"a:b:c", u"+1d", u"x\ny"};
        for (std::size_t i = 0; i < questions.size() && i < 64; ++i)
            answers.push_back(replies[i % std::size(replies)]);
        const auto filled = Capture::fill(source.text, context, answers);
        if (const auto* f = std::get_if<Capture::Filled>(&filled)) {
            if (f->cursor < 0 || f->cursor > static_cast<std::int64_t>(f->text.size())) {
                std::fprintf(stderr, "capture: the cursor lies outside the filled text\n");
                std::abort();
            }
        }
    } catch (const UserError&) {
    }
    return 0;
}
