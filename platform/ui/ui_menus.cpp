// Menu bars: loading, showing on a panel, item marks, dimming and texts.
#include "platform/ui/ui_internal.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace ui_detail {

// Builds menu bars from resource nodes and keeps each as a record in S().menuBars, found by
// handle, with its menus and items in one map by number. The public functions pass a closure to
// PostToUi or WaitForUi, and each closure looks up its handles afresh there instead of holding a
// pointer from an earlier call. A click runs from the QAction through the lambda in ConnectAction
// to DispatchMenu, carrying the bar handle and item number. Panel and bar point at each other, by
// Panel::menuBar and MenuBarRec::panel, so code that changes one side must change the other.
MenuBarRec* FindBar(int handle)
{
    auto it = S().menuBars.find(handle);
    return it == S().menuBars.end() ? nullptr : &it->second;
}

// Menus and items share one map per bar, so a number may name either kind. Null covers both an
// unknown bar and a number the bar does not have.
MenuEntry* FindEntry(int bar, int item)
{
    MenuBarRec* b = FindBar(bar);
    if (b == nullptr)
        return nullptr;
    auto it = b->entries.find(item);
    return it == b->entries.end() ? nullptr : &it->second;
}

// A menu's title is driven through QMenu::menuAction(), so dimming, hiding or renaming a menu uses
// the same QAction calls as an item. The result can be null, and callers test it before use.
QAction* ActionOf(MenuEntry& e) { return e.isMenu && e.menu ? e.menu->menuAction() : e.action.data(); }

namespace {

// Menus keep the check mark the program gave them: a user's choice only
// calls the callback, which decides about the mark.
void ConnectAction(QAction* action, int bar, int number)
{
    // Qt flips a checkable action before it emits triggered, so the stored mark is put back first:
    // with checked true, the click clears the mark and setChecked(true) restores it. setChecked
    // does not emit triggered, so this cannot loop. The lambda captures numbers, not the entry's
    // address, because BuildMenuBar connects before the entry reaches its final place.
    QObject::connect(action, &QAction::triggered, action, [bar, number] {
        if (MenuEntry* e = FindEntry(bar, number); e != nullptr && ActionOf(*e) != nullptr)
            ActionOf(*e)->setChecked(e->checked);
        // Stays last: the callback may discard the bar, and nothing here touches the entry after
        // it.
        DispatchMenu(bar, number);
    });
}

void ApplyItemFlags(QAction* action, MenuEntry& e, const uir::Node& node)
{
    // The presence of the property is what counts; its arguments are not read. An item without it
    // is not made checkable until SetMenuBarAttribute sets ATTR_CHECKED.
    if (uir::FindProperty(node, "checked") != nullptr) {
        e.checked = true;
        action->setCheckable(true);
        action->setChecked(true);
    }
    if (uir::FindProperty(node, "dimmed") != nullptr)
        action->setEnabled(false);
    if (const uir::Property* cb = uir::FindProperty(node, "callback"); cb != nullptr && !cb->args.empty())
        FindRegisteredMenu(cb->args[0], &e.callback);
}

int BuildMenuBar(const uir::Node& node)
{
    const int handle = NewHandle();
    MenuBarRec rec;
    rec.handle = handle;
    rec.resourceNumber = node.number;
    rec.bar = std::make_unique<QMenuBar>();
    // Keeps the bar an ordinary widget inside the window instead of handing it to the desktop's
    // own menu area; PanelWindow measures it and lays it out as a band.
    rec.bar->setNativeMenuBar(false);
    for (const uir::Node& m : node.children) {
        MenuEntry menuEntry;
        menuEntry.number = m.number;
        if (m.children.empty()) {
            // A menu without items is a command of its own on the bar.
            QAction* action = rec.bar->addAction(Q(m.text));
            menuEntry.action = action;
            // Must come before the emplace below, which stores a copy of menuEntry: a mark or
            // callback set on the local afterwards would not reach the map.
            ApplyItemFlags(action, menuEntry, m);
            ConnectAction(action, handle, m.number);
            rec.entries.emplace(m.number, menuEntry);
            continue;
        }
        QMenu* menu = rec.bar->addMenu(Q(m.text));
        menuEntry.isMenu = true;
        menuEntry.menu = menu;
        ApplyItemFlags(menu->menuAction(), menuEntry, m);
        rec.entries.emplace(m.number, menuEntry);
        for (const uir::Node& it : m.children) {
            if (it.kind == "separator") {
                menu->addSeparator();
                continue;
            }
            MenuEntry e;
            e.number = it.number;
            QAction* action = menu->addAction(Q(it.text));
            e.action = action;
            if (const uir::Property* key = uir::FindProperty(it, "shortcut"); key != nullptr && !key->args.empty()) {
                action->setShortcut(QKeySequence(Q(key->args[0])));
                // The shortcut answers while the window that holds the bar is active, which is why
                // ActivateNextWindow takes care that some window is.
                action->setShortcutContext(Qt::WindowShortcut);
            }
            ApplyItemFlags(action, e, it);
            ConnectAction(action, handle, it.number);
            rec.entries.emplace(it.number, e);
        }
    }
    // Moving the record leaves the QMenuBar where it is, since the record holds it by unique_ptr;
    // the connected lambdas know the bar by handle.
    S().menuBars.emplace(handle, std::move(rec));
    return handle;
}

// Undoes the link from both sides. The test against bar.handle keeps a panel that shows another
// bar by now from losing that one. The widget survives, as AttachMenuBar with null hides it and
// takes it out of the window.
void Detach(MenuBarRec& bar)
{
    if (Panel* p = FindPanel(bar.panel); p != nullptr && p->menuBar == bar.handle) {
        AttachMenuBar(*p, nullptr);
        p->menuBar = 0;
    }
    bar.panel = 0;
}

} // namespace
} // namespace ui_detail

