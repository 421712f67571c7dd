// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbeTiff(DIBImage&) { return 0; }

int ReadTiff(DIBImage&) { return 0; }
int ReadTiffPreview(DIBImage&, int, int) { return 2; }
int WriteTiff(DIBImage&) { return 0; }
void AbortTiffRead(DIBImage&) {}
void AbortTiffWrite(DIBImage&) {}
