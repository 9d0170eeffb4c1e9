/*
 * Reads the text that describes panels and menu bars into a tree of nodes, checks the tree, and
 * writes the tree's names and numbers out as C++ constants. Parse drives the reading: a Parser
 * splits the text line by line into tokens and nests blocks by recursion, then separate passes
 * over the finished tree look for duplicate numbers and out-of-range pixels. Both stages report
 * trouble by throwing ParseError, which Parse turns into one "file:line: reason" text, so the
 * first error ends the work. FindProperty, CollectCallbackNames and GenerateConstantsHeader then
 * read a finished tree and do no checks of their own.
 */
#include "platform/ui/uir_format.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace uir {
namespace {

// Not derived from std::exception, so a handler for that class does not stop it; Parse catches it
// by its own type and puts the file name in front.
struct ParseError {
    int line;
    std::string what;
};

// Splits a line into words and quoted texts ("a \"b\" \\ \n"); '#' outside
// quotes ends the line.
std::vector<std::string> Tokenize(std::string_view line, int lineNo)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The carriage return counts as a blank, so files with Windows line ends give the same
        // tokens.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        std::string token;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    d = e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                token += d;
            }
            if (!closed)
                throw ParseError{lineNo, "unterminated text"};
            // Mark quoted tokens so that "end" in quotes is not a keyword.
            tokens.push_back("\x01" + token);
            continue;
        }
        // A '#' ends a bare word even without a blank before it: "10#x" gives the token "10", and
        // the outer loop then drops the rest.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
            token += line[i++];
        tokens.push_back(token);
    }
    return tokens;
}

bool IsQuoted(const std::string& token) { return !token.empty() && token[0] == '\x01'; }
std::string Unquote(const std::string& token) { return IsQuoted(token) ? token.substr(1) : token; }

int ParseNumber(const std::string& token, int lineNo)
{
    int value = 0;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // from_chars stops at the first character that does not fit, so "12px" reads 12 with ptr short
    // of the end and is refused. A value too large for int sets ec, and an empty token does so
    // too.
    if (ec != std::errc() || ptr != last || IsQuoted(token))
        throw ParseError{lineNo, "expected a number, found '" + Unquote(token) + "'"};
    return value;
}

std::string ParseName(const std::string& token, int lineNo)
{
    // Names are joined with '_' into C++ identifiers by AddConstant, so lower case, punctuation
    // and a leading digit are refused here, with the line at hand.
    const bool valid = !token.empty() && !IsQuoted(token) &&
                       std::all_of(token.begin(), token.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                       }) &&
                       !(token[0] >= '0' && token[0] <= '9');
    if (!valid)
        throw ParseError{lineNo, "expected an upper-case name, found '" + Unquote(token) + "'"};
    return token;
}

const std::string& Arg(const std::vector<std::string>& tokens, std::size_t i, int lineNo, const char* what)
{
    // The result refers into the token list, so it must be used or copied before NextLine replaces
    // that list.
    if (i >= tokens.size())
        throw ParseError{lineNo, std::string("missing ") + what};
    return tokens[i];
}

// Inline "key value" pairs after the fixed fields of an item or menu line.
// Flags (checked, dimmed) take no value.
void ParseInlineProperties(Node& node, const std::vector<std::string>& tokens, std::size_t from, int lineNo)
{
    for (std::size_t i = from; i < tokens.size(); ++i) {
        Property p;
        p.key = Unquote(tokens[i]);
        p.line = lineNo;
        if (p.key == "checked" || p.key == "dimmed") {
            node.props.push_back(p);
            continue;
        }
        if (p.key != "shortcut" && p.key != "callback")
            throw ParseError{lineNo, "unknown item setting '" + p.key + "'"};
        // The ++i steps onto the value, so the loop goes on with the next key: in "shortcut F2
        // dimmed" the second round starts at "dimmed". A key at the end of the line gives "missing
        // value".
        p.args.push_back(Unquote(Arg(tokens, ++i, lineNo, "value")));
        node.props.push_back(p);
    }
}