using namespace ui_detail;

int LoadMenuBar(int panel, const char* fileName, int menuBarResourceNumber)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    const std::string file = fileName != nullptr ? fileName : "";
    return WaitForUi([=] {
        if (panel != 0 && FindPanel(panel) == nullptr)
            return UIE_BAD_PANEL;
        std::shared_ptr<const uir::Document> doc;
        if (const int r = ReadResource(file.c_str(), &doc); r < 0)
            return r;
        for (const uir::Node& n : doc->menubars) {
            if (n.number != menuBarResourceNumber)
                continue;
            // Checked before anything is built, so a failure leaves no half-made bar behind.
            if (const int r = CheckCallbacks(n, file + ": menu bar " + std::to_string(n.number)); r < 0)
                return r;
            const int handle = BuildMenuBar(n);
            if (panel != 0)
                SetPanelMenuBar(panel, handle);
            return handle;
        }
        return LoadError(UIE_NO_SUCH_RESOURCE, file + ": no menu bar " + std::to_string(menuBarResourceNumber));
    });
}

int SetPanelMenuBar(int panel, int menuBar)
{
    return PostToUi([=] {
        Panel* p = FindPanel(panel);
        if (p == nullptr)
            return UIE_BAD_PANEL;
        MenuBarRec* bar = menuBar != 0 ? FindBar(menuBar) : nullptr;
        if (menuBar != 0 && bar == nullptr)
            return UIE_BAD_MENU;
        // If the panel is given the bar it already shows, old and bar are the same record; its
        // panel is 0 by the time Detach runs, so the widget is not taken out and put back.
        if (MenuBarRec* old = FindBar(p->menuBar); old != nullptr)
            old->panel = 0;
        // A bar lies on one panel at a time, so it leaves its former panel before it joins this
        // one.
        if (bar != nullptr)
            Detach(*bar);
        const int r = AttachMenuBar(*p, bar != nullptr ? bar->bar.get() : nullptr);
        if (r < 0)
            return r;
        p->menuBar = menuBar;
        if (bar != nullptr)
            bar->panel = panel;
        return 0;
    });
}

int GetPanelMenuBar(int panel)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        Panel* p = FindPanel(panel);
        return p == nullptr ? UIE_BAD_PANEL : p->menuBar;
    });
}

