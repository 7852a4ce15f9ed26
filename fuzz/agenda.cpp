// libFuzzer target: the agenda's source of any text, decoded as a file would
// be and taken with LF and with CR LF line ends, is the same whether the scan
// reads the text's line table alone or the full parse and its model: the same
// headings, timestamps, diary lines, ranges, progress, keywords, categories,
// archive properties and habits, and the same week and TODO list. Where the
// quick reading declines, the scan parses in full and the two are equal by
// construction; the target still runs, so that a reading that should have
// declined and did not is what it finds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

namespace {

[[noreturn]] void fail(const char* what, bool crlf) {
    std::fprintf(stderr, "agenda invariant broken (%s line ends): the quick reading's %s differ from the full parse's\n",
                 crlf ? "CR LF" : "LF", what);
    std::abort();
}

// A blocking answer that depends on the heading, so that both readings must
// ask it for the same headings.
std::pair<bool, bool> blocking(std::u16string_view, const OrgSettings&, std::int64_t start) {
    return {start % 3 == 0, start % 2 == 0};
}

std::u16string withCRLF(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char16_t c : text) {
        if (c == u'\n' && (out.empty() || out.back() != u'\r')) out.push_back(u'\r');
        out.push_back(c);
    }
    return out;
}

void compare(const std::u16string& text, bool crlf) {
    const OrgSettings& defaults = OrgSettings::defaults();
    const AgendaSource quick(u"/notes/fuzz.org", text, defaults, blocking);
    const OrgTree tree = OrgParser::parse(text, defaults);
    const DocumentModel model(tree);
    const AgendaSource full(u"/notes/fuzz.org", text, tree, model, blocking);
    if (quick.headings != full.headings) fail("headings", crlf);
    if (quick.stamps != full.stamps) fail("timestamps", crlf);
    if (quick.sexps != full.sexps) fail("diary lines", crlf);
    if (quick.blocks != full.blocks) fail("date ranges", crlf);
    if (quick.progress != full.progress) fail("closings, clocks and state changes", crlf);
    if (quick.keywords != full.keywords || quick.notDoneKeywords != full.notDoneKeywords ||
        quick.firstDone != full.firstDone)
        fail("TODO keywords", crlf);
    if (quick.archiveKeyword != full.archiveKeyword || quick.archiveProperties != full.archiveProperties)
        fail("archive locations", crlf);
    if (quick.readsSetupFiles != full.readsSetupFiles) fail("setup file answers", crlf);
    if (!(quick.priorities == full.priorities)) fail("priorities", crlf);
    if (quick.habits().size() != full.habits().size()) fail("habits", crlf);

    const std::int64_t start = Days::absolute(2024, 6, 8);
    const std::int64_t today = Days::absolute(2024, 6, 12);
    const std::vector<AgendaSource> quickList{quick}, fullList{full};
    const AgendaOptions options;
    if (Agenda::list(quickList, start, 10, today, {10, 0}, options) !=
        Agenda::list(fullList, start, 10, today, {10, 0}, options))
        fail("agenda days", crlf);
    if (Agenda::todoList(quickList, std::nullopt, options, today) !=
        Agenda::todoList(fullList, std::nullopt, options, today))
        fail("TODO lists", crlf);
}

// A file's source is scanned from its bytes after any byte order mark, through
// a buffer the thread keeps from one input to the next: it must be the
// source of the text the file decodes to, and give that text back.
void compareBytes(const std::uint8_t* data, std::size_t size, const std::u16string& text) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 3 && static_cast<std::uint8_t>(bytes[0]) == SourceText::bom[0] &&
        static_cast<std::uint8_t>(bytes[1]) == SourceText::bom[1] &&
        static_cast<std::uint8_t>(bytes[2]) == SourceText::bom[2])
        bytes.erase(0, 3);
    const OrgSettings& defaults = OrgSettings::defaults();
    const AgendaSource read(u"/notes/fuzz.org", std::make_shared<const std::string>(std::move(bytes)), defaults,
                            blocking);
    const AgendaSource fromText(u"/notes/fuzz.org", text, defaults, blocking);
    if (read.headings != fromText.headings || read.stamps != fromText.stamps || read.sexps != fromText.sexps ||
        read.blocks != fromText.blocks || read.progress != fromText.progress || *read.text() != text) {
        std::fprintf(stderr, "agenda invariant broken: the source read from a file's bytes differs from its text's\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    compare(source.text, false);
    compareBytes(data, size, source.text);
    const std::u16string crlf = withCRLF(source.text);
    if (crlf != source.text) compare(crlf, true);
    return 0;
}
