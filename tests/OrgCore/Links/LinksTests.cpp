#include <gtest/gtest.h>

#include "OrgCore/Links/Links.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

TEST(Links, NormalizedTitle) {
    struct Case {
        const char16_t* title;
        const char16_t* normalized;
    };
    const Case cases[] = {
        {u"Plain title", u"Plain title"},
        {u"COMMENT", u""},
        {u"COMMENT Notes", u"Notes"},
        {u"COMMENT  Notes", u"Notes"},
        {u"Comment Notes", u"Comment Notes"},
        {u"COMMENTARY", u"COMMENTARY"},
        {u"[1/3] Weekly   review", u"Weekly review"},
        {u"Done [33%] so far", u"Done so far"},
        {u"a[%]b[/]c", u"a b c"},
        {u"[1/3][50%]", u""},
        {u"Not a cookie [a/b] [12]", u"Not a cookie [a/b] [12]"},
        {u"\tTabs\t\tand  spaces ", u"Tabs and spaces"},
        {u"\u00A0no-break\u3000", u"no-break"},
        {u"line\nbreak ", u"line\nbreak"},
        {u" \n", u"\n"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Links::normalizedTitle(c.title), c.normalized) << utf16ToUtf8(c.title);
}
