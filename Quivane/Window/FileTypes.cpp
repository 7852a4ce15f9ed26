/*
 * Decides from a file's name, and from its first bytes only when the name is not enough, whether
 * it is text and which source language it holds. The two questions are answered separately:
 * language() never reads the file.
 */
#include "Quivane/Window/FileTypes.h"

#include <array>
#include <utility>

#include <QFile>
#include <QMimeDatabase>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::FileTypes {

bool isText(const std::u16string& path) {
    const QString file = QString::fromStdU16String(path);
    const QMimeDatabase types;
    // Matching by extension alone leaves the contents unread; an unknown extension gives the
    // default type and leads to the sample below.
    const QMimeType type = types.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isDefault()) {
        const QString name = type.name();
        // This has to come before the text test, because some media types, such as SVG images,
        // descend from plain text.
        if (name.startsWith(QStringLiteral("image/")) || name.startsWith(QStringLiteral("audio/")) ||
            name.startsWith(QStringLiteral("video/"))) {
            return false;
        }
        return type.inherits(QStringLiteral("text/plain"));
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray head = in.read(8192);
    // NUL is valid in UTF-8, so the check below would let it through.
    if (head.contains('\0')) {
        return false;
    }
    // A cut through the last character of the sample is not a fault.
    for (int trim = 0; trim < 4 && !head.isEmpty(); ++trim) {
        // A UTF-8 character has at most four bytes, so a cut leaves at most three of them. If the
        // sample ends in two bytes of a three-byte character, the first two tries fail and the
        // third, two bytes shorter, succeeds.
        if (isValidUtf8(std::string_view(head.constData(), static_cast<std::size_t>(head.size())))) {
            return true;
        }
        head.chop(1);
    }
    // An empty file never enters the loop and counts as text.
    return head.isEmpty();
}

std::optional<std::u16string> language(std::u16string_view path) {
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 32> byExtension{{
        {u"sh", u"sh"},       {u"bash", u"sh"},      {u"zsh", u"sh"},     {u"py", u"python"},  {u"el", u"emacs-lisp"},
        {u"c", u"c"},         {u"h", u"c"},          {u"cc", u"cpp"},     {u"cpp", u"cpp"},    {u"cxx", u"cpp"},
        {u"hpp", u"cpp"},     {u"hh", u"cpp"},       {u"r", u"r"},        {u"js", u"js"},      {u"mjs", u"js"},
        {u"cjs", u"js"},      {u"java", u"java"},    {u"scm", u"scheme"}, {u"ss", u"scheme"},  {u"clj", u"clojure"},
        {u"cljs", u"clojure"}, {u"cljc", u"clojure"}, {u"edn", u"clojure"}, {u"hs", u"haskell"}, {u"rs", u"rust"},
        {u"go", u"go"},       {u"rb", u"ruby"},      {u"json", u"json"},  {u"yaml", u"yaml"},  {u"yml", u"yaml"},
        {u"toml", u"toml"},   {u"lua", u"lua"},
    }};
    // Only the last path part is searched, so the dot in "conf.d/Makefile" is not taken for an
    // extension.
    const std::size_t slash = path.find_last_of(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(u'.');
    // A leading dot starts a hidden name, not an extension.
    if (dot != std::u16string_view::npos && dot > 0) {
        // Only what follows the last dot counts: "build.test.PY" gives "py" and so python.
        const std::u16string extension = toLowerFull(name.substr(dot + 1));
        for (const auto& [ext, lang] : byExtension)
            if (extension == ext) return std::u16string(lang);
    }
    // Whole names, compared with their letter case; ".zshrc" gets here because its only dot is the
    // leading one.
    for (const std::u16string_view shell : {u"zshrc", u".zshrc", u"bashrc", u".bashrc", u".profile"})
        if (name == shell) return u"sh";
    return std::nullopt;
}

} // namespace quivane::FileTypes
