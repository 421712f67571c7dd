// The converter's work over lists of files.
#pragma once

#include <string>
#include <vector>

// --batch-jpeg FILE...: returns the exit status (1 when any file failed).
int RunBatchJpeg(const std::vector<std::string>& arguments);
