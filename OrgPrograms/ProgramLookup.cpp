/*
 * Builds the environment and search path for child programs, finds executables, and splits a
 * command text into words without running a shell. BabelRunner::environment is the common base:
 * installed searches its PATH, and words takes variable values from it. words uses a plain split
 * for simple text and WordReader for text with quotes, backslashes, tildes or dollar signs, and
 * gives an empty list for what it won't interpret. The Emacs lookup ignores PATH and goes by a
 * variable and a list of candidates.
 */
#include "OrgPrograms/ProgramLookup.h"

#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace quivane {

namespace {

std::string homeFolder() { return utf16ToUtf8(OrgPaths::home()); }

// Empty pieces are dropped, so "/a::/b:" gives "/a" and "/b". A shell would read an empty piece as
// the current folder; here it names nothing.
std::vector<std::string> splitPath(const std::string& value) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        if (end > start) pieces.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Compares plain ASCII ranges, so the result doesn't depend on the locale.
bool isNameStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Works on whole Unicode scalars, so a no-break space separates words too and surrogate pairs stay
// together.
std::vector<std::string> splitAtWhiteSpace(const std::string& command) {
    std::vector<std::string> result;
    const auto scalars = toScalars(utf8ToUtf16(command));
    std::u16string word;
    for (char32_t c : scalars) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (!word.empty()) result.push_back(utf16ToUtf8(word));
            word.clear();
        } else {
            appendScalar(word, c);
        }
    }
    if (!word.empty()) result.push_back(utf16ToUtf8(word));
    return result;
}

std::optional<std::string> userHome(const std::string& user) {
    if (user.empty()) return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user gives a zero return with a null entry, so both have to be tested. The
    // entry's strings lie in the buffer, which is why the folder is copied out before returning.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// Splits like the shell's own reading of a simple command, without running
// it. Nothing is expanded that would run something; such text gives nothing.
class WordReader {
public:
    // Keeps references, so the text and the environment must outlive the reader. Position and
    // words build up in members, so one reader serves for one read.
    WordReader(const std::string& text, const Environment& environment) : text_(text), environment_(environment) {}

    // Each branch moves at_ past what it consumed. With HOME set to "/home/u", the text emacs -Q
    // "$HOME/a b" gives three words: "emacs", "-Q" and "/home/u/a b".
    std::optional<std::vector<std::string>> read() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t') {
                endWord();
                ++at_;
            } else if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
                       c == ')' || c == '*' || c == '?' || c == '[') {
                // Operators, redirections and wildcards need a real shell, so the whole text is
                // refused rather than split in part.
                return std::nullopt;
            } else if (c == '#' && !inWord_) {
                // A "#" starts a comment only where a word would begin; "a#b" stays one word.
                break;
            } else if (c == '~' && !inWord_) {
                if (!tilde()) return std::nullopt;
            } else if (c == '\'') {
                inWord_ = true;
                // Everything up to the next single quote is literal, backslashes included. A
                // missing closing quote refuses the text.
                const auto close = text_.find('\'', at_ + 1);
                if (close == std::string::npos) return std::nullopt;
                word_ += text_.substr(at_ + 1, close - at_ - 1);
                at_ = close + 1;
            } else if (c == '"') {
                if (!doubleQuoted()) return std::nullopt;
            } else if (c == '\\') {
                if (at_ + 1 >= text_.size()) return std::nullopt;
                // A backslash before a line break vanishes together with it, joining the two
                // lines.
                if (text_[at_ + 1] != '\n') {
                    inWord_ = true;
                    word_ += text_[at_ + 1];
                }
                at_ += 2;
            } else if (c == '$') {
                // expansion moves at_ itself. With A set to "x y", p$A gives the words "px" and
                // "y": the value continues the word already begun, and its blank ends that word.
                auto value = expansion();
                if (!value) return std::nullopt;
                // An unquoted value is split at blanks and must not glob.
                for (char v : *value) {
                    if (v == '*' || v == '?' || v == '[') return std::nullopt;
                    if (v == ' ' || v == '\t' || v == '\n')
                        endWord();
                    else {
                        inWord_ = true;
                        word_ += v;
                    }
                }
            } else {
                inWord_ = true;
                word_ += c;
                ++at_;
            }
        }
        endWord();
        return words_;
    }

