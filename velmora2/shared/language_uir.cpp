// Localisation of panels: a panel's table of texts applied in the current
// language, and which table belongs to which panel and page.
#include "shared/language_uir.h"

#include "shared/language.h"
#include "platform/ui/userint.h"

#include <map>
#include <tuple>

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a Cyrillic letter of two
// bytes counts once.
std::size_t CharacterCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// Any number but 1 gives Russian, the same rule as in Msg.
const char* TextOf(const LanguageItemStr& e) { return Language == 1 ? e.en : e.ru; }

void ApplyEntry(int panel, const LanguageItemStr& e)
{
    const char* text = TextOf(e);
    switch (e.kind) {
    case 0:
        // An entry of this kind with another attribute is passed over without effect.
        if (e.attribute == ATTR_LABEL_TEXT)
            SetCtrlAttribute(panel, e.control, ATTR_LABEL_TEXT, ConvertRussian(e.ru, e.en).c_str());
        break;
    // The attribute is both the item's index and its value, so a value read from the list still
    // equals the index after a language change.
    case 1: ReplaceListItem(panel, e.control, e.attribute, text, e.attribute); break;
    case 2:
        if (e.attribute == ATTR_LABEL_TEXT || e.attribute == ATTR_TITLE)
            SetPanelAttribute(panel, ATTR_TITLE, text);
        break;
    case 3: SetTableColumnAttribute(panel, e.control, e.attribute, ATTR_LABEL_TEXT, text); break;
    case 4: SetCtrlAttribute(panel, e.control, e.attribute == 0 ? ATTR_OFF_TEXT : ATTR_ON_TEXT, text); break;
    case 5: SetCtrlVal(panel, e.control, text); break;
    case 6: SetCtrlAttribute(panel, e.control, ATTR_GRAPH_TITLE, text); break;
    case 7:
        SetTabPageAttribute(panel, e.control, e.attribute, ATTR_LABEL_TEXT, ConvertRussian(e.ru, e.en).c_str());
        break;
    case 8:
        // The tool tip is enabled along with its text, so a table entry is enough to make it
        // appear.
        SetCtrlToolTipAttribute(panel, e.control, CTRL_TOOLTIP_ATTR_ENABLE, 1);
        SetCtrlToolTipAttribute(panel, e.control, CTRL_TOOLTIP_ATTR_TEXT, text);
        break;
    case 9: SetCtrlAttribute(panel, e.control, ATTR_LABEL_TEXT, text); break;
    default: break;
    }
}

} // namespace

std::string ConvertRussian(std::string_view ru, std::string_view en, int language)
{
    if (language != 1)
        return std::string(ru);
    const std::size_t ruChars = CharacterCount(ru);
    const std::size_t enChars = CharacterCount(en);
    // The comparison comes first because an unsigned difference would wrap to a huge count when
    // the English is longer. With 6 Russian and 4 English characters, 2 blanks go in front.
    std::string out(ruChars > enChars ? ruChars - enChars : 0, ' ');
    out += en;
    return out;
}

std::string ConvertRussian(std::string_view ru, std::string_view en) { return ConvertRussian(ru, en, Language); }

void SetPanelLanguage(int panel, const LanguageItemStr* table)
{
    if (table == nullptr)
        return;
    // The index is tested before the entry is read, so a table without the -1 entry stops after 50
    // entries; a shorter table must have it.
    for (int i = 0; i < LanguagePanelTableSize && table[i].control != -1; ++i)
        ApplyEntry(panel, table[i]);
}

namespace {

// Key (panel number, tab control, page); tab control 0 is the panel itself.
using PanelKey = std::tuple<int, int, int>;

std::map<PanelKey, const LanguageItemStr*>& PanelTables()
{
    // Built on the first call, so modules may register tables during static initialisation in any
    // order.
    static std::map<PanelKey, const LanguageItemStr*> tables;
    return tables;
}

const LanguageItemStr* FindTable(const PanelKey& key)
{
    // A lookup through operator[] would insert a null entry for each unknown panel; find leaves
    // the map unchanged.
    const auto found = PanelTables().find(key);
    return found == PanelTables().end() ? nullptr : found->second;
}

} // namespace

void RegisterPanelLanguage(int resourceNumber, const LanguageItemStr* table)
{
    // Only the pointer is kept, so the table must outlive its use; registering the same key again
    // replaces the earlier table.
    PanelTables()[PanelKey{resourceNumber, 0, 0}] = table;
}

void RegisterPageLanguage(int resourceNumber, int tabControl, int page, const LanguageItemStr* table)
{
    PanelTables()[PanelKey{resourceNumber, tabControl, page}] = table;
}

const LanguageItemStr* PanelLanguageTable(int resourceNumber) { return FindTable(PanelKey{resourceNumber, 0, 0}); }

const LanguageItemStr* PageLanguageTable(int resourceNumber, int tabControl, int page)
{
    return FindTable(PanelKey{resourceNumber, tabControl, page});
}
