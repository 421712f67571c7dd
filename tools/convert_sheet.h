// The converter's contact sheet (--contact-sheet OUT FILE...).
#pragma once

#include "image/dib_image.h"

#include <string>
#include <vector>

// Builds the sheet of the files (".txt" lists stand for the names they
// hold) into `sheet` with the sheet size `sheetSize` (0..3; -1: the
// "ContaDim" option). Files that cannot be read are reported on standard
// error and left out, and `anyFailed` is set. False when no sheet could be
// made (nothing to show, no room or no memory).
bool BuildConverterSheet(DIBImage& sheet, const std::vector<std::string>& arguments,
                         int sheetSize, bool& anyFailed);
