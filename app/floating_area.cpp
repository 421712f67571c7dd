#include "app/floating_area.h"

// No detached selection area exists yet: nothing floats, nothing to ask.
bool IsAreaFloating() { return false; }

bool ApplyFloatingAreaFirst() { return !IsAreaFloating(); }
