#pragma once

#include <memory>

#include "OrgCore/Export/HTMLCodeStyle.h"
#include "OrgPresentation/Styles/StyleRole.h"
#include "OrgPresentation/Theme/ThemeSpec.h"

namespace quivane {

// HTML export's code style from the application's highlighter and theme: the
// classes are the token categories' CSS classes (tokens without one are left
// out), and the style sheet holds one colour rule per class that the theme's
// own light table colours, then the dark ones inside a
// "prefers-color-scheme: dark" media query. The theme is read once; the
// highlighter is kept.
HTMLCodeStyle makeHTMLCodeStyle(std::shared_ptr<CodeHighlighter> highlighter, const ThemeSpec& theme);

// The style sheet alone.
std::u16string htmlCodeStyleSheet(const ThemeSpec& theme);

} // namespace quivane
