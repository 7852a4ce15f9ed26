/*
 * Settles what can be refused or asked about before a chart is written. `check` and `format` throw
 * `Failure` with a message for the user, while `note` and `sniff` return an empty value when there
 * is nothing to report. `asksBeforeReplacing` takes the format the caller expects and compares it
 * with what `sniff` finds in the existing file, but only after the folder exemptions have failed
 * to apply.
 */
#include "OrgApp/Plots/PlotFiles.h"

#include <algorithm>
#include <filesystem>

#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::PlotOutput {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    // Changes ASCII letters only, so the result doesn't depend on the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Inside the folder at any depth, after links and "..".
bool inside(const fs::path& file, const std::string& folder) {
    std::error_code error;
    // The caller passes a resolved file, so the folder is resolved as well; otherwise a linked
    // folder would not match its own files. For /a/b, the file /a/b/c/d.png gives c/d.png and is
    // inside, while /a/x.png gives ../x.png and is not. The folder itself doesn't count.
    const fs::path base = fs::weakly_canonical(fs::path(folder), error);
    if (error || base.empty()) {
        return false;
    }
    const fs::path relative = file.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

} // namespace

void check(const TablePlot::Plot& plot) {
    const std::u16string type = plot.options.type();
    if (type == u"radar") {
        TablePlot::Radar radar;
        try {
            radar = TablePlot::radar(plot);
        } catch (const TablePlot::Failure& failure) {
            throw Failure(utf16ToUtf8(failure.description()));
        }
        if (radar.ticks > maximumRadarTicks) {
            throw Failure("Without gnuplot, ticks: takes 0 to 1000");
        }
    } else if (type == u"2d") {
        const TablePlot::Settings settings = TablePlot::settings(plot);
        // The drawing is made only to see whether it fails, and its result is dropped. Plots
        // without a log axis skip that work.
        if (settings.logX || settings.logY) {
            try {
                (void)TablePlot::svg(plot, CalendarContext::systemZone());
            } catch (const TablePlot::Failure& failure) {
                throw Failure(utf16ToUtf8(failure.description()));
            }
        }
    }
}

std::optional<std::u16string> note(const TablePlot::Plot& plot) {
    const std::vector<std::u16string> unfollowed = TablePlot::settings(plot).unfollowed;
    if (unfollowed.empty()) {
        return std::nullopt;
    }
    std::u16string text = u"Not followed without gnuplot: ";
    for (std::size_t i = 0; i < unfollowed.size(); ++i) {
        text += (i ? u", " : u"") + unfollowed[i];
    }
    return text;
}

Format format(const std::string& file) {
    const std::string written = fs::path(file).extension().string();
    // Drops the dot and keeps the case as typed for the error message. A name ending in a bare dot
    // gives an empty extension, and so PNG.
    const std::string extension = written.empty() ? written : written.substr(1);
    const std::string e = lower(extension);
    if (e.empty() || e == "png") {
        return Format::png;
    }
    if (e == "jpg" || e == "jpeg") {
        return Format::jpeg;
    }
    if (e == "pdf") {
        return Format::pdf;
    }
    if (e == "svg") {
        return Format::svg;
    }
    throw Failure("Without gnuplot, plots are written as .png, .jpg, .pdf or .svg, not ." + extension);
}

std::optional<Format> sniff(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return Format::png;
    }
    if (bytes.starts_with("\xff\xd8\xff")) {
        return Format::jpeg;
    }
    if (bytes.starts_with("%PDF-")) {
        return Format::pdf;
    }
    std::string_view text = bytes;
    // SVG is text, so a byte order mark and then white space may come before its first tag; the
    // mark has to go first.
    if (text.starts_with("\xef\xbb\xbf")) {
        text.remove_prefix(3);
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos) {
        text.remove_prefix(start);
        if (text.starts_with("<?xml") || text.starts_with("<svg")) {
            return Format::svg;
        }
    }
    return std::nullopt;
}

Replacing asksBeforeReplacing(const std::string& file, std::optional<Format> format,
                              const std::optional<std::string>& documentFolder,
                              const std::vector<std::string>& roots) {
    std::error_code error;
    const fs::path path(file);
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing file.
    if (!fs::exists(fs::symlink_status(path, error))) {
        return {};
    }
    const fs::path resolved = fs::weakly_canonical(path, error);
    // If the path can't be resolved, neither folder exemption applies and the file's content
    // decides.
    if (!error) {
        if (documentFolder && inside(resolved, *documentFolder)) {
            return {};
        }
        for (const std::string& root : roots) {
            if (inside(resolved, root)) {
                return {};
            }
        }
    }
    // Must come before the comparison below: an unrecognised file also gives an empty format, and
    // two empty values would compare equal.
    if (!format) {
        return {true, std::nullopt};
    }
    try {
        if (sniff(readFileStart(file, 64)) == format) {
            return {};
        }
    } catch (const FileReadError& refusal) {
        return {true, refusal.about(path.filename().string())};
    }
    return {true, std::nullopt};
}

} // namespace quivane::PlotOutput