private:
    // A run of several blanks calls this repeatedly; the test keeps it from adding empty words.
    void endWord() {
        if (!word_.empty()) words_.push_back(word_);
        word_.clear();
        inWord_ = false;
    }

    // Reads up to a slash, a blank or the end. For "~/bin" the user name is empty and HOME is
    // used, and the main loop goes on at the slash.
    bool tilde() {
        std::size_t end = at_ + 1;
        while (end < text_.size() && text_[end] != '/' && text_[end] != ' ' && text_[end] != '\t') {
            if (!isNameChar(text_[end]) && text_[end] != '-' && text_[end] != '.') {
                // A quoted or escaped tilde prefix is left as written, like the shell does.
                word_ += '~';
                inWord_ = true;
                ++at_;
                return true;
            }
            ++end;
        }
        const std::string user = text_.substr(at_ + 1, end - at_ - 1);
        std::optional<std::string> home;
        if (user.empty()) {
            auto found = environment_.find("HOME");
            home = found != environment_.end() ? found->second : homeFolder();
        } else {
            home = userHome(user);
        }
        // An unknown user leaves the prefix as written, so "~nobody1/x" stays unchanged if there
        // is no such account.
        word_ += home ? *home : text_.substr(at_, end - at_);
        inWord_ = true;
        at_ = end;
        return true;
    }

    // Starts on the opening quote and leaves at_ after the closing one. inWord_ is set at once, so
    // a "#" or "~" right after the quotes is an ordinary character.
    bool doubleQuoted() {
        inWord_ = true;
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\' && at_ + 1 < text_.size()) {
                const char next = text_[at_ + 1];
                // Before other characters the backslash is kept: inside quotes "a\b" stays three
                // characters.
                if (next == '$' || next == '`' || next == '"' || next == '\\') {
                    word_ += next;
                    at_ += 2;
                    continue;
                }
                if (next == '\n') {
                    at_ += 2;
                    continue;
                }
            }
            if (c == '$') {
                auto value = expansion();
                if (!value) return false;
                // Unlike an unquoted value, this one is added whole, with its blanks and wildcard
                // characters.
                word_ += *value;
                continue;
            }
            word_ += c;
            ++at_;
        }
        return false; // unterminated
    }

    // $NAME or ${NAME}; a "$" before anything else stands for itself; every
    // other expansion is refused.
    std::optional<std::string> expansion() {
        const std::size_t start = at_ + 1;
        if (start < text_.size() && text_[start] == '{') {
            std::size_t end = start + 1;
            // The name must run right up to the closing brace, so "${HOME:-x}" is refused. For
            // "${HOME}" at position 0, start is 1 and end is 6, which makes the name four
            // characters from 2 and moves at_ to 7.
            if (end >= text_.size() || !isNameStart(text_[end])) return std::nullopt;
            while (end < text_.size() && isNameChar(text_[end])) ++end;
            if (end >= text_.size() || text_[end] != '}') return std::nullopt;
            at_ = end + 1;
            return lookup(text_.substr(start + 1, end - start - 1));
        }
        if (start < text_.size() && isNameStart(text_[start])) {
            std::size_t end = start;
            while (end < text_.size() && isNameChar(text_[end])) ++end;
            at_ = end;
            return lookup(text_.substr(start, end - start));
        }
        if (start >= text_.size() || text_[start] == ' ' || text_[start] == '\t' || text_[start] == '"') {
            ++at_;
            return std::string("$");
        }
        return std::nullopt;
    }

    // An unset variable counts as empty text, as in a shell by default.
    std::string lookup(const std::string& name) const {
        auto found = environment_.find(name);
        return found != environment_.end() ? found->second : std::string();
    }

    const std::string& text_;
    const Environment& environment_;
    std::size_t at_ = 0;
    std::string word_;
    // Kept apart from word_ because a word can have begun while still empty, as after an opening
    // quote. Decides whether "#" and "~" are special.
    bool inWord_ = false;
    std::vector<std::string> words_;
};

} // namespace