// Recursive descent with one line of look-at: tokens_ and lineNo_ describe the line read last, and
// Run, Header and Body share them. The position is not set back, so an object serves for one Run.
class Parser {
public:
    Parser(std::string_view text) : text_(text) {}

    Document Run()
    {
        Document doc;
        while (NextLine()) {
            // A reference into tokens_, which Body overwrites as it reads on; head must not be
            // used after Body has run.
            const std::string& head = tokens_[0];
            if (head == "panel") {
                Node n = Header("panel", true, false);
                Body(n);
                doc.panels.push_back(std::move(n));
            } else if (head == "menubar") {
                Node n = Header("menubar", true, false);
                Body(n);
                doc.menubars.push_back(std::move(n));
            } else {
                throw ParseError{lineNo_, "expected 'panel' or 'menubar', found '" + Unquote(head) + "'"};
            }
        }
        return doc;
    }

private:
    bool NextLine()
    {
        // The "<=" lets an empty last line through; pos_ then becomes size + 1 and ends the loop.
        // For "a\n" (size 2) pos_ goes 0, 2, 3. A true result promises at least one token, so
        // callers may read tokens_[0].
        while (pos_ <= text_.size()) {
            std::size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos)
                end = text_.size();
            const std::string_view line = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
            ++lineNo_;
            tokens_ = Tokenize(line, lineNo_);
            if (!tokens_.empty())
                return true;
        }
        return false;
    }

    Node Header(const char* kind, bool numbered, bool typed)
    {
        Node n;
        n.kind = kind;
        n.line = lineNo_;
        // Token 0 is the keyword, and i moves along the fixed fields after it: "control 3 OK
        // button" gives number 3, name OK and type "button". A further token is an error.
        std::size_t i = 1;
        if (numbered)
            n.number = ParseNumber(Arg(tokens_, i++, lineNo_, "number"), lineNo_);
        n.name = ParseName(Arg(tokens_, i++, lineNo_, "name"), lineNo_);
        if (typed)
            n.type = Unquote(Arg(tokens_, i++, lineNo_, "control kind"));
        if (i < tokens_.size() && std::string(kind) != "menu")
            throw ParseError{lineNo_, "unexpected '" + Unquote(tokens_[i]) + "'"};
        return n;
    }

    // Reads statements up to the matching "end" into node.
    void Body(Node& node)
    {
        while (NextLine()) {
            // Copied, not referred to, because nested Body calls replace tokens_. A quoted "end"
            // carries its mark and so does not match the keyword.
            const std::string head = tokens_[0];
            if (head == "end") {
                if (tokens_.size() > 1)
                    throw ParseError{lineNo_, "unexpected text after 'end'"};
                return;
            }
            if (node.kind == "panel" || node.kind == "page") {
                if (head == "control") {
                    Node c = Header("control", true, true);
                    // The nested call consumes the control's own "end", so the next "end" seen
                    // here belongs to this node.
                    Body(c);
                    node.children.push_back(std::move(c));
                    continue;
                }
            } else if (node.kind == "control" && head == "page") {
                Node p;
                p.kind = "page";
                p.line = lineNo_;
                p.name = ParseName(Arg(tokens_, 1, lineNo_, "page name"), lineNo_);
                p.text = Unquote(Arg(tokens_, 2, lineNo_, "page label"));
                // The page's line, name and label must be taken before this call, which moves
                // tokens_ and lineNo_ on to the page's contents. The same order holds for menus
                // below.
                Body(p);
                node.children.push_back(std::move(p));
                continue;
            } else if (node.kind == "menubar") {
                if (head != "menu")
                    throw ParseError{lineNo_, "expected 'menu' in a menu bar"};
                Node m;
                m.kind = "menu";
                m.line = lineNo_;
                m.number = ParseNumber(Arg(tokens_, 1, lineNo_, "menu number"), lineNo_);
                m.name = ParseName(Arg(tokens_, 2, lineNo_, "menu name"), lineNo_);
                m.text = Unquote(Arg(tokens_, 3, lineNo_, "menu title"));
                ParseInlineProperties(m, tokens_, 4, lineNo_);
                Body(m);
                node.children.push_back(std::move(m));
                continue;
            } else if (node.kind == "menu") {
                if (head == "separator") {
                    Node s;
                    s.kind = "separator";
                    s.line = lineNo_;
                    node.children.push_back(s);
                    continue;
                }
                if (head != "item")
                    throw ParseError{lineNo_, "expected 'item' or 'separator' in a menu"};
                Node it;
                it.kind = "item";
                it.line = lineNo_;
                it.number = ParseNumber(Arg(tokens_, 1, lineNo_, "item number"), lineNo_);
                it.name = ParseName(Arg(tokens_, 2, lineNo_, "item name"), lineNo_);
                it.text = Unquote(Arg(tokens_, 3, lineNo_, "item text"));
                ParseInlineProperties(it, tokens_, 4, lineNo_);
                node.children.push_back(std::move(it));
                continue;
            }
            if (IsQuoted(head))
                throw ParseError{lineNo_, "expected a setting, found a text"};
            // Reached for panels, pages and controls; the menu branches above either continue or
            // throw. The key is stored unchecked, so an unknown setting is not an error here.
            Property p;
            p.key = head;
            p.line = lineNo_;
            for (std::size_t i = 1; i < tokens_.size(); ++i)
                p.args.push_back(Unquote(tokens_[i]));
            node.props.push_back(std::move(p));
        }
        throw ParseError{node.line, "'" + node.kind + "' without 'end'"};
    }

    // A view of the caller's text, which must stay alive until Run returns; tokens are copies.
    std::string_view text_;
    std::size_t pos_ = 0;
    // Raised before a line is split, so the first line is 1; blank and comment lines count too.
    int lineNo_ = 0;
    std::vector<std::string> tokens_;
};

