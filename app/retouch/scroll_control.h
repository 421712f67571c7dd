// A dialog scroll bar bound to a label that shows its value. The dialog
// hands each scroll notification to OnScroll, which moves the bar and the
// label and tells when the gesture has ended, so that the dialog works once
// per gesture rather than on every intermediate position.
#pragma once

#include "platform/platform.h"

class ScrollControl {
public:
    // Stores everything, sets the bar's range and position and shows `pos`
    // as a signed number in the label (textId 0: no label).
    void Attach(platform::WindowId dialog, int scrollId, int textId, int min, int max, int pos,
                int page);
    // A new range; the position is clamped into it and shown.
    void SetRange(int min, int max);
    // Sets the position and the label, without clamping.
    void SetPos(int pos);
    int Pos() const { return pos; }
    int ScrollId() const { return scrollId; }
    // One scroll notification (ScrollCode): moves by a line, a page, to the
    // thumb or to an end, clamped to the range. True only for the end of a
    // gesture (ScrollEnd, or any code above the eight movements).
    bool OnScroll(int code, int thumbPos);

    short minPos = 0, maxPos = 0, pos = 0, pageStep = 1;
    int scrollId = 0, textId = 0;
    platform::WindowId dialog = 0;

private:
    void Show();
};
