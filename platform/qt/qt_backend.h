// The Qt 6 Widgets backend of the platform layer. A top-level window is a
// QMainWindow whose central widget holds the client area and the two scroll
// bars, placed by hand so that showing a bar resizes the client at once.
// The client area keeps its pixels in an image of its own (as a screen
// would), so that scrolling can move them and only the uncovered strip has
// to be painted again.
#pragma once

#include "platform/platform.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QApplication;
class QDialog;
class QMenuBar;
class QMenu;
class QAction;
class QScrollBar;

namespace platform::qt {

class QtBackend;

// The toolkit's key for a KeyCode (letters and digits are their own).
int QtKeyFor(int key);

// The toolkit's pointer shape for a Cursor, and back (a shape the program
// never asks for reads as the arrow).
Qt::CursorShape QtCursorShape(Cursor cursor);
Cursor CursorOfShape(Qt::CursorShape shape);

// Acts on a scroll bar as a click or drag of the user would (code is a
// ScrollCode; thumb the position for a thumb drag). Other codes do nothing.
void PerformScrollAction(QScrollBar* bar, int code, int thumb);

// The answer a message box's standard button gives (AnswerNone for none).
int AnswerOfButton(int standardButton);

inline QRect ToQRect(const WindowRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
inline WindowRect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}
struct Win;

// The client area: forwards paint, mouse and keys as messages.
class ClientWidget : public QWidget {
public:
    ClientWidget(QtBackend& backend, Win& win, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab is a key like the others

private:
    void PostMouse(unsigned msg, QMouseEvent* event);
    QtBackend& backend_;
    Win& win_;
};

// Holds the client and the scroll bars; lays them out itself.
class FrameWidget : public QWidget {
public:
    FrameWidget(QtBackend& backend, Win& win, QWidget* parent);
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QtBackend& backend_;
    Win& win_;
};

class TopWindow : public QMainWindow {
public:
    TopWindow(QtBackend& backend, Win& win);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QtBackend& backend_;
    Win& win_;
};

struct MenuNode {
    std::string text;
    int id = 0;
    unsigned flags = 0;
    std::vector<MenuNode> children;
    QPointer<QAction> action; // while the menu is on a window
};

struct MenuModel {
    int resource = 0;
    std::vector<MenuNode> items;
    WindowId attachedTo = 0;
    // The bar built for the model on window `barWindow`, kept hidden while
    // another menu is on that window, so that putting the model back (the
    // main menu after every load and save) costs no new bar.
    QPointer<QMenuBar> bar;
    WindowId barWindow = 0;
};

struct Win {
    WindowId id = 0;
    WindowClass cls;
    unsigned style = 0;
    TopWindow* top = nullptr;
    FrameWidget* frame = nullptr;
    ClientWidget* client = nullptr;
    QScrollBar* bars[2] = {nullptr, nullptr};
    bool barShown[2] = {false, false};
    MenuId menu = 0;
    QMenuBar* menuBar = nullptr;
    QImage surface;   // the client area's pixels: a view into surfaceStore
    QImage surfaceStore; // at least as large as the client; kept across resizes
    QImage icon;      // the face it shows while minimised (empty: the program's icon)
    QRegion invalid;  // waiting for MsgPaint
    bool eraseInvalid = false;
    AccelId accel = 0;
    bool painting = false;
    bool destroyed = false;
    bool owned = false; // a popup of another window: no activation, full-resolution surface
    bool timerPending[64] = {};
    // The size of `top` the program set or asked for last, and the size it
    // had when the client was last resized: a new size that is neither was
    // chosen by the window system (the user dragging the frame).
    QSize chosenSize, lastTopSize;
    // Such a size change is being handled: the window keeps the geometry
    // the window system gave it (the program's requests are not made).
    bool sizeHeld = false;
};

// A device context: a window's surface with its clip and the selected
// palette (each drawing call paints through a painter of its own).
struct Dc {
    WindowId window = 0;
    QImage* surface = nullptr; // when not the window's client (owner-drawn controls)
    QRegion baseClip; // the area the context may touch at all
    QRegion clip;
    std::vector<PaletteEntry> palette;
    bool hasPalette = false;
};

// A dialog made from a template while it runs.
struct DialogRec {
    struct Control {
        int id = 0;
        ControlKind kind = CtlStatic;
        unsigned style = 0;
        int group = 0; // radio buttons clear the others of their group
        QWidget* widget = nullptr;
    };
    WindowId id = 0;
    WindowProc proc = nullptr;
    QDialog* dialog = nullptr;
    std::vector<Control> controls;
    bool ended = false;
    int result = 0;
    const Control* Find(int control) const {
        for (const Control& c : controls)
            if (c.id == control)
                return &c;
        return nullptr;
    }
};

// A message box as the test driver sees it: return the answer, or a
// negative number to let the real box show.
using BoxHook = std::function<int(WindowId owner, const std::string& text,
                                  const std::string& caption, unsigned style)>;

// qt_mouse_activation.cpp: a press that only activates its window is
// not handed on.
void NoteActivation(QWidget* top);
bool IsActivatingClick(QWidget* client, const QMouseEvent* event);

class QtBackend : public Backend {
public:
    QtBackend(int& argc, char** argv);
    ~QtBackend() override;