ProgramEnvironment ProgramEnvironment::current() {
    return {startupEnvironment(), linuxSearchFolders(), linuxEmacsCandidates()};
}

// The order counts: folders missing from PATH are appended to it in this order.
std::vector<std::string> ProgramEnvironment::linuxSearchFolders() {
    return {"/usr/local/bin", "/usr/bin", "/bin", homeFolder() + "/.local/bin", "/snap/bin"};
}

// The first executable one wins, so an Emacs in another listed place is preferred to the one in
// /usr/bin.
std::vector<std::string> ProgramEnvironment::linuxEmacsCandidates() {
    return {"/usr/local/bin/emacs", "/snap/bin/emacs", "/run/current-system/sw/bin/emacs",
            homeFolder() + "/.nix-profile/bin/emacs", "/usr/bin/emacs"};
}

// Folders already in PATH keep their place and precedence: "/opt/x:/usr/bin" with the search
// folders "/usr/bin" and "/bin" becomes "/opt/x:/usr/bin:/bin". PATH is set in the result even
// when the base has none.
Environment BabelRunner::environment(const ProgramEnvironment& env) {
    Environment result = env.base;
    auto path = result.find("PATH");
    auto pieces = path != result.end() ? splitPath(path->second) : std::vector<std::string>{};
    for (const auto& folder : env.searchFolders)
        if (std::find(pieces.begin(), pieces.end(), folder) == pieces.end()) pieces.push_back(folder);
    std::string joined;
    for (const auto& piece : pieces) {
        if (!joined.empty()) joined += ':';
        joined += piece;
    }
    result["PATH"] = joined;
    return result;
}

// stat follows symbolic links, so a link to a program passes. The file type is tested because
// folders commonly have execute permission too.
bool BabelRunner::isExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool BabelRunner::installed(const std::string& name, const ProgramEnvironment& env) {
    if (name.empty()) return false;
    // A name with a slash is taken as a path and not looked up in the search folders.
    if (name.find('/') != std::string::npos) return isExecutableFile(name);
    const auto childEnvironment = environment(env);
    // at can't throw here, since environment sets PATH in each result.
    for (const auto& folder : splitPath(childEnvironment.at("PATH")))
        if (isExecutableFile(folder + "/" + name)) return true;
    return false;
}

std::vector<std::string> BabelRunner::words(const std::string& command, const ProgramEnvironment& env) {
    // Command substitution is refused wherever it stands, even inside single quotes.
    if (command.find("$(") != std::string::npos || command.find('`') != std::string::npos) return {};
    // In the plain split shell operators are ordinary characters: a;b is one word, while "a";b
    // goes to WordReader because of its quotes and gives an empty list.
    if (command.find_first_of("~$'\"`\\") == std::string::npos) return splitAtWhiteSpace(command);
    const auto childEnvironment = environment(env);
    auto result = WordReader(command, childEnvironment).read();
    return result ? *result : std::vector<std::string>{};
}

std::optional<std::string> EmacsRunner::executable(const Environment& environment,
                                                   const std::vector<std::string>& candidates) {
    // A chosen path that isn't an executable file is passed over silently, and the candidates are
    // tried instead.
    if (auto chosen = environment.find("QUIVANE_EMACS");
        chosen != environment.end() && BabelRunner::isExecutableFile(chosen->second))
        return chosen->second;
    for (const auto& candidate : candidates)
        if (BabelRunner::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

} // namespace quivane
