// ornim-convert --batch-jpeg: every file named (and every name of the
// ".txt" lists named) written again as JPEG beside it, as the viewer's
// batch compression does, with the JPEG options of the command line or of
// --settings.
#include "tools/convert_batch.h"

#include "batch/batch_compress.h"
#include "batch/file_list.h"

#include <cstdio>

int RunBatchJpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> problems;
    std::vector<std::string> sources = ExpandFileArguments(arguments, &problems);
    int status = 0;
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "ornim-convert: %s\n", problem.c_str());
        status = 1;
    }
    BatchJpegRun run;
    run.done = [&](int index, BatchJpegResult result) {
        const std::string& source = sources[std::size_t(index)];
        switch (result) {
        case BatchJpegResult::Written:
            break;
        case BatchJpegResult::LoadFailed:
        case BatchJpegResult::Cancelled:
            std::fprintf(stderr, "ornim-convert: skipped %s\n", source.c_str());
            status = 1;
            break;
        case BatchJpegResult::WriteFailed:
            std::fprintf(stderr, "ornim-convert: could not write %s; stopped\n",
                         BatchJpegName(source).c_str());
            status = 1;
            break;
        }
        return true;
    };
    CompressFilesToJpeg(sources, run);
    return status;
}
