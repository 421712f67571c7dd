// The backend without a toolkit: boxes go to standard error (or to a test's
// script), the queue is always empty, titles and menus are remembered.
#pragma once

#include "platform/platform.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct BoxRecord {
    std::string text;
    std::string caption;
    unsigned style = 0;
    int answer = 0;
    int defaultAnswer = 0;  // the answer of the button Enter presses
};

class ConsoleBackend : public Backend {
public:
    // Boxes print to standard error unless `quiet`. Questions take the next
    // scripted answer; without one, the default button's answer when the
    // style names a default button, else the cautious answer (No, Cancel).
    bool quiet = false;
    std::deque<int> answers;
    // The answer to a question when no scripted one is left; the default
    // is No for Yes/No and Cancel otherwise.
    std::function<int(const std::string& text, unsigned style)> unscriptedAnswer;
    std::vector<BoxRecord> boxes;
    std::map<WindowId, std::string> titles;
    std::map<WindowId, MenuId> menus;
    Cursor cursor = Cursor::Arrow;
    ScreenMetrics screen;
    // Messages posted; PeekMessage hands them out like a real queue.
    std::deque<Message> queue;
    // A clipboard of this process only: the packed bitmap last put on it.
    std::vector<std::uint8_t> clipboard;
    bool ClipboardHasPicture() override { return !clipboard.empty(); }
    bool SetClipboardPicture(const std::vector<std::uint8_t>& packedDib, bool) override {
        clipboard = packedDib;
        return true;
    }
    bool GetClipboardPicture(std::vector<std::uint8_t>& packedDib) override {
        packedDib = clipboard;
        return !clipboard.empty();
    }

    int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                   unsigned style) override;
    bool PeekMessage(Message& msg) override;
    bool GetMessage(Message& msg) override;
    bool TranslateAccelerator(WindowId, const Message&) override { return false; }
    std::intptr_t DispatchMessage(const Message& msg) override;
    void PostMessage(const Message& msg) override { queue.push_back(msg); }
    std::intptr_t SendMessage(const Message& msg) override { return DispatchMessage(msg); }
    void PostQuitMessage(int code) override;

    void SetWindowText(WindowId window, const std::string& text) override;
    std::string GetWindowText(WindowId window) override { return titles[window]; }

    MenuId LoadMenu(int resource) override { return MenuId(resource); }
    MenuId GetMenu(WindowId window) override { return menus[window]; }
    void SetMenu(WindowId window, MenuId menu) override { menus[window] = menu; }
    void DestroyMenu(MenuId) override {}
    void DrawMenuBar(WindowId) override {}

    void SetCursor(Cursor c) override { cursor = c; }
    ScreenMetrics GetScreenMetrics() override { return screen; }

    // Outer window rectangles, as tests set them and SetWindowPos moves them.
    std::map<WindowId, WindowRect> windowRects;
    WindowRect GetWindowRect(WindowId window) override { return windowRects[window]; }
    void SetWindowPos(WindowId window, int x, int y, int width, int height,
                      unsigned flags) override;

    // Called for every dispatched message; tests hook the status-menu click here.
    std::function<std::intptr_t(const Message&)> onDispatch;
    // Called whenever a title is set (progress titles).
    std::function<void(const std::string&)> onTitle;

    // Drops a test makes: MakeDrop keeps the names (and the refused URIs)
    // under a new id that DragQueryFile reads until DragFinish.
    struct Drop {
        std::vector<std::string> files;
        std::vector<std::string> refused;
    };
    std::map<DropId, Drop> drops;
    DropId nextDrop = 1;
    DropId MakeDrop(std::vector<std::string> files, std::vector<std::string> refused = {}) {
        drops[nextDrop] = {std::move(files), std::move(refused)};
        return nextDrop++;
    }
    int DragQueryFile(DropId drop, int index, std::string& name) override {
        name.clear();
        auto it = drops.find(drop);
        if (it == drops.end())
            return 0;
        if (index < 0)
            return int(it->second.files.size());
        if (std::size_t(index) >= it->second.files.size())
            return 0;
        name = it->second.files[std::size_t(index)];
        return int(name.size());
    }
    std::vector<std::string> DragQueryRefused(DropId drop) override {
        auto it = drops.find(drop);
        return it == drops.end() ? std::vector<std::string>{} : it->second.refused;
    }
    void DragFinish(DropId drop) override { drops.erase(drop); }
};

// The console backend installed by default.
ConsoleBackend& Console();

} // namespace platform