    int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                   unsigned style) override;

    bool PeekMessage(Message& msg) override;
    bool GetMessage(Message& msg) override;
    bool TranslateAccelerator(WindowId window, const Message& msg) override;
    std::intptr_t DispatchMessage(const Message& msg) override;
    void PostMessage(const Message& msg) override;
    std::intptr_t SendMessage(const Message& msg) override;
    void PostQuitMessage(int code) override;

    void SetWindowText(WindowId window, const std::string& text) override;
    std::string GetWindowText(WindowId window) override;

    MenuId LoadMenu(int resource) override;
    MenuId GetMenu(WindowId window) override;
    void SetMenu(WindowId window, MenuId menu) override;
    void DestroyMenu(MenuId menu) override;
    void DrawMenuBar(WindowId window) override {}

    void SetCursor(Cursor cursor) override;
    ScreenMetrics GetScreenMetrics() override;

    bool RegisterClass(const WindowClass& cls) override;
    WindowId CreateWindow(const std::string& className, const std::string& title, unsigned style,
                          int x, int y, int width, int height, WindowId parent) override;
    void DestroyWindow(WindowId window) override;
    std::intptr_t DefWindowProc(WindowId window, unsigned msg, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    void ShowWindow(WindowId window, int showCommand) override;
    bool IsIconic(WindowId window) override;
    bool IsZoomed(WindowId window) override;
    bool IsWindowVisible(WindowId window) override;
    WindowRect GetWindowRect(WindowId window) override;
    WindowRect GetClientRect(WindowId window) override;
    void SetWindowPos(WindowId window, int x, int y, int width, int height,
                      unsigned flags) override;
    int MenuBarFitWidth(WindowId window) override;

    void InvalidateRect(WindowId window, const WindowRect* rect, bool erase) override;
    void ValidateRect(WindowId window, const WindowRect* rect) override;
    void UpdateWindow(WindowId window) override;
    void ScrollWindow(WindowId window, int dx, int dy) override;
    DeviceContext BeginPaint(WindowId window, PaintInfo& info) override;
    void EndPaint(WindowId window, const PaintInfo& info) override;
    DeviceContext GetDC(WindowId window) override;
    void ReleaseDC(WindowId window, DeviceContext dc) override;
    void Polyline(DeviceContext, const int* xy, int count, std::uint32_t colorValue,
                  bool xorMode) override;
    void FillRect(DeviceContext dc, const WindowRect& rect, std::uint32_t colorValue) override;
    void FillRectPattern(DeviceContext dc, const WindowRect& rect,
                         const std::uint32_t* pattern) override;
    void SetCapture(WindowId window) override;
    void ReleaseCapture() override;
    bool GetCursorClientPos(WindowId window, int& x, int& y) override;
    void IntersectClipRect(DeviceContext dc, const WindowRect& rect) override;
    void ExcludeClipRect(DeviceContext dc, const WindowRect& rect) override;
    void ResetClip(DeviceContext dc) override;
    int DrawDibRows(DeviceContext dc, int x, int y, int width, int srcX,
                    const DibRows& rows) override;
    // qt_scaled_painting.cpp: pictures at any scale, in device pixels.
    bool DrawDibScaled(DeviceContext dc, const WindowRect& rect, const DibRows& rows,
                       const DibPlacement& at) override;
    double DevicePixelRatio(WindowId window) override;
    void SelectPalette(DeviceContext dc, const PaletteEntry* entries, int count,
                       bool background) override;
    DeviceContext BeginIconPaint(WindowId window, int& width, int& height) override;
    void EndIconPaint(WindowId window, DeviceContext dc) override;
    void ResetIcon(WindowId window) override;
    int RealizePalette(DeviceContext dc) override;
    // qt_svg_text.cpp: pictures described in SVG and single lines of text.
    bool DrawSvg(DeviceContext dc, const WindowRect& rect, const std::string& svg) override;
    void DrawTextLine(DeviceContext dc, const WindowRect& rect, const std::string& text,
                      std::uint32_t colorValue) override;
    bool TextLineExtent(const std::string& text, int& width, int& height) override;

    void SetScrollRange(WindowId window, int bar, int min, int max, bool redraw) override;
    void GetScrollRange(WindowId window, int bar, int& min, int& max) override;
    int SetScrollPos(WindowId window, int bar, int pos, bool redraw) override;
    int GetScrollPos(WindowId window, int bar) override;
    void ShowScrollBar(WindowId window, int bar, bool show) override;

    bool SetTimer(WindowId window, int id, int milliseconds) override;
    void KillTimer(WindowId window, int id) override;

    void EnableMenuItem(MenuId menu, int command, bool enable) override;
    void CheckMenuItem(MenuId menu, int command, bool check) override;
    void SetMenuItemText(MenuId menu, int command, const std::string& text) override;
    void SetPopupTitle(MenuId menu, int position, const std::string& text) override;
    int MenuItemState(MenuId menu, int command) override;

    AccelId LoadAccelerators(const std::string& name) override;
    void UseAccelerators(WindowId window, AccelId accel) override;

    // qt_dialogs.cpp: the common file dialogs.
    bool GetOpenFileName(FileDialogRequest& request) override;
    bool GetSaveFileName(FileDialogRequest& request) override;
    unsigned CommDlgExtendedError() override;
    std::string GetFileDialogItemText(WindowId dialog, int control) override;
    void SetFileDialogItemText(WindowId dialog, int control, const std::string& text) override;
    int GetFileDialogSelection(WindowId dialog, int control) override;
    void PostFileDialogCommand(WindowId dialog, int command) override;
    // qt_help.cpp: the help window.
    bool ShowHelp(WindowId owner, const std::string& caption,
                  const std::vector<HelpTopic>& topics, int context) override;
    void CloseHelp() override;
    // qt_dbus.cpp: requests from other programs over the session bus.
    bool AcceptRemoteCommands(WindowId window) override;
    void StopRemoteCommands() override;
    // qt_clipboard.cpp: the desktop clipboard.
    bool ClipboardHasPicture() override;
    bool SetClipboardPicture(const std::vector<std::uint8_t>& packedDib,
                             bool nativeImage) override;
    bool GetClipboardPicture(std::vector<std::uint8_t>& packedDib) override;
    void WatchClipboard(WindowId window) override;
    // qt_capture.cpp: the screens, full-screen windows and screen copies.
    WindowRect ScreenRectOf(WindowId window) override;
    void ShowFullScreen(WindowId window, const WindowRect& screen, bool onTop) override;
    CaptureRoute ScreenCaptureRoute() override;
    WindowRect DesktopRect() override;
    bool GetActiveWindowRect(bool clientArea, WindowRect& rect) override;
    CaptureResult CaptureScreen(const WindowRect& rect, std::vector<std::uint8_t>& packedDib) override;

    // qt_drops.cpp: files dropped from a file manager.
    void DragAcceptFiles(WindowId window, bool accept) override;
    int DragQueryFile(DropId drop, int index, std::string& name) override;
    std::vector<std::string> DragQueryRefused(DropId drop) override;
    void DragFinish(DropId drop) override;

    // qt_template_dialogs.cpp: dialogs from templates.
    int DialogBox(WindowId owner, const DialogTemplate& dialog, WindowProc proc,
                  std::intptr_t param) override;
    void EndDialog(WindowId dialog, int result) override;
    void SetDlgItemText(WindowId dialog, int control, const std::string& text) override;
    std::string GetDlgItemText(WindowId dialog, int control) override;
    void CheckDlgButton(WindowId dialog, int control, int state) override;
    int IsDlgButtonChecked(WindowId dialog, int control) override;
    void CheckRadioButton(WindowId dialog, int first, int last, int control) override;
    void EnableDlgItem(WindowId dialog, int control, bool enable) override;
    bool IsDlgItemEnabled(WindowId dialog, int control) override;
    void ShowDlgItem(WindowId dialog, int control, bool show) override;
    void SetDlgItemFocus(WindowId dialog, int control) override;
    int AddItemString(WindowId dialog, int control, const std::string& text) override;
    void ResetItems(WindowId dialog, int control) override;
    int GetItemCount(WindowId dialog, int control) override;
    std::string GetItemString(WindowId dialog, int control, int index) override;
    int GetItemSelection(WindowId dialog, int control) override;
    void SetItemSelection(WindowId dialog, int control, int index) override;
    std::vector<int> GetSelectedItems(WindowId dialog, int control) override;
    void SetItemSelected(WindowId dialog, int control, int index, bool selected) override;
    void DeleteItem(WindowId dialog, int control, int index) override;
    void SetDlgScrollRange(WindowId dialog, int control, int min, int max) override;
    void SetDlgScrollPos(WindowId dialog, int control, int pos) override;
    int GetDlgScrollPos(WindowId dialog, int control) override;
    void InvalidateDlgItem(WindowId dialog, int control) override;
    void SetDlgItemCursor(WindowId dialog, int control, Cursor cursor) override;
    WindowRect GetDlgItemRect(WindowId dialog, int control) override;
    bool ChooseColor(WindowId owner, const std::string& title, std::uint32_t& colorRef) override;
    // The widget a dialog control is made of (nullptr when there is none).
    QWidget* DlgItem(WindowId dialog, int control);
    bool IsDialog(WindowId window) const { return dialogs_.count(window) != 0; }
    const DialogRec* OpenDialog(WindowId dialog) { return FindDialog(dialog); }
    // A device context over an image of its own (owner-drawn controls).
    DeviceContext CreateSurfaceDc(WindowId window, QImage* surface);
    void DeleteDc(DeviceContext dc) { dcs_.erase(dc); }

    // ---- For the widgets and the test driver.
    Win* Find(WindowId window);
    // The top-level widget of a window or a dialog.
    QWidget* TopWidget(WindowId window);
    // Modal loops (boxes, dialogs) dispatch the program's queue themselves,
    // as the platform's modal loops do.
    void EnterModal();
    void LeaveModal();
    const MenuModel* FindMenu(MenuId menu) const;
    QAction* FindAction(WindowId window, int command);
    void Enqueue(const Message& msg);
    bool QueueEmpty() const { return queue_.empty(); }
    void LayoutClient(Win& win);
    void ClientResized(Win& win);
    void ScrollBarAction(Win& win, int bar, int action);
    void ScrollBarReleased(Win& win, int bar);
    int ScreenBitsPerPixel() const { return displayBits_; }
    // The desktop session ends (the session manager asks, or SIGTERM came):
    // asks the top windows whether they may end (questions only when
    // `mayAsk`) and, when all agree, tells them the session ends. True when
    // the program ends.
    bool EndSession(bool mayAsk);

    // Test hooks: boxes, titles, drawing.
    BoxHook boxHook;
    std::function<void(WindowId, const std::string&)> onTitle;
    std::function<void(WindowId, const WindowRect&)> onDrawDib; // destination of each band
    long bandLimit = 0; // DrawDibRows refuses bands of more pixels (0 = no limit)
    // The screen's area left free by the desktop's panels, as a test sets it
    // (empty: the screen's own).
    QRect workAreaOverride;

private:
    void BuildMenuBar(Win& win);
    void DetachMenuBar(Win& win);
    void AttachMenuBar(Win& win);
    MenuNode* FindNode(MenuModel& model, int command);
    void ApplyNode(MenuNode& node);
    QRgb MapColor(const Dc& dc, int r, int g, int b) const;
    void ComputeMargins(const Win& win, int& l, int& t, int& r, int& b) const;
    // Whether windows get their sizes from a window system that may refuse
    // or delay them (not so on the headless platforms).
    static bool ManagedByWindowSystem();
    static void MarginsOf(const QWidget* top, int& l, int& t, int& r, int& b);
    Dc* FindDc(DeviceContext dc);
    QImage* SurfaceOf(const Dc& dc);

    void ScheduleDrain();
    DialogRec* FindDialog(WindowId dialog);
    std::map<WindowId, std::unique_ptr<DialogRec>> dialogs_;
    int modalDepth_ = 0;
    bool drainScheduled_ = false;

    std::unique_ptr<QApplication> ownApp_;
    std::map<std::string, WindowClass> classes_;
    std::map<WindowId, std::unique_ptr<Win>> windows_;
    std::map<MenuId, std::unique_ptr<MenuModel>> menus_;
    std::map<AccelId, std::string> accels_;
    std::map<std::pair<WindowId, int>, QTimer*> timers_;
    std::map<DeviceContext, std::unique_ptr<Dc>> dcs_;
    std::deque<Message> queue_;
    WindowId nextWindow_ = 1;
    MenuId nextMenu_ = 1;
    AccelId nextAccel_ = 1;
    DeviceContext nextDc_ = 1;
    int displayBits_ = 24;
    bool displayPalette_ = false;
    std::vector<PaletteEntry> systemPalette_;
    bool overrideCursor_ = false;
    void WatchSessionEnd(); // qt_session.cpp
    // The session ends without questions, at once (SIGTERM received again
    // while its questions are up).
    void EndSessionNow();
    bool terminateAsking_ = false; // SIGTERM's questions are being asked
    bool endingNow_ = false;       // EndSessionNow has begun: no more boxes
    // The frame the window manager last gave a window (left, top, right,
    // bottom): used while no window is shown yet.
    int frameMargins_[4] = {0, 0, 0, 0};
};

} // namespace platform::qt
