// The slideshow: the batch destination that loads the files of a batch
// source one after the other and shows each, in the main window or full
// screen, pausing between slides until a delay has run out or the right
// button (or Enter in the full-screen view) ends the pause. While a slide
// is shown the next file is read on a thread of its own, and for a full-
// screen show shrunk there to the view too, so that at most two pictures
// are held and the next slide appears as soon as its pause ends.
#pragma once

#include "batch/batch_source.h"

// The main window's timer that ends a timed pause.
inline constexpr int kSlideTimer = 3;

// Runs the show over `source` inside a running batch; returns when the
// show ends or is cancelled. The last slide stays the current picture.
void RunSlideshow(const BatchSource& source);
// Timer 3 fired: the pause ends.
void SlideTimerFired();
