// Large picture blocks have their pages put in place by a thread of their
// own while the reader works (see DibBlock::Allocate). That thread only
// helps when a processor is free for it: where every processor already has
// work (a read on one while the window system starts on the other), it
// competes with both and the read ends later than with no such thread.
#pragma once

// Whether blocks made on the calling thread from now on get that thread
// (the default) or have their pages faulted in as they are first written.
void AllowBackgroundPageFill(bool allowed);
