// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbePcx(DIBImage&) { return 0; }

int ReadPcx(DIBImage&) { return 0; }
int ReadPcxPreview(DIBImage&, std::FILE*, int, int) { return 2; }
int WritePcx(DIBImage&) { return 0; }
void AbortPcxRead(DIBImage&) {}
void AbortPcxWrite(DIBImage&) {}
