#include "image/pixel_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORNIM_SHUFFLES 1
#define ORNIM_SSSE3 __attribute__((target("ssse3")))
#else
#define ORNIM_SHUFFLES 0
#endif

namespace {

bool plainOnly = false;

void SwapRedBluePlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x, src += 3, dst += 3) {
        const std::uint8_t first = src[0];
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = first;
    }
}

void ReversePlain(std::uint8_t* row, std::size_t pixels) {
    std::uint8_t* left = row;
    std::uint8_t* right = row + 3 * pixels;
    while (right - left >= 6) {
        right -= 3;
        std::swap_ranges(left, left + 3, right);
        left += 3;
    }
}

void MapPixelsPlain(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels,
                    const std::uint8_t* first, const std::uint8_t* second,
                    const std::uint8_t* third) {
    for (std::size_t x = 0; x < pixels; ++x, src += 3, dst += 3) {
        dst[0] = first[src[0]];
        dst[1] = second[src[1]];
        dst[2] = third[src[2]];
    }
}

// The pixels of the turn in [i0, i1) x [k0, k1), one at a time.
template <int Bytes>
void RotatePlain(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
                 std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep, bool clockwise,
                 std::int32_t i0, std::int32_t i1, std::int32_t k0, std::int32_t k1) {
    for (std::int32_t i = i0; i < i1; ++i) {
        std::uint8_t* d = dst + std::ptrdiff_t(i) * dstStep + std::ptrdiff_t(k0) * Bytes;
        const std::uint8_t* s =
            clockwise ? src + std::ptrdiff_t(height - 1 - k0) * srcStep + std::ptrdiff_t(i) * Bytes
                      : src + std::ptrdiff_t(k0) * srcStep + std::ptrdiff_t(width - 1 - i) * Bytes;
        const std::ptrdiff_t step = clockwise ? -srcStep : srcStep;
        for (std::int32_t k = k0; k < k1; ++k, s += step, d += Bytes)
            for (int c = 0; c < Bytes; ++c)
                d[c] = s[c];
    }
}

// The whole turn in tiles of 64 x 64, one at a time.
template <int Bytes>
void RotateTiledPlain(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
                      std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep,
                      bool clockwise) {
    constexpr std::int32_t kTile = 64;
    for (std::int32_t i = 0; i < width; i += kTile)
        for (std::int32_t k = 0; k < height; k += kTile)
            RotatePlain<Bytes>(src, srcStep, width, height, dst, dstStep, clockwise, i,
                               std::min(width, i + kTile), k, std::min(height, k + kTile));
}

#if ORNIM_SHUFFLES

bool HasShuffles() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && !plainOnly;
}

// Five pixels per 16 bytes loaded; the sixteenth byte goes back as it was
// and is swapped with the next five. Each block is loaded before the one
// before it is stored: a load that overlaps a store still in flight waits
// for it, and the byte they share is not changed by the store.
ORNIM_SSSE3 void SwapRedBlueShuffled(std::uint8_t* dst, const std::uint8_t* src,
                                     std::size_t pixels) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t x = 0;
    // x + 6 <= pixels keeps the sixteenth byte inside the row.
    if (pixels >= 6) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        for (;;) {
            const std::size_t next = x + 5;
            const bool more = next + 6 <= pixels;
            __m128i following = v;
            if (more)
                following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * next));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(v, swap));
            x = next;
            if (!more)
                break;
            v = following;
        }
    }
    SwapRedBluePlain(dst + 3 * x, src + 3 * x, pixels - x);
}