void CheckUniqueNumbers(const std::vector<Node>& nodes, const char* what)
{
    std::set<int> seen;
    for (const Node& n : nodes) {
        // The parser gives pages and separators no number, so they are exempt from this rule.
        if (n.number < 0 && n.kind != "page" && n.kind != "separator")
            throw ParseError{n.line, std::string(what) + " numbers must not be negative"};
        if (n.number >= 0 && !seen.insert(n.number).second)
            throw ParseError{n.line, std::string("duplicate ") + what + " number " + std::to_string(n.number)};
    }
}

void CheckControls(const Node& holder)
{
    // Numbers need to be unique within one panel or one page: control 2 may stand on two pages of
    // the same control, but not twice on one page.
    CheckUniqueNumbers(holder.children, "control");
    for (const Node& c : holder.children)
        for (const Node& page : c.children)
            CheckControls(page);
}

// Sizes and positions are pixels: every one is a whole number within a
// few screens, so a damaged file cannot make a panel of gigabytes.
constexpr int MaxExtent = 8192;

void CheckGeometry(const Node& node)
{
    for (const Property& p : node.props) {
        const bool size = p.key == "size";
        if (!size && p.key != "at")
            continue;
        for (const std::string& arg : p.args) {
            const int value = ParseNumber(arg, p.line);
            // A position may be negative, a size may not: "at -20 5" passes, "size -20 5" is
            // refused. ParseNumber has already refused words and numbers that overflow.
            const int lowest = size ? 0 : -MaxExtent;
            if (value < lowest || value > MaxExtent)
                throw ParseError{p.line, "'" + p.key + "' must be from " + std::to_string(lowest) + " to " +
                                             std::to_string(MaxExtent) + " pixels, found " + arg};
        }
    }
    for (const Node& c : node.children)
        CheckGeometry(c);
}

