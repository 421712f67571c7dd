// Splitting a pass over a picture's rows between the processors. Each band
// is a half-open range of stored rows; bands never overlap.
#pragma once

#include <cstdint>
#include <functional>

// Runs `band` over rows 0..rows-1 in bands, on several threads when the
// picture (`bytes` in all) is large enough to gain from it.
void ForEachRowBand(std::int32_t rows, std::uint64_t bytes,
                    const std::function<void(std::int32_t first, std::int32_t end)>& band);
