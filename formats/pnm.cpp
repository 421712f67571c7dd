// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbePnm(DIBImage&) { return 0; }

int ReadPnm(DIBImage&) { return 0; }
int ReadPnmPreview(DIBImage&, std::FILE*, int, int) { return 2; }
int WritePnm(DIBImage&) { return 0; }
void AbortPnmRead(DIBImage&) {}
void AbortPnmWrite(DIBImage&) {}