// Five pixels from each end per step. Each 16-byte block carries one byte
// beyond its five pixels (after them on the left, before them on the
// right), which is stored back unchanged.
ORNIM_SSSE3 void ReverseShuffled(std::uint8_t* row, std::size_t pixels) {
    // Five pixels reversed, from bytes 1..15 of the right block into bytes
    // 0..14; byte 15 cleared.
    const __m128i fromRight = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, -1);
    // Five pixels reversed, from bytes 0..14 of the left block into bytes
    // 1..15; byte 0 cleared.
    const __m128i fromLeft = _mm_setr_epi8(-1, 12, 13, 14, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
    const __m128i lastByte = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, 15);
    const __m128i firstByte = _mm_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1);
    std::size_t done = 0; // pixels swapped at each end
    // The left block ends at byte 3 done + 16, the right one starts at
    // 3 (pixels - done - 5) - 1. As above, the next pair is loaded before
    // this one is stored.
    auto fits = [pixels](std::size_t d) { return 6 * d + 32 <= 3 * pixels; };
    if (fits(0)) {
        auto leftAt = [row](std::size_t d) { return row + 3 * d; };
        auto rightAt = [row, pixels](std::size_t d) { return row + 3 * (pixels - d - 5) - 1; };
        __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leftAt(0)));
        __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rightAt(0)));
        for (;;) {
            const bool more = fits(done + 5);
            __m128i nextLeft = left, nextRight = right;
            if (more) {
                nextLeft = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leftAt(done + 5)));
                nextRight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rightAt(done + 5)));
            }
            const __m128i newLeft = _mm_or_si128(_mm_shuffle_epi8(right, fromRight),
                                                 _mm_shuffle_epi8(left, lastByte));
            const __m128i newRight = _mm_or_si128(_mm_shuffle_epi8(left, fromLeft),
                                                  _mm_shuffle_epi8(right, firstByte));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(leftAt(done)), newLeft);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rightAt(done)), newRight);
            done += 5;
            if (!more)
                break;
            left = nextLeft;
            right = nextRight;
        }
    }
    ReversePlain(row + 3 * done, pixels - 2 * done);
}

// Twelve bytes in, four pixels in the low three bytes of each lane.
ORNIM_SSSE3 inline __m128i LoadFour(const std::uint8_t* p, __m128i spread) {
    std::uint32_t tail;
    std::memcpy(&tail, p + 8, 4);
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                         _mm_cvtsi32_si128(int(tail)));
    return _mm_shuffle_epi8(v, spread);
}

ORNIM_SSSE3 inline void StoreFour(std::uint8_t* p, __m128i lanes, __m128i pack) {
    const __m128i v = _mm_shuffle_epi8(lanes, pack);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const std::uint32_t tail = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(p + 8, &tail, 4);
}

// A block of 4 x 4 true-colour pixels: four source rows of four pixels
// each, widened to lanes, transposed and stored as four result rows.
struct Turn24 {
    static constexpr int kSize = 4, kBytes = 3;
    ORNIM_SSSE3 static void Block(const std::uint8_t* s, std::ptrdiff_t sStep,
                                  std::uint8_t* const* d) {
        const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m128i r0 = LoadFour(s, spread);
        const __m128i r1 = LoadFour(s + sStep, spread);
        const __m128i r2 = LoadFour(s + 2 * sStep, spread);
        const __m128i r3 = LoadFour(s + 3 * sStep, spread);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
        const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
        StoreFour(d[0], _mm_unpacklo_epi64(t0, t1), pack);
        StoreFour(d[1], _mm_unpackhi_epi64(t0, t1), pack);
        StoreFour(d[2], _mm_unpacklo_epi64(t2, t3), pack);
        StoreFour(d[3], _mm_unpackhi_epi64(t2, t3), pack);
    }
};

// A block of 16 x 16 palette pixels: four rounds of interleaving row p with
// row p + 8 turn the sixteen rows into the sixteen columns.
struct Turn8 {
    static constexpr int kSize = 16, kBytes = 1;
    ORNIM_SSSE3 static void Block(const std::uint8_t* s, std::ptrdiff_t sStep,
                                  std::uint8_t* const* d) {
        __m128i r[16], o[16];
        for (int j = 0; j < 16; ++j)
            r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j * sStep));
        for (int round = 0; round < 4; ++round) {
            for (int p = 0; p < 8; ++p) {
                o[2 * p] = _mm_unpacklo_epi8(r[p], r[p + 8]);
                o[2 * p + 1] = _mm_unpackhi_epi8(r[p], r[p + 8]);
            }
            for (int j = 0; j < 16; ++j)
                r[j] = o[j];
        }
        for (int m = 0; m < 16; ++m)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d[m]), r[m]);
    }
};

