// Menus built from the menu resources, the menu bar of a window, item
// state and texts, and the accelerator tables.
#include "platform/qt/qt_backend.h"

#include "platform/qt/qt_platform.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include <functional>

namespace platform::qt {

// ---- Menus ----------------------------------------------------------------------

MenuId QtBackend::LoadMenu(int resource) {
    int count = 0;
    const MenuEntry* entries = FindMenuResource(resource, count);
    if (!entries)
        return 0;
    auto model = std::make_unique<MenuModel>();
    model->resource = resource;
    // The entries nest: a popup's items follow it up to the entry marked as
    // its last.
    std::vector<std::vector<MenuNode>*> stack{&model->items};
    // Entries File (popup), Open, Exit (end), Help (popup, end), About (end) give two popups: Exit
    // closes File only, since File has no end flag, while About closes Help and then, through
    // Help's end flag, the top level. Once the stack is empty, later entries are ignored.
    for (int i = 0; i < count && !stack.empty(); ++i) {
        const MenuEntry& e = entries[i];
        MenuNode node{e.text ? e.text : "", e.id, e.flags, {}, nullptr};
        stack.back()->push_back(std::move(node));
        bool last = e.flags & MenuEnd;
        if (e.flags & MenuPopup) {
            stack.push_back(&stack.back()->back().children);
            continue; // a popup's own end flag closes its parent after its items
        }
        while (last && !stack.empty()) {
            stack.pop_back();
            if (stack.empty())
                break;
            // Did the popup that just closed end its parent too?
            const MenuNode& popup = stack.back()->back();
            last = popup.flags & MenuEnd;
        }
    }
    // The model is owned by menus_ until DestroyMenu.
    MenuId id = nextMenu_++;
    menus_[id] = std::move(model);
    return id;
}

const MenuModel* QtBackend::FindMenu(MenuId menu) const {
    auto it = menus_.find(menu);
    return it == menus_.end() ? nullptr : it->second.get();
}

MenuId QtBackend::GetMenu(WindowId window) {
    Win* w = Find(window);
    return w ? w->menu : 0;
}

namespace {
void ForgetActions(std::vector<MenuNode>& nodes) {
    for (MenuNode& n : nodes) {
        n.action = nullptr;
        ForgetActions(n.children);
    }
}
} // namespace

void QtBackend::SetMenu(WindowId window, MenuId menu) {
    Win* w = Find(window);
    if (!w)
        return;
    // The old model is no longer marked as attached to this window.
    if (w->menu && menus_.count(w->menu))
        menus_[w->menu]->attachedTo = 0;
    DetachMenuBar(*w);
    // An unknown menu id leaves the window with an empty bar, built as for menu 0.
    w->menu = menus_.count(menu) ? menu : 0;
    AttachMenuBar(*w);
}

void QtBackend::DetachMenuBar(Win& win) {
    QMenuBar* bar = win.menuBar;
    win.menuBar = nullptr;
    if (!bar)
        return;
    // Taken out of the window's layout first: the window would delete a
    // bar it replaces.
    win.top->layout()->setMenuBar(nullptr);
    bar->hide();
    // DetachMenuBar runs while win.menu still names the old model: its own bar is only hidden and
    // kept for AttachMenuBar to reuse, and any other bar is deleted later.
    const MenuModel* owner = win.menu && menus_.count(win.menu) ? menus_[win.menu].get() : nullptr;
    if (!owner || owner->bar != bar)
        bar->deleteLater();
}

void QtBackend::AttachMenuBar(Win& win) {
    if (win.menu) {
        MenuModel& model = *menus_[win.menu];
        // The model's bar is reused only when it was built for this same window.
        if (model.bar && model.barWindow == win.id) {
            win.top->setMenuBar(model.bar);
            model.bar->show();
            win.menuBar = model.bar;
            model.attachedTo = win.id;
            return;
        }
        if (model.bar)
            model.bar->deleteLater(); // made for another window
        // The old bar is deleted only later, so its actions still exist; clearing the pointers
        // keeps ApplyNode off them until the new bar sets them.
        ForgetActions(model.items);
    }
    BuildMenuBar(win);
}

void QtBackend::ApplyNode(MenuNode& node) {
    if (!node.action)
        return;
    // Only plain items get a check box, and only while they are checked, so an unchecked item
    // shows none.
    node.action->setEnabled(!(node.flags & MenuGrayed));
    if (!(node.flags & MenuPopup)) {
        node.action->setCheckable(node.flags & MenuChecked);
        node.action->setChecked(node.flags & MenuChecked);
    }
    node.action->setText(QString::fromStdString(node.text));
}

void QtBackend::BuildMenuBar(Win& win) {
    // A new bar for the model (the window has none now: see DetachMenuBar).
    auto* bar = new QMenuBar(win.top);
    // Kept inside the window rather than in a desktop-wide menu bar, so the window's layout holds
    // it.
    bar->setNativeMenuBar(false);
    win.top->setMenuBar(bar);
    win.menuBar = bar;
    if (!win.menu)
        return;
    MenuModel& model = *menus_[win.menu];
    model.attachedTo = win.id;
    model.bar = bar;
    model.barWindow = win.id;
    WindowId id = win.id;
    // A std::function, so that the lambda can call itself for nested popups.
    std::function<void(QWidget*, std::vector<MenuNode>&)> add = [&](QWidget* parent,
                                                                     std::vector<MenuNode>& nodes) {
        for (MenuNode& n : nodes) {
            QString text = QString::fromStdString(n.text);
            if (n.flags & MenuPopup) {
                auto* m = new QMenu(text, parent);
                if (auto* b = qobject_cast<QMenuBar*>(parent))
                    n.action = b->addMenu(m);
                else
                    n.action = static_cast<QMenu*>(parent)->addMenu(m);
                add(m, n.children);
            } else if (n.flags & MenuSeparator) {
                // A separator at the bar's top level is skipped and gets no action; ApplyNode then
                // returns at once.
                if (auto* m = qobject_cast<QMenu*>(parent))
                    m->addSeparator();
            } else {
                auto* a = new QAction(text, parent);
                parent->addAction(a);
                int command = n.id;
                // Each item queues MsgCommand with its id for the window whose bar it belongs to.
                QObject::connect(a, &QAction::triggered, [this, id, command]() {
                    Enqueue({id, MsgCommand, std::uintptr_t(command), 0});
                });
                n.action = a;
            }
            ApplyNode(n);
        }
    };
    add(bar, model.items);
}

// Depth first, in menu order, and the first match wins; popups and separators never match, so a
// popup sharing an item's id does not hide that item.
MenuNode* QtBackend::FindNode(MenuModel& model, int command) {
    std::function<MenuNode*(std::vector<MenuNode>&)> find =
        [&](std::vector<MenuNode>& nodes) -> MenuNode* {
        for (MenuNode& n : nodes) {
            if (!(n.flags & (MenuPopup | MenuSeparator)) && n.id == command)
                return &n;
            if (MenuNode* inner = find(n.children))
                return inner;
        }
        return nullptr;
    };
    return find(model.items);
}

// Null when the window has no menu, or when no item has this command.
QAction* QtBackend::FindAction(WindowId window, int command) {
    Win* w = Find(window);
    if (!w || !w->menu)
        return nullptr;
    MenuNode* node = FindNode(*menus_[w->menu], command);
    return node ? node->action.data() : nullptr;
}

void QtBackend::DestroyMenu(MenuId menu) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    // A window still showing the menu gets an empty bar first; DetachMenuBar leaves the model's
    // own bar, which the next step deletes.
    if (Win* w = Find(it->second->attachedTo); w && w->menu == menu) {
        DetachMenuBar(*w);
        w->menu = 0;
        AttachMenuBar(*w);
    }
    if (it->second->bar)
        it->second->bar->deleteLater();
    menus_.erase(it);
}

