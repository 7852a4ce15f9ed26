#include "OrgApp/Import/EmacsImport.h"

#include <algorithm>
#include <set>

#include "OrgCore/Babel/LiterateConfig.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Files.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace fs = std::filesystem;

namespace {

using Modes = std::vector<std::optional<std::u16string>>;

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isKeyword(const Sexp& value) {
    return value.isSymbol() && startsWith(value.text(), u":");
}

bool unquotesTo(const Sexp& value, std::u16string_view name) {
    auto inner = EmacsImport::unquote(value);
    return inner && inner->isSymbolNamed(name);
}

std::u16string joinedKeys(const std::u16string& prefix, std::u16string_view part) {
    if (prefix.empty()) return std::u16string(part);
    if (part.empty()) return prefix;
    return prefix + u" " + std::u16string(part);
}

} // namespace

void EmacsImport::Scanner::visit(const Sexp& form, const std::u16string& source, int priority, bool deferred,
                                 bool insideDefun, bool doom) {
    visit(form, source, priority, deferred, insideDefun, doom, 0);
}

void EmacsImport::Scanner::visit(const Sexp& form, const std::u16string& source, int priority, bool deferred,
                                 bool insideDefun, bool doom, int depth) {
    if (depth > maxDepth) {
        nestedTooDeeply = true;
        return;
    }
    const auto head = form.head();
    if (!head) return;
    const auto args = form.items().subspan(1);
    const int rank = 2 * priority + (deferred ? 1 : 0);
    auto visitAll = [&](std::span<const Sexp> forms, bool later, bool inDoom) {
        for (const auto& f : forms)
            visit(f, source, priority, later, insideDefun, inDoom, depth + 1);
    };
    auto assign = [&](const Sexp& name, const Sexp& value, int r) {
        assignments.push_back({name.text(), value, source, r});
    };

    const std::u16string& h = *head;
    if (h == u"setq" || h == u"setq-default" || h == u"setq!" || h == u"setopt" || h == u"csetq") {
        for (std::size_t i = 0; i + 1 < args.size(); i += 2)
            if (args[i].isSymbol()) assign(args[i], args[i + 1], rank);
    } else if (h == u"add-to-list") {
        if (args.size() < 2) return;
        auto entry = unquote(args[1]);
        if (!entry) return;
        if (unquotesTo(args[0], u"org-structure-template-alist"))
            templates.emplace_back(*entry, source);
        else if (unquotesTo(args[0], u"org-agenda-custom-commands"))
            agendaCommands.emplace_back(*entry, source);
    } else if (h == u"defvar" || h == u"defcustom") {
        if (args.size() >= 2 && args[0].isSymbol()) assign(args[0], args[1], -2);
    } else if (h == u"custom-set-variables") {
        for (const auto& arg : args) {
            auto entry = unquote(arg);
            if (!entry || !entry->isList() || entry->size() < 2 || !entry->items()[0].isSymbol()) continue;
            // What Customize wrote is already an expression: a quoted form
            // or a literal, which the evaluator takes as it stands.
            assign(entry->items()[0], entry->items()[1], rank);
        }
    } else if (h == u"after!" || h == u"with-eval-after-load") {
        if (args.size() > 1) visitAll(args.subspan(1), true, doom);
    } else if (h == u"eval-after-load") {
        for (std::size_t i = 1; i < args.size(); ++i)
            if (auto inner = unquote(args[i]))
                visit(*inner, source, priority, true, insideDefun, doom, depth + 1);
    } else if (h == u"use-package" || h == u"use-package!") {
        std::u16string keyword;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const auto& arg = args[i];
            if (isKeyword(arg)) {
                keyword = arg.text();
            } else if (keyword == u":config" || keyword == u":init") {
                visit(arg, source, priority, true, insideDefun, doom, depth + 1);
            } else if (keyword == u":custom") {
                if (arg.isList() && arg.size() >= 2 && arg.items()[0].isSymbol())
                    assign(arg.items()[0], arg.items()[1], 2 * priority + 1);
            }
        }
    } else if (h == u"progn" || h == u"with-no-warnings") {
        visitAll(args, deferred, doom);
    } else if (h == u"when" || h == u"unless" || h == u"if" || h == u"let" || h == u"let*") {
        if (args.size() > 1) visitAll(args.subspan(1), deferred, doom);
    } else if (h == u"add-hook") {
        if (args.size() < 2) return;
        const bool hook = unquotesTo(args[0], u"org-mode-hook") || unquotesTo(args[0], u"text-mode-hook");
        const bool fill = unquotesTo(args[1], u"auto-fill-mode") || unquotesTo(args[1], u"turn-on-auto-fill");
        if (hook && fill) assignments.push_back({u"auto-fill-mode", Sexp::t(), source, rank});
    } else if (h == u"defun" || h == u"defun!" || h == u"add-hook!") {
        if (doom && args.size() > 2)
            for (const auto& f : args.subspan(2))
                visit(f, source, priority, true, insideDefun, true, depth + 1);
    } else if (h == u"doom!") {
        evilModule = std::any_of(args.begin(), args.end(), [](const Sexp& a) {
            return a.isSymbolNamed(u"evil") || a.head() == u"evil";
        });
    } else if (h == u"map!") {
        if (doom) return;
        std::vector<Binding> found;
        mapBindings(args, u"", Modes{std::nullopt}, source, found, depth + 1);
        bindings.insert(bindings.end(), found.begin(), found.end());
    } else if (h == u"define-key" || h == u"keymap-set" || h == u"evil-define-key" ||
               h == u"evil-define-key*" || h == u"global-set-key" || h == u"keymap-global-set") {
        if (!doom) keyBinding(h, args, source);
    }
}

