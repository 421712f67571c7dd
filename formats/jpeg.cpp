// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbeJpeg(DIBImage&) { return 0; }
int ProbeJpegHeader(DIBImage&) { return 0; }
int ReadJpeg(DIBImage&) { return 0; }
int ReadJpegPreview(DIBImage&, std::FILE*, int, int) { return 2; }
int WriteJpeg(DIBImage&) { return 0; }
void AbortJpegRead(DIBImage&) {}
void AbortJpegWrite(DIBImage&) {}
