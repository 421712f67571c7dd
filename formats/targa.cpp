// Not written yet: files of this format are not recognised, so loading one
// reports "File type is not supported" and nothing is written.
#include "formats/formats.h"

int ProbeTarga(DIBImage&) { return 0; }

int ReadTarga(DIBImage&) { return 0; }
int ReadTargaPreview(DIBImage&, std::FILE*, int, int) { return 2; }
int WriteTarga(DIBImage&) { return 0; }
void AbortTargaRead(DIBImage&) {}
void AbortTargaWrite(DIBImage&) {}
