// The readers, writers, probes, preview readers and clean-ups of every
// file format. The program reaches them only through the format table
// (format_table.cpp); a new format declares its functions here and adds its
// row there.
//
// Reader: the image is empty, `fileName` holds the path and the file type
// the probed code; the reader opens the file itself, builds the picture,
// sets the exact file type, reports its own errors, calls ProgressStep and
// returns failure (after the clean-up ran inside ProgressStep) on cancel.
// Writer: the file is open in `fileHandle` (a temporary beside the
// target); the writer closes it and reports its own errors.
// Probe: returns the format's code, 0 when the file is not of the format,
// 11 when it cannot be opened; never shows a message; closes the file.
// Preview reader: silent; reads from the shared open file (rewound before
// it is called) unless it opens its own; ShrinkToFit afterwards; returns 0
// loaded, 1 loaded with a problem, 2 not loaded.
#pragma once

#include "image/dib_image.h"

#include <cstdio>

int ProbeBmp(DIBImage& image);
int ReadBmp(DIBImage& image);
int ReadBmpPreview(DIBImage& image, int maxWidth, int maxHeight);
int WriteBmp(DIBImage& image);
void AbortBmpRead(DIBImage& image);
void AbortBmpWrite(DIBImage& image);

int ProbeGif(DIBImage& image);
int ReadGif(DIBImage& image);
int ReadGifPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WriteGif(DIBImage& image);
void AbortGifRead(DIBImage& image);
void AbortGifWrite(DIBImage& image);

int ProbeJpeg(DIBImage& image);
// The contact sheet's probe: reads the whole header through the library.
int ProbeJpegHeader(DIBImage& image);
int ReadJpeg(DIBImage& image);
int ReadJpegPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WriteJpeg(DIBImage& image);
void AbortJpegRead(DIBImage& image);
void AbortJpegWrite(DIBImage& image);

int ProbeTarga(DIBImage& image);
int ReadTarga(DIBImage& image);
int ReadTargaPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WriteTarga(DIBImage& image);
void AbortTargaRead(DIBImage& image);
void AbortTargaWrite(DIBImage& image);

int ProbePcx(DIBImage& image);
int ReadPcx(DIBImage& image);
int ReadPcxPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WritePcx(DIBImage& image);
void AbortPcxRead(DIBImage& image);
void AbortPcxWrite(DIBImage& image);

int ProbePnm(DIBImage& image);
int ReadPnm(DIBImage& image);
int ReadPnmPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WritePnm(DIBImage& image);
void AbortPnmRead(DIBImage& image);
void AbortPnmWrite(DIBImage& image);

int ProbeTiff(DIBImage& image);
int ReadTiff(DIBImage& image);
int ReadTiffPreview(DIBImage& image, int maxWidth, int maxHeight);
int WriteTiff(DIBImage& image);
void AbortTiffRead(DIBImage& image);
void AbortTiffWrite(DIBImage& image);

int ProbePng(DIBImage& image);
int ReadPng(DIBImage& image);
int ReadPngPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WritePng(DIBImage& image);
void AbortPngRead(DIBImage& image);
void AbortPngWrite(DIBImage& image);

int ProbeWebp(DIBImage& image);
int ReadWebp(DIBImage& image);
int ReadWebpPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
int WriteWebp(DIBImage& image);
void AbortWebpRead(DIBImage& image);
void AbortWebpWrite(DIBImage& image);

// AVIF and HEIC: one reader tells them apart by the file's brands.
int ProbeHeif(DIBImage& image);
// The contact sheet's probe: reads the file's boxes through the library.
int ProbeHeifSize(DIBImage& image);
int ReadHeif(DIBImage& image);
int ReadHeifPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
void AbortHeifRead(DIBImage& image);

int ProbeJxl(DIBImage& image);
int ReadJxl(DIBImage& image);
int ReadJxlPreview(DIBImage& image, std::FILE* file, int maxWidth, int maxHeight);
void AbortJxlRead(DIBImage& image);
