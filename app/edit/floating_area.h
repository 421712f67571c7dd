// The question retouch commands ask before they change the picture: a
// detached selection area floating over the picture is applied first (or
// discarded, as the user answers).
#pragma once

// True when a detached selection area floats over the picture.
bool IsAreaFloating();
// Offers to apply a floating area before a command changes the picture;
// false when the user does not go on (the command then does nothing).
bool ApplyFloatingAreaFirst();
