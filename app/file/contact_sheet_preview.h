// The contact sheet's preview (dialog 60): the layout shown as frames of
// every thumbnail and its caption, which the user may move and resize one
// by one, resize all together ("Global resize:") or lay out again ("Reset").
#pragma once

#include "batch/contact_sheet.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

// Shows the layout of `files` on a sheet of width x height; `entries` take
// the user's changes. True on OK; false on Cancel or when the dialog could
// not be made (the sheet is then abandoned).
bool RunContactSheetPreview(std::vector<ContactEntry>& entries,
                            const std::vector<std::string>& files, int width, int height);

std::intptr_t CPREVIEWDLGPROC(platform::WindowId dialog, unsigned msg, std::uintptr_t wParam,
                              std::intptr_t lParam);

// Controls of the dialog.
enum ContactPreviewControl : int {
    kPreviewArea = 101,
    kPreviewName = 102,
    kPreviewSize = 103,
    kPreviewFormat = 104,
    kPreviewPlace = 105,
    kPreviewGlobal = 106,
    kPreviewGlobalValue = 107,
    kPreviewReset = 108,
};

// Sheet and preview co-ordinates: a sheet co-ordinate `v` of a sheet
// `sheet` pixels long shown in an area `area` pixels long, and back.
int SheetToPreview(int v, int sheet, int area);
int PreviewToSheet(int v, int sheet, int area);

// The edge of a thumbnail's frame (preview pixels, all four sides
// inclusive) that the point (x, y) is on: a ThumbnailEdge, or 0 for none.
// Left or right counts within a pixel of that side, between the top and
// bottom ends; top or bottom within a pixel, between the left and right
// ends. Left and right come before top and bottom, left before right and
// top before bottom.
int FrameEdgeAt(int left, int top, int right, int bottom, int x, int y);

// The pointer over an edge of the current thumbnail (0: none).
platform::Cursor EdgeCursor(int edge);
