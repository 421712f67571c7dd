// The PBM/PGM/PPM probe, reader and preview reader on arbitrary bytes.
#include "formats/formats.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Quiet();
    fuzz::OptionsFromLastByte(data, size);
    const char* path = fuzz::WriteInput(data, size);
    if (!path)
        return 0;
    fuzz::ReadAll(path, FT_PNM, ProbePnm, ReadPnm, ReadPnmPreview, [](DIBImage&, int) {});
    return 0;
}