void EmacsImport::Scanner::keyBinding(std::u16string_view head, std::span<const Sexp> args,
                                      const std::u16string& source) {
    Modes modes{std::nullopt};
    if (startsWith(head, u"evil-define-key") && !args.empty()) {
        modes = evilStates(args[0]);
        args = args.subspan(1);
    }
    const bool global = startsWith(head, u"global") || head == u"keymap-global-set";
    if (!global) {
        if (args.empty()) return;
        args = args.subspan(1); // the keymap, which is not recorded
    }
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        if (auto keys = keyString(args[i])) bindings.push_back({*keys, args[i + 1], modes, source});
}

std::vector<EmacsImport::Binding> EmacsImport::Scanner::mapBindings(std::span<const Sexp> forms,
                                                                    const std::u16string& prefix,
                                                                    const Modes& modes,
                                                                    const std::u16string& source) {
    std::vector<Binding> found;
    mapBindings(forms, prefix, modes, source, found, 0);
    return found;
}

void EmacsImport::Scanner::mapBindings(std::span<const Sexp> forms, std::u16string prefix, Modes modes,
                                       const std::u16string& source, std::vector<Binding>& out, int depth) {
    if (depth > maxDepth) {
        nestedTooDeeply = true;
        return;
    }
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const auto& form = forms[i];
        if (isKeyword(form)) {
            const auto& keyword = form.text();
            if (keyword == u":leader" || keyword == u":localleader") {
                prefix = keyword == u":leader" ? u"SPC" : u"SPC m";
                modes = Modes{u"normal"};
            } else if (keyword == u":prefix" || keyword == u":prefix-map") {
                if (i + 1 < forms.size()) {
                    const auto& next = forms[i + 1];
                    std::u16string part;
                    if (next.isString())
                        part = next.text();
                    else if ((next.isList() || next.isDotted()) && next.size() > 0 &&
                             next.items()[0].isString())
                        part = next.items()[0].text();
                    prefix = joinedKeys(prefix, part);
                    ++i;
                }
            } else if (keyword == u":desc" || keyword == u":map" || keyword == u":mode" ||
                       keyword == u":after" || keyword == u":when" || keyword == u":unless") {
                ++i;
            } else {
                std::set<std::u16string> states;
                for (char16_t letter : std::u16string_view(keyword).substr(1)) {
                    if (letter == u'n' || letter == u'm')
                        states.insert(u"normal");
                    else if (letter == u'i')
                        states.insert(u"insert");
                    else if (letter == u'v')
                        states.insert(u"visual");
                }
                if (!states.empty()) modes = Modes(states.begin(), states.end());
            }
            continue;
        }
        const bool keywordGroup = form.head() && startsWith(*form.head(), u":");
        const bool bindingGroup = form.isList() && form.size() > 2 && form.items()[0].isString();
        if (keywordGroup || bindingGroup) {
            mapBindings(form.items(), prefix, modes, source, out, depth + 1);
            continue;
        }
        if (form.isString() && i + 1 < forms.size()) {
            out.push_back({joinedKeys(prefix, form.text()), forms[i + 1], modes, source});
            ++i;
        }
    }
}

