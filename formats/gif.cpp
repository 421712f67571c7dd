// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbeGif(DIBImage&) { return 0; }

int ReadGif(DIBImage&) { return 0; }
int ReadGifPreview(DIBImage&, std::FILE*, int, int) { return 2; }
int WriteGif(DIBImage&) { return 0; }
void AbortGifRead(DIBImage&) {}
void AbortGifWrite(DIBImage&) {}