void CheckMenuBar(const Node& bar)
{
    // Menus and their items share one set of numbers per bar, so they are laid out in one list: a
    // menu 1 holding an item 1 is refused. File order makes the error name the later of the two.
    std::vector<Node> all;
    for (const Node& m : bar.children) {
        all.push_back(m);
        for (const Node& it : m.children)
            if (it.kind == "item")
                all.push_back(it);
    }
    CheckUniqueNumbers(all, "menu");
}

void AddConstant(std::string& out, const std::string& name, int value)
{
    out += "inline constexpr int " + name + " = " + std::to_string(value) + ";\n";
}

void AddControlConstants(std::string& out, const std::string& prefix, const Node& holder)
{
    for (const Node& c : holder.children) {
        AddConstant(out, prefix + "_" + c.name, c.number);
        int pageIndex = 0;
        for (const Node& page : c.children) {
            // A page's constant is its index from 0 in file order, so moving pages changes the
            // values. In panel MAIN, control 4 TABS with pages A and B, and control 2 OK on B,
            // give MAIN_TABS = 4, MAIN_A = 0, MAIN_B = 1 and MAIN_B_OK = 2.
            AddConstant(out, prefix + "_" + page.name, pageIndex++);
            AddControlConstants(out, prefix + "_" + page.name, page);
        }
    }
}

} // namespace

ParseResult Parse(std::string_view text, std::string_view fileName)
{
    ParseResult result;
    try {
        Parser parser(text);
        result.doc = parser.Run();
        CheckUniqueNumbers(result.doc.panels, "panel");
        CheckUniqueNumbers(result.doc.menubars, "menu bar");
        for (const Node& p : result.doc.panels) {
            CheckControls(p);
            CheckGeometry(p);
        }
        for (const Node& b : result.doc.menubars)
            CheckMenuBar(b);
        result.ok = true;
    } catch (const ParseError& e) {
        result.ok = false;
        result.error = std::string(fileName) + ":" + std::to_string(e.line) + ": " + e.what;
        // The checks run after doc has been filled, so it is emptied here: a refused file leaves
        // no partly checked tree behind.
        result.doc = {};
    }
    return result;
}

const Property* FindProperty(const Node& node, std::string_view key)
{
    // Looks at the node's own settings, not its children's, and the first of a repeated key wins.
    // The pointer leads into node.props and is good only while that list stays unchanged.
    for (const Property& p : node.props)
        if (p.key == key)
            return &p;
    return nullptr;
}

void CollectCallbackNames(const Node& node, std::vector<std::string>& names)
{
    // Names are appended in tree order, parent before children, without clearing the list or
    // dropping repeats. Inline menu callbacks are stored under the same key, so one walk serves
    // panels and menu bars.
    for (const Property& p : node.props)
        if (p.key == "callback" && !p.args.empty())
            names.push_back(p.args[0]);
    for (const Node& c : node.children)
        CollectCallbackNames(c, names);
}

std::string GenerateConstantsHeader(const Document& doc, std::string_view sourceName)
{
    std::string out = "// Named numbers of the panels and menu bars of " + std::string(sourceName) +
                      ".\n// Written by the build from that file; edit the file, not this header.\n#pragma once\n\n";
    for (const Node& p : doc.panels) {
        out += "// panel " + p.name + "\n";
        AddConstant(out, p.name, p.number);
        AddControlConstants(out, p.name, p);
        out += "\n";
    }
    for (const Node& b : doc.menubars) {
        out += "// menu bar " + b.name + "\n";
        AddConstant(out, b.name, b.number);
        for (const Node& m : b.children) {
            AddConstant(out, b.name + "_" + m.name, m.number);
            // Items carry the menu's name as well: bar BAR, menu 1 FILE and item 2 QUIT give
            // BAR_FILE = 1 and BAR_FILE_QUIT = 2. Separators have no name to build a constant
            // from.
            for (const Node& it : m.children)
                if (it.kind == "item")
                    AddConstant(out, b.name + "_" + m.name + "_" + it.name, it.number);
        }
        out += "\n";
    }
    return out;
}

} // namespace uir