void QtBackend::EnableMenuItem(MenuId menu, int command, bool enable) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        bool grayed = n->flags & MenuGrayed;
        // Nothing is redrawn when the item is already in the asked state.
        if (grayed == !enable)
            return;
        n->flags = enable ? (n->flags & ~MenuGrayed) : (n->flags | MenuGrayed);
        ApplyNode(*n);
    }
}

int QtBackend::MenuItemState(MenuId menu, int command) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return -1;
    const MenuNode* n = FindNode(*it->second, command);
    // Only the grayed and checked bits are returned; -1 means an unknown menu or command.
    return n ? int(n->flags & (MenuGrayed | MenuChecked)) : -1;
}

void QtBackend::CheckMenuItem(MenuId menu, int command, bool check) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        bool checked = n->flags & MenuChecked;
        if (checked == check)
            return;
        n->flags = check ? (n->flags | MenuChecked) : (n->flags & ~MenuChecked);
        ApplyNode(*n);
    }
}

void QtBackend::SetMenuItemText(MenuId menu, int command, const std::string& text) {
    auto it = menus_.find(menu);
    if (it == menus_.end())
        return;
    if (MenuNode* n = FindNode(*it->second, command)) {
        n->text = text;
        ApplyNode(*n);
    }
}

// A position counts the top-level entries, separators included, and does not use command ids.
void QtBackend::SetPopupTitle(MenuId menu, int position, const std::string& text) {
    auto it = menus_.find(menu);
    if (it == menus_.end() || position < 0 || position >= int(it->second->items.size()))
        return;
    MenuNode& n = it->second->items[std::size_t(position)];
    n.text = text;
    ApplyNode(n);
}

AccelId QtBackend::LoadAccelerators(const std::string& name) {
    int count = 0;
    // The resource is looked up only to check that it exists; the id maps to its name.
    if (!FindAccelResource(name, count))
        return 0;
    AccelId id = nextAccel_++;
    accels_[id] = name;
    return id;
}

void QtBackend::UseAccelerators(WindowId window, AccelId accel) {
    // The id is stored as given, without checking that it was loaded.
    if (Win* w = Find(window))
        w->accel = accel;
}

} // namespace platform::qt