// The turn by blocks, in tiles of 64 x 64 pixels that keep the rows read
// and the rows written in the first-level cache; the pixels left over from
// the blocks one at a time.
template <class Turn>
ORNIM_SSSE3 void RotateBlocks(const std::uint8_t* src, std::ptrdiff_t srcStep,
                              std::int32_t width, std::int32_t height, std::uint8_t* dst,
                              std::ptrdiff_t dstStep, bool clockwise) {
    constexpr int N = Turn::kSize, B = Turn::kBytes;
    const std::int32_t wn = width / N * N, hn = height / N * N;
    constexpr std::int32_t kTileI = 64, kTileK = 64;
    // Source rows fetched ahead per column step.
    constexpr std::int32_t kAhead = (kTileK * N + kTileI - 1) / kTileI;
    for (std::int32_t ti = 0; ti < wn; ti += kTileI) {
        const std::int32_t ti1 = std::min(wn, ti + kTileI);
        for (std::int32_t tk = 0; tk < hn; tk += kTileK) {
            const std::int32_t tk1 = std::min(hn, tk + kTileK);
            for (std::int32_t i = ti; i < ti1; i += N) {
                // The first source pixel of the block and the step to the
                // source row of the next result column; result row for
                // lane m.
                const std::uint8_t* s;
                std::ptrdiff_t sStep;
                std::uint8_t* d[N];
                if (clockwise) {
                    s = src + std::ptrdiff_t(height - 1 - tk) * srcStep + std::ptrdiff_t(i) * B;
                    sStep = -srcStep;
                    for (int m = 0; m < N; ++m)
                        d[m] = dst + std::ptrdiff_t(i + m) * dstStep + std::ptrdiff_t(tk) * B;
                } else {
                    s = src + std::ptrdiff_t(tk) * srcStep + std::ptrdiff_t(width - N - i) * B;
                    sStep = srcStep;
                    for (int m = 0; m < N; ++m)
                        d[m] = dst + std::ptrdiff_t(i + N - 1 - m) * dstStep +
                               std::ptrdiff_t(tk) * B;
                }
                // The source rows of the next tile are fetched while this
                // one is copied, a few rows per column step: rows a whole
                // picture width apart are too far apart for the hardware
                // to see the pattern.
                if (tk1 < hn) {
                    const std::int32_t row = tk1 + (i - ti) / N * kAhead;
                    const std::int32_t end = std::min({hn, row + kAhead, tk1 + kTileK});
                    const std::ptrdiff_t bytes = std::ptrdiff_t(ti1 - ti) * B;
                    for (std::int32_t r = row; r < end; ++r) {
                        const std::uint8_t* p =
                            clockwise ? src + std::ptrdiff_t(height - 1 - r) * srcStep +
                                            std::ptrdiff_t(ti) * B
                                      : src + std::ptrdiff_t(r) * srcStep +
                                            std::ptrdiff_t(width - ti1) * B;
                        for (std::ptrdiff_t b = 0; b < bytes; b += 64)
                            _mm_prefetch(reinterpret_cast<const char*>(p + b), _MM_HINT_T0);
                        _mm_prefetch(reinterpret_cast<const char*>(p + bytes - 1), _MM_HINT_T0);
                    }
                }
                for (std::int32_t k = tk; k < tk1; k += N) {
                    Turn::Block(s, sStep, d);
                    s += N * sStep;
                    for (auto& p : d)
                        p += N * B;
                }
            }
        }
    }
    RotatePlain<B>(src, srcStep, width, height, dst, dstStep, clockwise, 0, wn, hn, height);
    RotatePlain<B>(src, srcStep, width, height, dst, dstStep, clockwise, wn, width, 0, height);
}

#define ORNIM_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool HasVbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has && !plainOnly;
}

// A table of 256 bytes in four registers.
struct ByteTable {
    __m512i quarter[4];
};

ORNIM_VBMI inline ByteTable LoadTable(const std::uint8_t* t) {
    ByteTable table;
    for (int q = 0; q < 4; ++q)
        table.quarter[q] = _mm512_loadu_si512(t + 64 * q);
    return table;
}

