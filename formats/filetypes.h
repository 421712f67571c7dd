// File type codes, recognition by content, and the load/save dispatch.
#pragma once

#include "image/dib_image.h"

enum FileType : int {
    FT_NONE = 0,
    FT_WINDOWS_BMP = 1,
    FT_OS2_BMP = 2,
    FT_GIF87A = 3,
    FT_GIF89A = 4,
    FT_JPEG = 5,
    FT_TARGA = 6,
    FT_PCX = 7,
    FT_PNM = 8,
    FT_TIFF = 9,
    FT_TIFF_COMPRESSED = 10,
    FT_CANNOT_OPEN = 11,
    FT_PNG = 12,
    FT_WEBP = 13,
    FT_AVIF = 14,
    FT_HEIC = 15,
    FT_JXL = 16,
};

// The label of the save confirmation ("Windows BMP", ..., "Unknown").
const char* FileTypeLabel(int code);

int DetectFileType(DIBImage& image);
int ProbeImageFile(DIBImage& image, const char* path, int& width, int& height);
// Reads and finishes a picture: ReadImageFile, then FinishImageLoad.
int LoadImageFile(DIBImage& image, const char* path);
// Recognises the file and runs its reader (with every message); the file
// is closed afterwards. Returns 1 read, 0 not.
int ReadImageFile(DIBImage& image, const char* path);
// What follows a read on the program's thread: the resize on load (with
// `ok` true) and the palette.
int FinishImageLoad(DIBImage& image, int ok);
// Called first by every load, save, probe and preview on the program's
// thread, so that a reading thread started earlier is done with the
// readers before they are used again (nullptr: nothing to wait for).
void SetImageIoGate(void (*gate)());
int SaveImageFile(DIBImage& image, const char* path);
int LoadPreviewImage(DIBImage& image, const char* path, int maxWidth, int maxHeight);
void AbortImageIo(DIBImage& image);

// The new size ResizeOnLoad asks for (w, h unchanged when it asks for none).
bool ResizeOnLoadSize(int mode, int w, int h, int screenW, int screenH, int& newW, int& newH);
