#include "OrgApp/Settings/WhatsNew.h"

#include "OrgApp/Settings/AppVersion.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::WhatsNew {

namespace {

// The items of the desktop program itself.
const std::vector<ReleaseNotes::Item>& desktop() {
    static const std::vector<ReleaseNotes::Item> items{
        {u"sidebar.left", u"Agenda in the sidebar",
         u"The calendar button under the sidebar shows your agenda, or a view from views.toml, beside the "
         u"editor."},
        {u"menubar.rectangle", u"quivane in the system tray",
         u"Settings \u25B8 General \u25B8 Keep quivane in the system tray adds capture, the agenda and "
         u"today's "
         u"entries to the system tray."},
    };
    return items;
}

} // namespace

std::u16string appVersion() {
    return utf8ToUtf16(QUIVANE_APP_VERSION);
}

const std::vector<ReleaseNotes>& releases() {
    static const std::vector<ReleaseNotes> list = [] {
        ReleaseNotes notes{
            u"1.2.0",
            {
                {u"square.and.arrow.up", u"LaTeX, OpenDocument and plain text export",
                 u"Export and publish to LaTeX, ODT and ASCII without Emacs."},
                {u"play.rectangle", u"Code blocks that run in quivane",
                 u"Emacs Lisp, JavaScript, calc and sqlite blocks run without any other program "
                 u"installed."},
                {u"tablecells", u"More table formulas",
                 u"More Calc and Lisp formulas, date arithmetic and org-sbe are worked out without "
                 u"Emacs."},
                {u"chart.xyaxis.line", u"Plots",
                 u"Radar plots, more of gnuplot's set options, and SVG files without gnuplot."},
                {u"point.3.connected.trianglepath.dotted", u"Diagrams",
                 u"dot and mermaid blocks draw SVG and PNG pictures without Graphviz or mermaid "
                 u"installed."},
                {u"circle.hexagongrid", u"Node graph",
                 u"Show Node Graph draws your org-roam or Denote notes and the links between them."},
                {u"function", u"Math in PDFs", u"PDF export typesets math without a network connection."},
            }};
        notes.items.insert(notes.items.end(), desktop().begin(), desktop().end());
        return std::vector<ReleaseNotes>{std::move(notes)};
    }();
    return list;
}

std::optional<ReleaseNotes> pending(std::u16string_view version, bool firstLaunch, SettingsStore& defaults,
                                    const std::vector<ReleaseNotes>& releases) {
    const std::optional<std::u16string> seen = defaults.string(seenVersionKey);
    try {
        defaults.set(seenVersionKey, std::u16string(version));
    } catch (const std::exception&) {
        // Kept in memory; the store reports the failed write itself.
    }
    if (firstLaunch || (seen && *seen == version)) return std::nullopt;
    for (const ReleaseNotes& notes : releases) {
        if (notes.version == version) return notes;
    }
    return std::nullopt;
}

} // namespace quivane::WhatsNew