// Two permutes look up the low seven bits in each half of the table; the
// top bit chooses the half.
ORNIM_VBMI inline __m512i LookUp(const ByteTable& t, __m512i index) {
    const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], index, t.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], index, t.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

ORNIM_VBMI inline __m512i MapBlock(__m512i v, const ByteTable& t0, const ByteTable& t1,
                                   const ByteTable& t2, __mmask64 second, __mmask64 third) {
    __m512i out = LookUp(t0, v);
    out = _mm512_mask_blend_epi8(second, out, LookUp(t1, v));
    return _mm512_mask_blend_epi8(third, out, LookUp(t2, v));
}

// 64 bytes at a time. Byte j of block v is channel (v + j) mod 3 (64 is 1
// mod 3), so the blocks cycle through three masks for each channel.
ORNIM_VBMI void MapPixelsVbmi(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels,
                              const std::uint8_t* first, const std::uint8_t* second,
                              const std::uint8_t* third) {
    const ByteTable t0 = LoadTable(first), t1 = LoadTable(second), t2 = LoadTable(third);
    __mmask64 secondMask[3] = {0, 0, 0}, thirdMask[3] = {0, 0, 0};
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 64; ++j) {
            const int channel = (phase + j) % 3;
            if (channel == 1)
                secondMask[phase] |= __mmask64(1) << j;
            else if (channel == 2)
                thirdMask[phase] |= __mmask64(1) << j;
        }
    const std::size_t bytes = 3 * pixels;
    std::size_t at = 0;
    int phase = 0;
    for (; at + 64 <= bytes; at += 64) {
        const __m512i v = _mm512_loadu_si512(src + at);
        _mm512_storeu_si512(dst + at, MapBlock(v, t0, t1, t2, secondMask[phase], thirdMask[phase]));
        phase = phase == 2 ? 0 : phase + 1;
    }
    if (at < bytes) {
        const __mmask64 rest = (__mmask64(1) << (bytes - at)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(rest, src + at);
        _mm512_mask_storeu_epi8(dst + at, rest,
                                MapBlock(v, t0, t1, t2, secondMask[phase], thirdMask[phase]));
    }
}


#endif

} // namespace

void UsePlainKernelsOnly(bool plain) { plainOnly = plain; }
bool PlainKernelsOnly() { return plainOnly; }

bool HasRegisterLookups() {
#if ORNIM_SHUFFLES
    return HasVbmi();
#else
    return false;
#endif
}

void MapPixels24(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels,
                 const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third) {
#if ORNIM_SHUFFLES
    if (HasVbmi())
        return MapPixelsVbmi(dst, src, pixels, first, second, third);
#endif
    MapPixelsPlain(dst, src, pixels, first, second, third);
}

void SwapRedBlue(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
#if ORNIM_SHUFFLES
    if (HasShuffles())
        return SwapRedBlueShuffled(dst, src, pixels);
#endif
    SwapRedBluePlain(dst, src, pixels);
}

void ReversePixels24(std::uint8_t* row, std::size_t pixels) {
#if ORNIM_SHUFFLES
    if (HasShuffles())
        return ReverseShuffled(row, pixels);
#endif
    ReversePlain(row, pixels);
}

void Rotate24(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
              std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep, bool clockwise) {
#if ORNIM_SHUFFLES
    if (HasShuffles())
        return RotateBlocks<Turn24>(src, srcStep, width, height, dst, dstStep, clockwise);
#endif
    RotateTiledPlain<3>(src, srcStep, width, height, dst, dstStep, clockwise);
}

void Rotate8(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t width,
             std::int32_t height, std::uint8_t* dst, std::ptrdiff_t dstStep, bool clockwise) {
#if ORNIM_SHUFFLES
    if (HasShuffles())
        return RotateBlocks<Turn8>(src, srcStep, width, height, dst, dstStep, clockwise);
#endif
    RotateTiledPlain<1>(src, srcStep, width, height, dst, dstStep, clockwise);
}
