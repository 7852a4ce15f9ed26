/*
 * Keeps the list of open files, the current one and the carets as JSON under a single key of a
 * TextStore, and opens those files again from it. save() gathers the state from the session, takes
 * over bookmarks from the record it is about to replace, and writes the result with encode().
 * restore() reads it with decode(), follows bookmarks to new paths, opens what is still a regular
 * file and hands the carets back to its caller. A record that does not decode counts as no record.
 */
#include "OrgApp/Shell/BufferRestore.h"

#include <algorithm>
#include <filesystem>

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include "OrgApp/Shell/ShellSession.h"

namespace quivane {

namespace BufferRestore {

namespace {

std::string utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
std::u16string utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

// A bookmark on Linux is the path itself: it resolves to where it names.
std::optional<std::u16string> resolveBookmark(const std::string& data) {
    // With nothing to resolve, restore() leaves the path as it was recorded.
    if (data.empty()) {
        return std::nullopt;
    }
    return utf16(data);
}

bool isFile(const std::u16string& path) {
    // With an error code the check does not throw; a missing or unreachable file simply gives
    // false.
    std::error_code error;
    // Only regular files (links followed): a FIFO or device named in the
    // record would block the program when read.
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

} // namespace

std::string encode(const State& state) {
    nlohmann::json json = nlohmann::json::object();
    nlohmann::json paths = nlohmann::json::array();
    for (const std::u16string& path : state.paths) {
        paths.push_back(utf8(path));
    }
    // "paths" and "carets" are written even when empty, since decode() refuses a record lacking
    // either.
    json["paths"] = std::move(paths);
    if (state.current) {
        json["current"] = utf8(*state.current);
    }
    nlohmann::json carets = nlohmann::json::object();
    for (const auto& [path, caret] : state.carets) {
        carets[utf8(path)] = caret;
    }
    json["carets"] = std::move(carets);
    if (state.bookmarks && !state.bookmarks->empty()) {
        nlohmann::json bookmarks = nlohmann::json::object();
        for (const auto& [path, data] : *state.bookmarks) {
            // Bookmark data is raw bytes, which a JSON string cannot carry unless they are valid
            // UTF-8, so it goes in as base64.
            bookmarks[utf8(path)] = QByteArray::fromStdString(data).toBase64().toStdString();
        }
        json["bookmarks"] = std::move(bookmarks);
    }
    // Under the default handler dump() throws on invalid UTF-8; this one puts a replacement
    // character in its place, so saving still goes through.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: a single entry of the wrong type gives up the whole record, so callers never see
// a half-read state. "current" and "bookmarks" may be absent or null, which both mean none.
std::optional<State> decode(std::string_view text) {
    // The last argument turns exceptions off; malformed text comes back as a discarded value,
    // tested next.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto paths = json.find("paths");
    const auto carets = json.find("carets");
    if (paths == json.end() || !paths->is_array() || carets == json.end() || !carets->is_object()) {
        return std::nullopt;
    }
    State state;
    for (const nlohmann::json& path : *paths) {
        if (!path.is_string()) {
            return std::nullopt;
        }
        state.paths.push_back(utf16(path.get<std::string>()));
    }
    for (const auto& [path, caret] : carets->items()) {
        // A caret written as 12.0 is a floating-point number in JSON terms and is refused.
        if (!caret.is_number_integer()) {
            return std::nullopt;
        }
        state.carets[utf16(path)] = caret.get<std::int64_t>();
    }
    if (const auto current = json.find("current"); current != json.end() && !current->is_null()) {
        if (!current->is_string()) {
            return std::nullopt;
        }
        state.current = utf16(current->get<std::string>());
    }
    if (const auto bookmarks = json.find("bookmarks"); bookmarks != json.end() && !bookmarks->is_null()) {
        if (!bookmarks->is_object()) {
            return std::nullopt;
        }
        std::map<std::u16string, std::string> decoded;
        for (const auto& [path, data] : bookmarks->items()) {
            if (!data.is_string()) {
                return std::nullopt;
            }
            // Without the abort option Qt skips characters that are not base64 and would return
            // altered bytes as if they were good.
            const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data.get<std::string>()),
                                                              QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes) {
                return std::nullopt;
            }
            decoded[utf16(path)] = bytes.decoded.toStdString();
        }
        state.bookmarks = std::move(decoded);
    }
    return state;
}

void save(ShellSession& session, TextStore& store) {
    State state;
    state.paths = session.openPaths();
    // This has to come before the loops below: carets and bookmarks are gathered by walking the
    // paths that remain.
    std::erase_if(state.paths, [&](const std::u16string& path) { return !session.restoresAtStart(path); });
    state.current = session.path();
    // The current path comes from the session separately, so it needs the same test.
    if (state.current && !session.restoresAtStart(*state.current)) state.current.reset();
    for (const std::u16string& path : state.paths) {
        if (const std::optional<std::int64_t> caret = session.caret(path)) {
            state.carets[path] = *caret;
        }
    }
    // Stored bookmarks are carried forward for the paths still open.
    std::map<std::u16string, std::string> stored;
    // The old record must be read before setText() overwrites it under the same key. If it held
    // bookmarks for two files and only one is still open, that one alone is copied.
    if (const std::optional<std::string> old = store.text(key)) {
        if (std::optional<State> previous = decode(*old); previous && previous->bookmarks) {
            stored = std::move(*previous->bookmarks);
        }
    }
    std::map<std::u16string, std::string> bookmarks;
    for (const std::u16string& path : state.paths) {
        if (const auto found = stored.find(path); found != stored.end()) {
            bookmarks.insert(*found);
        }
    }
    if (!bookmarks.empty()) {
        state.bookmarks = std::move(bookmarks);
    }
    store.setText(key, encode(state));
}

// The returned carets are not cut down to the files opened here; entries for files that no longer
// exist may be among them.
std::map<std::u16string, std::int64_t> restore(ShellSession& session, const TextStore& store) {
    const std::optional<std::string> text = store.text(key);
    std::optional<State> state = text ? decode(*text) : std::nullopt;
    if (!state) {
        return {};
    }
    if (state->bookmarks) {
        for (const auto& [path, data] : *state->bookmarks) {
            const std::optional<std::u16string> resolved = resolveBookmark(data);
            if (!resolved || *resolved == path) {
                continue;
            }
            // The file has moved: every mention of the old path follows it.
            std::replace(state->paths.begin(), state->paths.end(), path, *resolved);
            if (state->current == path) {
                state->current = *resolved;
            }
            const auto caret = state->carets.find(path);
            // If the old path had caret 40, the new path gets 40 and the old entry goes. If it had
            // none, a caret already recorded under the new path is dropped, as it was not recorded
            // for this file.
            if (caret != state->carets.end()) {
                state->carets[*resolved] = caret->second;
                state->carets.erase(path);
            } else {
                state->carets.erase(*resolved);
            }
        }
    }
    std::vector<std::u16string> kept;
    for (const std::u16string& path : state->paths) {
        if (isFile(path)) {
            kept.push_back(path);
        }
    }
    for (const std::u16string& path : kept) {
        session.open(path);
    }
    // The current file is opened again after all the others, so that it is the last one opened.
    // One that failed the file check is left out.
    if (state->current && std::find(kept.begin(), kept.end(), *state->current) != kept.end()) {
        session.open(*state->current);
    }
    return state->carets;
}

} // namespace BufferRestore

} // namespace quivane
