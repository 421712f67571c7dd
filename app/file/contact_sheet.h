// The contact sheet as the viewer builds it (destination 114 of a batch):
// the files are probed and laid out, the layout is shown in the preview
// dialog, and the thumbnails are read into the current picture with the
// "&Loading (click here to cancel)..." status menu, which cancels.
#pragma once

#include "batch/batch_source.h"

#include <string>

// Builds the sheet of the source's files in the current picture, which
// becomes untitled and changed. Nothing changes when a file is not a
// picture, cannot be opened, or the files do not fit on the sheet; a
// cancelled preview leaves an empty picture.
void BuildContactSheet(const BatchSource& source);

// What the viewer says when `count` files leave no room for a thumbnail on
// a sheet of width x height.
std::string ContactSheetTooManyMessage(int count, int width, int height);
