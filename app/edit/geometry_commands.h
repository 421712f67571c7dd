// The Edit menu's geometry commands: New, Crop, Redimension, the flips and
// the rotations, on the picture or, with a selection area, on the area.
#pragma once

void NewImageCommand();        // 151
void CropCommand();            // 166
void RedimensionCommand();     // 165
void FlipCommand(bool horizontal);  // 170, 171
void RotateCommand(bool clockwise); // 172 (left), 173 (right)
