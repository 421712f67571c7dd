// The picture named on the command line, read on a thread of its own while
// the window system starts and the main window is built.
//
// The thread reads with the options of the settings file (as they are on a
// true-colour display) and without any window: its progress, cancel and
// boxes go to a BackgroundRead record (app/longop.h). The load of that file
// takes the picture when the read succeeded without a box, the file is the
// one that was read, and every option the reader looked at has the same
// value now; otherwise the picture is dropped and the load reads the file
// itself, with its messages. Reads that need the quantizer are not started.
#pragma once

#include "image/dib_image.h"

#include <string>

// Starts reading `path`; `settingsPath` is the settings file the options
// come from. Does nothing when a read is already under way.
void StartPreload(const std::string& path, const std::string& settingsPath);

// The load's use of the read started for `path`: waits for it inside the
// current long operation (progress in the title, the cancel request) and
// moves the picture into `image` with FinishImageLoad. Returns 1 loaded, 0
// when the user cancelled (the image is then empty), -1 when there is no
// usable read of that file (the caller reads it).
int LoadPreloaded(DIBImage& image, const std::string& path);

// Starts reading `path` with the options the program holds now (the
// slideshow's next slide, read while the present one is shown); a read
// still under way or not taken is dropped first. With a view size, the
// thread also makes the picture's full-screen copy for a view of that size
// (FullScreenCopy).
void StartReadAhead(const std::string& path, int viewWidth = 0, int viewHeight = 0);

// The full-screen copy made with the picture the last LoadPreloaded took,
// moved into `copy`; false when there is none (none was asked for, or the
// load changed the picture afterwards).
bool TakeFullScreenCopy(DIBImage& copy);

// Stops a read still under way and drops its picture.
void DiscardPreload();

// Waits until the read under way, if any, has ended (its picture stays
// for LoadPreloaded).
void WaitPreload();
