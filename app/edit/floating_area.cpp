#include "app/edit/floating_area.h"

#include "app/edit/selection.h"

bool IsAreaFloating() { return IsSelectionDefined() && IsSelectionDetached(); }

// Yes applies the area, No discards it, and both go on; Cancel stops. A
// selection that is not detached stays as it is.
bool ApplyFloatingAreaFirst() { return !IsAreaFloating() || ResolveDetached(1); }
