// The resource file format ("velmora.uir"): plain UTF-8 text, one statement
// a line, '#' starts a comment outside quotes. Blocks end with "end":
//
//   panel <number> <NAME>            a top-level panel
//     title "text" / size <w> <h> / callback <Name>
//     closectrl <control number>  (the close box commits that control)
//     control <number> <NAME> <kind>
//       label "text" / at <top> <left> / size <w> <h> / callback <Name> ...
//       (text messages: wrap, a long text goes on to further lines)
//       page <NAME> "label"          (tab controls) a page: a panel of its own
//         control ... end
//       end
//     end
//   end
//   menubar <number> <NAME>
//     menu <number> <NAME> "title" [callback <Name>]
//       item <number> <NAME> "text" [shortcut "Ctrl+Q"] [callback <Name>] [checked] [dimmed]
//       separator
//     end
//   end
//
// This module only reads the structure; what a property means is up to the
// user-interface layer. It has no toolkit dependency so the build step that
// writes the header of named constants can share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uir {

struct Property {
    std::string key;
    std::vector<std::string> args;
    int line = 0;
};

struct Node {
    std::string kind;        // panel, control, page, menubar, menu, item, separator
    int number = -1;         // -1 where the kind has none (page, separator)
    std::string name;        // upper-case identifier, part of the generated constant names
    std::string type;        // control kind word ("button", "ring", ...)
    std::string text;        // page label, menu title, item text
    std::vector<Property> props;
    std::vector<Node> children;
    int line = 0;
};

struct Document {
    std::vector<Node> panels;
    std::vector<Node> menubars;
};

struct ParseResult {
    bool ok = false;
    std::string error;   // "file:line: what"
    Document doc;
};

ParseResult Parse(std::string_view text, std::string_view fileName);

// First property with this key, or null.
const Property* FindProperty(const Node& node, std::string_view key);

// Every callback name the node and its descendants refer to.
void CollectCallbackNames(const Node& node, std::vector<std::string>& names);

// The header of named constants: panel NAME = number, control
// PANEL_CONTROL = number, page controls PANEL_PAGE_CONTROL, pages
// PANEL_PAGE = page index, menu bars BAR, menus BAR_MENU, items BAR_MENU_ITEM.
std::string GenerateConstantsHeader(const Document& doc, std::string_view sourceName);

} // namespace uir
