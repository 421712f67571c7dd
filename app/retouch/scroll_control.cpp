/*
 * Keeps a short position for one dialog scroll bar and mirrors it into the bar and an optional
 * label. Attach must come first, because every other call uses the dialog and ids it stores.
 */
#include "app/retouch/scroll_control.h"

#include <algorithm>
#include <string>

using namespace platform;

void ScrollControl::Attach(WindowId d, int scroll, int text, int min, int max, int position,
                           int page) {
    dialog = d;
    scrollId = scroll;
    textId = text;
    minPos = short(min);
    maxPos = short(max);
    pageStep = short(page);
    Current().SetDlgScrollRange(dialog, scrollId, minPos, maxPos);
    SetPos(position);
}

void ScrollControl::SetRange(int min, int max) {
    minPos = short(min);
    maxPos = short(max);
    Current().SetDlgScrollRange(dialog, scrollId, minPos, maxPos);
    // The max keeps the clamp valid when max is below min. With min 10 and max 5, the position
    // clamps to 10.
    SetPos(std::clamp<int>(pos, minPos, std::max(minPos, maxPos)));
}

void ScrollControl::SetPos(int position) {
    // The value is cut to short as given, with no clamping.
    pos = short(position);
    Show();
}

void ScrollControl::Show() {
    Current().SetDlgScrollPos(dialog, scrollId, pos);
    if (textId)
        Current().SetDlgItemText(dialog, textId, std::to_string(pos));
}

bool ScrollControl::OnScroll(int code, int thumbPos) {
    // Moves start from the bar's own position rather than from pos.
    int p = Current().GetDlgScrollPos(dialog, scrollId);
    switch (code) {
    case ScrollLineUp: --p; break;
    case ScrollLineDown: ++p; break;
    case ScrollPageUp: p -= pageStep; break;
    case ScrollPageDown: p += pageStep; break;
    case ScrollThumbPosition:
    case ScrollThumbTrack: p = thumbPos; break;
    case ScrollTop: p = minPos; break;
    case ScrollBottom: p = maxPos; break;
    // Any other code, such as the end of a gesture, moves nothing and returns true.
    default: return true; // the end of the gesture: nothing moves
    }
    SetPos(std::clamp<int>(p, minPos, std::max(minPos, maxPos)));
    return false;
}
