// libFuzzer target: the table formula engine. The input is an Org text that
// holds a table and its #+TBLFM line (seeds are Org files); every table in it
// is recalculated as C-c * would, and the engine may only refuse with a
// sentence: any other exception, a change to the text around the table, or a
// fault the sanitizers see, is a finding. The first table is also iterated
// as C-u C-u C-c * would. An input whose formulas keep the engine busy for
// more than a second (ranges that grow with every pass of the iteration) is
// stopped as C-g stops it in the window, and what it wrote until then is
// checked too.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Syntax/SourceText.h"
#include "OrgCore/Tables/TableFormulas.h"
#include "OrgCore/Tables/TableText.h"

using namespace quivane;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(1);
std::atomic<bool> stop{false};
std::atomic<Clock::rep> started{0}; // 0 while no input runs

// Asks the running input to stop once it has run longer than `patience`.
void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const Clock::rep at = started.load();
        if (at != 0 && Clock::now().time_since_epoch().count() - at > Clock::duration(patience).count()) stop = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    static const bool watching = [] {
        std::thread(watch).detach();
        return true;
    }();
    (void)watching;
    stop = false;
    started = Clock::now().time_since_epoch().count();
    const InterruptScope scope(stop);
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    const std::u16string& text = source.text;
    // The start of every line that opens a table, the first few only.
    std::vector<std::int64_t> starts;
    bool inTable = false;
    for (std::size_t s = 0; s < text.size() && starts.size() < 4;) {
        const auto lf = text.find(u'\n', s);
        const std::size_t e = lf == std::u16string::npos ? text.size() : lf + 1;
        std::size_t k = s;
        while (k < e && (text[k] == u' ' || text[k] == u'\t'))
            ++k;
        const bool row = k < e && text[k] == u'|';
        if (row && !inTable) starts.push_back(static_cast<std::int64_t>(s));
        inTable = row;
        s = e;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EmacsBuffer buffer(text, starts[i], OrgSettings::defaults());
        const Tables::TableLines table = Tables::readTable(buffer);
        const std::size_t begin = static_cast<std::size_t>(table.begin);
        const std::u16string after = text.substr(begin + static_cast<std::size_t>(table.length()));
        try {
            if (i == 0)
                Tables::tableIterate(buffer);
            else
                Tables::tableRecalculate(buffer, true, std::nullopt);
        } catch (const UserError&) {
            // A refusal with a sentence is the engine's answer to bad formulas.
        } catch (const Interrupted&) {
        }
        // Only the table's own lines may change.
        const std::u16string_view now = buffer.text();
        if (now.substr(0, begin) != std::u16string_view(text).substr(0, begin) || now.size() < begin + after.size() ||
            now.substr(now.size() - after.size()) != after) {
            std::fprintf(stderr, "the recalculation changed text outside the table at %zu\n", begin);
            std::abort();
        }
    }
    started = 0;
    return 0;
}