int DiscardMenuBar(int menuBar)
{
    return PostToUi([=] {
        MenuBarRec* bar = FindBar(menuBar);
        if (bar == nullptr)
            return UIE_BAD_MENU;
        Detach(*bar);
        // Later: the bar may be discarded from one of its own item callbacks.
        QMenuBar* widget = bar->bar.release();
        widget->hide();
        widget->deleteLater();
        // The unique_ptr has released the widget by now, so erasing the record does not delete it
        // at once.
        S().menuBars.erase(menuBar);
        return 0;
    });
}

int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, int value)
{
    return PostToUi([=] {
        if (FindBar(menuBar) == nullptr)
            return UIE_BAD_MENU;
        MenuEntry* e = FindEntry(menuBar, itemOrMenu);
        QAction* action = e != nullptr ? ActionOf(*e) : nullptr;
        if (action == nullptr)
            return UIE_BAD_MENU;
        switch (attribute) {
        case ATTR_CHECKED:
            // Record and action are set together: ConnectAction restores the mark from e->checked
            // after a click, so a mark set on the action alone would be lost at the next one.
            e->checked = value != 0;
            action->setCheckable(true);
            action->setChecked(e->checked);
            return 0;
        case ATTR_DIMMED:
        case ATTR_MENU_DIMMED: action->setEnabled(value == 0); return 0;
        case ATTR_VISIBLE: action->setVisible(value != 0); return 0;
        default: return UIE_BAD_ATTRIBUTE;
        }
    });
}

int SetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, const char* value)
{
    // Copied because the closure captures by value: a captured pointer would still depend on the
    // caller's buffer.
    const std::string text = value != nullptr ? value : "";
    return PostToUi([=] {
        if (FindBar(menuBar) == nullptr)
            return UIE_BAD_MENU;
        MenuEntry* e = FindEntry(menuBar, itemOrMenu);
        QAction* action = e != nullptr ? ActionOf(*e) : nullptr;
        if (action == nullptr)
            return UIE_BAD_MENU;
        if (attribute != ATTR_ITEM_NAME && attribute != ATTR_MENU_NAME)
            return UIE_BAD_ATTRIBUTE;
        action->setText(Q(text));
        return 0;
    });
}

int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, int* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        if (FindBar(menuBar) == nullptr)
            return UIE_BAD_MENU;
        MenuEntry* e = FindEntry(menuBar, itemOrMenu);
        QAction* action = e != nullptr ? ActionOf(*e) : nullptr;
        if (action == nullptr)
            return UIE_BAD_MENU;
        int v = 0;
        switch (attribute) {
        case ATTR_CHECKED: v = e->checked ? 1 : 0; break;
        case ATTR_DIMMED:
        case ATTR_MENU_DIMMED: v = action->isEnabled() ? 0 : 1; break;
        case ATTR_VISIBLE: v = action->isVisible() ? 1 : 0; break;
        default: return UIE_BAD_ATTRIBUTE;
        }
        // A null value makes the call a mere test of handle, item and attribute. On an error the
        // caller's variable is left as it was.
        if (value != nullptr)
            *value = v;
        return 0;
    });
}

int GetMenuBarAttribute(int menuBar, int itemOrMenu, int attribute, std::string* value)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        if (FindBar(menuBar) == nullptr)
            return UIE_BAD_MENU;
        MenuEntry* e = FindEntry(menuBar, itemOrMenu);
        QAction* action = e != nullptr ? ActionOf(*e) : nullptr;
        if (action == nullptr)
            return UIE_BAD_MENU;
        if (attribute != ATTR_ITEM_NAME && attribute != ATTR_MENU_NAME)
            return UIE_BAD_ATTRIBUTE;
        if (value != nullptr)
            *value = U(action->text());
        return 0;
    });
}

int InstallMenuCallback(int menuBar, int itemOrMenu, MenuCallbackPtr fn, void* callbackData)
{
    return PostToUi([=] {
        MenuEntry* e = FindEntry(menuBar, itemOrMenu);
        if (e == nullptr)
            return UIE_BAD_MENU;
        // Replaces the callback the resource may have named. Function and data change in the same
        // closure.
        e->callback = fn;
        e->callbackData = callbackData;
        return 0;
    });
}
