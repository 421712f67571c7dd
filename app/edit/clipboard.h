// The Edit menu's clipboard commands, on the desktop clipboard: Cut, Copy,
// Paste and Delete, working on the selection area when one is defined.
#pragma once

#include "image/dib_image.h"

// Puts `image` on the clipboard; `formatCommand` is CopyClipbdFmt (140 a
// device-independent bitmap, 139 the toolkit's own image form; PNG always).
bool CopyToClipboard(DIBImage& image, int formatCommand);
// Replaces `image` with the clipboard's picture.
bool PasteFromClipboard(DIBImage& image);
// As PasteFromClipboard, but a picture `image` held keeps its size: the
// pasted one is resized to it.
bool PasteKeepingSize(DIBImage& image);

// Brings AreaImage() onto the current picture's colours: a palette
// picture's table, or true colour for a true-colour picture.
bool MatchAreaToPicture();

void CutCommand();    // 160
void CopyCommand();   // 161
void PasteCommand();  // 162
void DeleteCommand(); // 163
