/*
 * Decides whether source listings in a given language count as fontified. The language is first
 * looked up in a small table of languages that go by another mode name; the mode found there, or
 * the language itself when it has no entry, is then sought in a fixed set of mode names. Both
 * tables are built from literals on first use and stay unchanged afterwards, so the answer depends
 * on the argument alone. Matching is exact and case-sensitive, and an unknown name counts as not
 * fontified.
 */
#include "OrgCore/Export/ODTSourceModes.h"

#include <unordered_map>
#include <unordered_set>

#include "OrgCore/Export/ExportText.h"

namespace quivane::ODTSourceModes {

namespace {

// The editing modes whose listings count as fontified, one text split once.
const char16_t* const modeNames =
    u"table--cell-describe Buffer-menu Buffer-menu-group-by Info LaTeX TeX abbrev add-minor allout\n"
    u"allout-widgets antlr antlr-v4 archive array artist asm authinfo auto-composition auto-compression\n"
    u"auto-encryption auto-fill auto-image-file auto-insert auto-lower auto-raise auto-revert\n"
    u"auto-revert-tail auto-save auto-save-visited autoconf awk bash-ts bat bibtex bibtex-style\n"
    u"binary-overwrite blink-cursor bovine-grammar buffer-face bug-reference bug-reference-prog button c\n"
    u"c++ c++-ts c-initialize-cc c-or-c++ c-or-c++-ts c-ts calendar capitalized-words center-line\n"
    u"cfengine-auto cfengine2 cfengine3 change-log checkdoc-minor cl-font-lock-built-in\n"
    u"cl-old-struct-compat clean cmake-ts column-number comint comint-fontify-input common-lisp\n"
    u"compilation compilation-minor compilation-shell-minor completion-in-region completion-list\n"
    u"completion-preview conf conf-colon conf-desktop conf-javaprop conf-npmrc conf-ppd conf-space\n"
    u"conf-toml conf-unix conf-windows conf-xdefaults context-menu cperl csharp csharp-ts css css-ts cua\n"
    u"cua-rectangle-mark cua-selection current-input cursor-face-highlight cursor-intangible cursor-sensor\n"
    u"custom-group-of custom-set-minor customize cvs-status cwarn dcl decipher delete-selection\n"
    u"delete-selection-local delete-trailing-whitespace delphi describe describe-minor desktop-save diary\n"
    u"dictionary dictionary-tooltip diff diff-minor dired dirtrack display-battery\n"
    u"display-fill-column-indicator display-line-numbers display-time dns doc-view doc-view-minor\n"
    u"dockerfile-ts doctex double dsssl dynamic-completion ebrowse-member ebrowse-tree edit-abbrevs\n"
    u"editorconfig editorconfig-conf eldoc electric-indent electric-indent-local electric-layout\n"
    u"electric-layout-local electric-pair electric-pair-local electric-quote electric-quote-local\n"
    u"elide-head elisp-byte-code elixir-ts emacs-authors emacs-lisp emacs-lock emacs-news emacs-news-view\n"
    u"enriched epa-global-mail epa-mail erts eshell etags-regen etc-authors eww f90 fido fido-vertical\n"
    u"file-name-shadow find-function flymake flyspell flyspell-prog follow font-lock font-lock-change\n"
    u"font-lock-value-in-major footnote forms fortran frame--current-background frame--current-backround\n"
    u"frame-set-background frame-terminal-default-bg fundamental gdb-script generic glasses\n"
    u"global-auto-composition global-auto-revert global-completion-preview global-cwarn\n"
    u"global-dictionary-tooltip global-display-fill-column-indicator global-display-line-numbers\n"
    u"global-ede global-eldoc global-font-lock global-goto-address global-hi-lock global-highlight-changes\n"
    u"global-hl-line global-prettify-symbols global-reveal global-so-long global-subword global-superword\n"
    u"global-tab-line global-visual-line global-visual-wrap-prefix global-whitespace\n"
    u"global-whitespace-newline global-window-tool-bar global-word-wrap-whitespace global-xref-mouse\n"
    u"glyphless-display gnus-mailing-list gnus-score go-mod-ts go-ts go-work-ts goto-address\n"
    u"goto-address-prog gpm-mouse grep gud-tooltip header-line-indent heex-ts help hexl hi-lock hide-ifdef\n"
    u"highlight-changes highlight-changes-visible hl-line hs-indentation hs-minor html html-ts icalendar\n"
    u"icomplete icomplete-vertical icon idl ido iimage image image-dired-minor image-minor\n"
    u"indent-according-to indent-tabs indented-text isearch isearch--describe-regexp\n"
    u"isearch--describe-word isearch-describe isearch-fold-quotes ispell-minor iswitchb java java-ts\n"
    u"javascript jit-lock jit-lock-debug js js-base js-json js-jsx js-ts json-ts kill-ring-deindent latex\n"
    u"ld-script less-css line-number lisp lisp-data lisp-interaction lock-file log-view lost-selection lua\n"
    u"lua-ts m2 m4 mail mail-abbrevs makefile makefile-automake makefile-bsdmake makefile-gmake\n"
    u"makefile-imake makefile-makepp master menu-bar menu-bar-display-line-numbers mercury message\n"
    u"messages-buffer metafont metapost mh-folder mhtml mhtml-ts midnight minibuffer\n"
    u"minibuffer-depth-indicate minibuffer-electric-default minibuffer-inactive minibuffer-nonselected\n"
    u"minibuffer-regexp mixal mode-line-invisible modula-2 mouse-avoidance mouse-shift-adjust mouse-wheel\n"
    u"msb next-error-follow-minor normal normal-erase-is-backspace nroff nxml objc occur occur-edit octave\n"
    u"octave-maybe opascal org org-agenda org-agenda-archives org-agenda-clockreport org-agenda-entry-text\n"
    u"org-agenda-follow org-agenda-log org-babel-interpret-file org-beamer org-cdlatex org-check-for-org\n"
    u"org-element--next org-export-stack org-fontify-like-in-org org-indent org-list-checkbox-radio\n"
    u"org-num org-run-like-in-org org-src org-src-get-lang org-table-follow-field org-table-header-line\n"
    u"orgtbl outline outline-minor overwrite package-autosuggest paragraph-indent-minor\n"
    u"paragraph-indent-text pascal pending-delete perl php-ts picture pike pixel-scroll\n"
    u"pixel-scroll-precision plain-TeX plain-tex plstore pr-toggle pr-txt prettify-special-glyphs\n"
    u"prettify-symbols process-menu prog prolog ps python python-base python-ts rcirc-track-minor\n"
    u"read-extended-command read-only recentf rectangle-mark refill reftex reftex-index-phrases\n"
    u"reftex-isearch-minor repeat reveal rmail rng-validate rst rst-minor ruby ruby-base ruby-ts ruler\n"
    u"rust-ts save-place save-place-local savehist scheme scroll-all scroll-lock scss semantic server ses\n"
    u"set-auto set-binary set-buffer-major set-input set-input-interrupt set-input-meta sgml sh\n"
    u"sh--redirect-bash-ts sh-base sh-electric-here-document shell-script show-paren show-paren-local\n"
    u"sieve simula size-indication slitex smerge snmp snmpv2 so-long so-long-minor special speedbar-frame\n"
    u"speedbar-window sql srecode-template srt strokes subword superword system-taskbar tab-bar\n"
    u"tab-bar-history tab-line tab-switcher table-fixed-width tabulated-list tags-table tar tcl\n"
    u"temp-buffer-resize tex texinfo text tildify todo todo-archive todo-filtered-items toggle-rot13\n"
    u"toggle-viper toml-ts tooltip tooltip-show-help-non transient-mark treesit--explorer-tree\n"
    u"treesit--read-major treesit-explore treesit-inspect tsx-ts tty-tip turn-off-follow\n"
    u"turn-on-auto-revert turn-on-auto-revert-tail turn-on-eldoc turn-on-follow turn-on-gnus-dired\n"
    u"turn-on-gnus-mailing-list turn-on-prettify-symbols turn-on-visual-line type-break typescript-ts\n"
    u"typescript-ts-base undelete-frame universal-argument- url-handler variable-pitch vc vc-auto-revert\n"
    u"vera verilog vhdl view viper visible visual-line visual-wrap-prefix wdired-change-to-wdired\n"
    u"which-function which-key which-key-show-full-major which-key-show-major whitespace\n"
    u"whitespace-newline whitespace-page-delimiters widget-minor windmove window-divider window-tool-bar\n"
    u"winner wisent-grammar word-wrap-whitespace xml xref-mouse xterm-mouse yaml-ts zone\n";

// The set lives until the program ends, so the reference handed out stays valid between calls. A
// function-local static is initialised once even when several threads arrive together, and the set
// is const from then on, so concurrent lookups need no lock.
const std::unordered_set<std::u16string>& modes() {
    static const std::unordered_set<std::u16string> set = [] {
        std::unordered_set<std::u16string> out;
        // The rows of modeNames are adjacent literals that join into one text, so the line break
        // closing each row is what parts its last word from the first word of the next. A row
        // added without it would fuse two names into one that matches neither. Case is kept, which
        // makes "LaTeX" and "latex" separate entries.
        for (const auto w : ExportText::words(modeNames))
            out.emplace(w);
        return out;
    }();
    return set;
}

// An entry here does not by itself make a language fontified: "asymptote", "dot" and "ocaml" lead
// to "asy", "graphviz-dot" and "tuareg", which the mode set does not hold, so their listings count
// as plain. A language with an entry is judged by its target alone, so adding "ocaml" to the mode
// names would change nothing for it.
const std::unordered_map<std::u16string, std::u16string>& langModes() {
    static const std::unordered_map<std::u16string, std::u16string> map = [] {
        // Entries are needed where the language name is not itself the wanted mode name: "C" has
        // one because the set holds "c" in lower case, and "toml" because the set holds
        // "conf-toml" and "toml-ts" but no plain "toml".
        std::unordered_map<std::u16string, std::u16string> out{
            {u"C", u"c"},
            {u"C++", u"c++"},
            {u"asymptote", u"asy"},
            {u"beamer", u"latex"},
            {u"calc", u"fundamental"},
            {u"cpp", u"c++"},
            {u"ditaa", u"artist"},
            {u"desktop", u"conf-desktop"},
            {u"dot", u"graphviz-dot"},
            {u"elisp", u"emacs-lisp"},
            {u"ocaml", u"tuareg"},
            {u"screen", u"shell-script"},
            {u"sqlite", u"sql"},
            {u"toml", u"conf-toml"},
        };
        // The shells share the one mode "sh", and the space that ends the first row of names keeps
        // "csh" and "ksh88" apart. emplace leaves an existing key alone, so a shell that also
        // stood in the list above would keep the mode given there.
        for (const auto shell :
             ExportText::words(u"shell ash sh bash jsh bash2 dash dtksh ksh es rc itcsh tcsh jcsh csh "
                               u"ksh88 oash pdksh mksh posix wksh wsh zsh rpm"))
            out.emplace(shell, u"sh");
        return out;
    }();
    return map;
}

} // namespace

// Counts distinct names, because the set holds a repeated word once. The languages of the second
// table add nothing to the figure, and a first call builds the set.
std::size_t modeCount() {
    return modes().size();
}

// Follows at most one step through the language table; a mode found there is not looked up in it
// again. "bash" leads to "sh", which is in the set, so the result is true. "python" has no entry
// but is a mode name itself, so it is true as well. "rust" has no entry and the set holds just
// "rust-ts", so it is false.
bool fontified(std::u16string_view language) {
    // Both containers are keyed by std::u16string and their default lookups take that type, not a
    // view, so one copy is made here and serves both.
    const std::u16string key(language);
    const auto& map = langModes();
    const auto mode = map.find(key);
    // The end test has to come first, since `mode` may be dereferenced only when an entry was
    // found. Both choices are existing strings, so picking one copies nothing.
    return modes().count(mode == map.end() ? key : mode->second) > 0;
}

} // namespace quivane::ODTSourceModes