std::vector<std::optional<std::u16string>> EmacsImport::Scanner::evilStates(const Sexp& value) {
    const auto inner = unquote(value);
    std::vector<Sexp> candidates;
    if (inner && inner->elements()) {
        const auto elements = *inner->elements();
        candidates.assign(elements.begin(), elements.end());
    } else {
        candidates.push_back(inner ? *inner : value);
    }
    Modes states;
    for (const auto& candidate : candidates) {
        if (!candidate.isSymbol()) continue;
        const auto& name = candidate.text();
        if (name == u"normal" || name == u"motion")
            states.emplace_back(u"normal");
        else if (name == u"insert" || name == u"visual")
            states.emplace_back(name);
    }
    if (states.empty()) states.emplace_back(std::nullopt);
    return states;
}

std::optional<std::u16string> EmacsImport::Scanner::keyString(const Sexp& value) {
    if (value.isString()) return value.text();
    if (value.head() == u"kbd" && value.size() >= 2 && value.items()[1].isString())
        return value.items()[1].text();
    return std::nullopt;
}

std::optional<std::u16string> EmacsImport::readText(const fs::path& file, std::u16string* why) {
    std::string bytes;
    try {
        bytes = readBoundedFile(file.string(), Bounds::emacsConfiguration);
    } catch (const FileReadError& refusal) {
        if (why) *why = utf8ToUtf16(refusal.what());
        return std::nullopt;
    }
    if (!isValidUtf8(bytes)) {
        if (why) *why = u"it is not UTF-8 text";
        return std::nullopt;
    }
    std::u16string text = utf8ToUtf16(bytes);
    if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
    std::u16string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) lf.push_back(text[i]);
    if (file.extension() == ".org") return Tangle::literateLisp(lf);
    return lf;
}

EmacsImport::Reading EmacsImport::read(const std::vector<fs::path>& files,
                                       const std::optional<std::vector<fs::path>>& doomDefaults) {
    struct Text {
        std::u16string name;
        std::u16string text;
        bool user = true;
    };
    Reading reading;
    auto& result = reading.result;
    std::vector<Text> texts;
    for (const auto& file : files) {
        std::u16string why;
        auto text = readText(file, &why);
        if (!text) {
            result.problems.push_back(u"Can't read " + utf8ToUtf16(file.string()) + u": " + why + u".");
            continue;
        }
        texts.push_back({utf8ToUtf16(file.filename().string()), std::move(*text), true});
    }
    result.isDoom = std::any_of(texts.begin(), texts.end(), [](const Text& t) {
        return t.text.find(u"(doom!") != std::u16string::npos ||
               t.text.find(u"(map! ") != std::u16string::npos ||
               t.text.find(u"(after! ") != std::u16string::npos;
    });
    if (result.isDoom) {
        for (const auto& file : doomDefaults ? *doomDefaults : doomDefaultFiles()) {
            auto text = readText(file);
            if (!text) continue; // Doom's own files are a bonus; a missing one is no problem of the user's
            // Each goes in front, so Doom's files come before the user's and
            // in the reverse of the given order.
            texts.insert(texts.begin(), Text{u"Doom", std::move(*text), false});
            result.doomDefaultsRead = true;
        }
    }
    for (const auto& text : texts) {
        std::vector<LispReader::Form> forms;
        try {
            forms = LispReader::read(text.text);
        } catch (const LispReader::ReadError& error) {
            result.problems.push_back(text.name + u": " + utf8ToUtf16(error.what()));
            continue;
        }
        auto& scanner = reading.scanner;
        scanner.nestedTooDeeply = false;
        for (const auto& form : forms) {
            const std::u16string source =
                text.user ? text.name + u":" + utf8ToUtf16(std::to_string(form.line)) : u"Doom default";
            scanner.visit(form.sexp, source, text.user ? 1 : 0, false, false, !text.user);
        }
        if (scanner.nestedTooDeeply)
            result.problems.push_back(text.name + u": forms nested too deeply were skipped");
        scanner.nestedTooDeeply = false;
    }
    return reading;
}

} // namespace quivane
