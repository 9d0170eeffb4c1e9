/*
 * Holds the text reader to two promises: a well-formed text parses into a document that can be
 * queried, and a damaged one fails with an exact message. Parse takes the text from memory, and
 * the file name beside it only has to reappear at the front of each error. The parsed document
 * then feeds the property lookup, the callback collection and the constants header.
 */
#include "platform/ui/uir_format.h"

#include <gtest/gtest.h>

namespace {

TEST(UirFormat, ReadsPanelsPagesAndMenuBars)
{
    // In a raw string the backslash and quote reach the parser as written, so the title exercises
    // the parser's own unescaping.
    const char* text = R"(# comment
panel 7 DLG
  title "Окно \"7\""   # trailing comment
  control 3 OK button
    label "OK"
    callback OkCallback
  end
  control 4 TABS tab
    page FIRST "Первая"
      control 2 NAME string
      end
    end
  end
end
menubar 2 BAR
  menu 10 FILE "Файл" callback FileCb
    item 11 QUIT "Выход" shortcut "Ctrl+Q" callback QuitCb checked
    separator
  end
end
)";
    const uir::ParseResult r = uir::Parse(text, "t.uir");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.doc.panels.size(), 1u);
    const uir::Node& p = r.doc.panels[0];
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(uir::FindProperty(p, "title")->args[0], "Окно \"7\"");
    ASSERT_EQ(p.children.size(), 2u);
    EXPECT_EQ(p.children[1].children[0].text, "Первая");
    std::vector<std::string> callbacks;
    uir::CollectCallbackNames(p, callbacks);
    uir::CollectCallbackNames(r.doc.menubars[0], callbacks);
    // Each call appends to the same vector, so the panel's name comes first, then the menu's, then
    // its item's.
    EXPECT_EQ(callbacks, (std::vector<std::string>{"OkCallback", "FileCb", "QuitCb"}));

    const std::string header = uir::GenerateConstantsHeader(r.doc, "t.uir");
    // A page carries no number in the text and the first gets 0. Its name replaces that of the tab
    // control in the prefix: DLG_FIRST_NAME has no TABS in it.
    for (const char* line : {"inline constexpr int DLG = 7;", "inline constexpr int DLG_OK = 3;",
                             "inline constexpr int DLG_FIRST = 0;", "inline constexpr int DLG_FIRST_NAME = 2;",
                             "inline constexpr int BAR_FILE_QUIT = 11;"})
        EXPECT_NE(header.find(line), std::string::npos) << line;
}

TEST(UirFormat, ReportsWhereAFileIsBroken)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // An unclosed block is reported at the line that opened it, a duplicate at its second use. A
    // menu and its items share one set of numbers, so item 2 inside menu 2 clashes.
    const Case cases[] = {
        {"panel 1 P\n  title \"x\n", "t.uir:2: unterminated text"},
        {"panel 1 P\n  control 2 A button\n  end\n", "t.uir:1: 'panel' without 'end'"},
        {"panel 1 P\n  control 2 A button\n  end\n  control 2 B button\n  end\nend\n",
         "t.uir:4: duplicate control number 2"},
        {"panel 1 P\nend\npanel 1 Q\nend\n", "t.uir:3: duplicate panel number 1"},
        {"panel x P\nend\n", "t.uir:1: expected a number, found 'x'"},
        {"panel 1 lower\nend\n", "t.uir:1: expected an upper-case name, found 'lower'"},
        {"menubar 1 B\n  menu 2 M \"m\"\n    item 2 I \"i\"\n  end\nend\n", "t.uir:3: duplicate menu number 2"},
        {"window 1 W\n", "t.uir:1: expected 'panel' or 'menubar', found 'window'"},
        // Sizes and positions are bounded: a damaged file cannot ask for a
        // panel of gigabytes.
        {"panel 1 P\n  size 8200300 600\nend\n", "t.uir:2: 'size' must be from 0 to 8192 pixels, found 8200300"},
        {"panel 1 P\n  control 2 A button\n    size 100 -4\n  end\nend\n",
         "t.uir:3: 'size' must be from 0 to 8192 pixels, found -4"},
        {"panel 1 P\n  control 2 A button\n    at 99999999999 0\n  end\nend\n",
         "t.uir:3: expected a number, found '99999999999'"},
        {"panel 1 P\n  control 2 A tab\n    page G \"g\"\n      control 3 B button\n        at 0 -9000\n      end\n"
         "    end\n  end\nend\n",
         "t.uir:5: 'at' must be from -8192 to 8192 pixels, found -9000"},
    };
    for (const Case& c : cases) {
        const uir::ParseResult r = uir::Parse(c.text, "t.uir");
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

} // namespace
