// Mode-10 row encoder.
#include "composer/pcl3gui/Mode10.h"

#include <algorithm>
#include <new>
#include <utility>

namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer {

namespace {

constexpr uint32_t kWhite = 0xFFFFFE;
constexpr uint32_t kMask = 0xFFFFFE;

enum Source : unsigned int { SOURCE_NEW = 0, SOURCE_WEST = 1, SOURCE_NORTH_EAST = 2, SOURCE_CACHED = 3 };

// The pixel's value with the low bit of blue cleared.
inline uint32_t P(const unsigned char* row, size_t index)
{
    const unsigned char* px = row + index * 3;
    return ((uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | px[2]) & kMask;
}

// The codes of one row, written through a cursor of its own.
class Codes {
public:
    explicit Codes(unsigned char* out) : m_pStart(out), m_pEnd(out) {}

    uint32_t size() const { return static_cast<uint32_t>(m_pEnd - m_pStart); }

    void put(unsigned char byte) { *m_pEnd++ = byte; }

    void putCount(uint32_t value)
    {
        // 255 means another byte follows, so a value of exactly 255 ends with a 0.
        for (;;) {
            const uint32_t b = std::min<uint32_t>(value, 255);
            put(static_cast<unsigned char>(b));
            if (value == 255) {
                put(0);
            }
            if (value == b) {
                return;
            }
            value -= b;
        }
    }

    // The pixel coded against the seed pixel above it: a short delta or a 23-bit colour. The
    // choice follows the pixels (photos mix both at random), so no branch takes it; the third
    // byte is written either way and counts only for a colour (the buffer has room for it).
    void shortDelta(uint32_t pixel, uint32_t seed)
    {
        const int dR = int(pixel >> 16) - int(seed >> 16);
        const int dG = int((pixel >> 8) & 0xFF) - int((seed >> 8) & 0xFF);
        const int dB = int(pixel & 0xFE) - int(seed & 0xFE);
        const bool small = (unsigned(dR + 16) <= 31) & (unsigned(dG + 16) <= 31) & (unsigned(dB + 32) <= 62);
        const uint32_t delta =
            0x8000 | (uint32_t(dR & 31) << 10) | (uint32_t(dG & 31) << 5) | uint32_t((dB >> 1) & 31);
        const uint32_t colour = pixel >> 1;
        m_pEnd[0] = static_cast<unsigned char>(small ? delta >> 8 : colour >> 16);
        m_pEnd[1] = static_cast<unsigned char>(small ? delta : colour >> 8);
        m_pEnd[2] = static_cast<unsigned char>(colour);
        m_pEnd += small ? 2 : 3;
    }

private:
    unsigned char* const m_pStart;
    unsigned char* m_pEnd;
};

} // namespace

Mode10::Mode10(size_t rowBytes)
    : m_nOutputSize(0), m_nRowBytes(rowBytes), m_fAllocFailed(0), m_fSeedResetPending(0)
{
    if (rowBytes == 0 || rowBytes > kMaxRowBytes) {
        m_fAllocFailed = 1;
        return;
    }
    const size_t pixels = std::max<size_t>(rowBytes / kBytesPerPixel, 1);
    m_pOutput.reset(new (std::nothrow) unsigned char[OutputCapacity(rowBytes)]);
    m_pSeedRow.reset(new (std::nothrow) uint32_t[pixels]);
    m_pWorkRow.reset(new (std::nothrow) uint32_t[pixels]);
    if (!m_pOutput || !m_pSeedRow || !m_pWorkRow) {
        m_fAllocFailed = 1;
        return;
    }
    std::fill_n(m_pSeedRow.get(), pixels, kWhite);
}

Mode10::~Mode10() = default;

void Mode10::initSeedRowBuffer()
{
    if (m_fSeedResetPending) {
        resetSeedRow();
    }
}

void Mode10::resetSeedRow()
{
    if (m_pSeedRow) {
        std::fill_n(m_pSeedRow.get(), std::max<size_t>(m_nRowBytes / kBytesPerPixel, 1), kWhite);
    }
    m_fSeedResetPending = 0;
}

int Mode10::setSeedRow(const unsigned char* row, size_t rowBytes)
{
    if (m_fAllocFailed || row == nullptr || rowBytes < m_nRowBytes) {
        return 0;
    }
    const size_t N = m_nRowBytes / kBytesPerPixel;
    for (size_t i = 0; i < N; ++i) {
        m_pSeedRow[i] = P(row, i);
    }
    m_fSeedResetPending = 1;
    return 1;
}

int Mode10::Process(const unsigned char* row, size_t rowBytes)
{
    if (m_fAllocFailed || row == nullptr || rowBytes < m_nRowBytes) {
        return 0;
    }
    // Pixels are compared as values with the low bit of blue cleared.
    uint32_t* cur = m_pWorkRow.get();
    const uint32_t* seed = m_pSeedRow.get();
    const size_t N = m_nRowBytes / kBytesPerPixel;
    for (size_t i = 0; i < N; ++i) {
        cur[i] = P(row, i);
    }
    Codes out(m_pOutput.get());

    auto seedCount = [](size_t s) { return static_cast<unsigned char>(std::min<size_t>(s, 3) << 3); };
    auto seedExtension = [&out](size_t s) {
        if (s >= 3) {
            out.putCount(static_cast<uint32_t>(s - 3));
        }
    };

    if (N == 1) {
        // Too short for the end guard: one literal pixel, or nothing when it repeats the seed.
        if (cur[0] != seed[0]) {
            out.put(SOURCE_NEW << 5);
            out.shortDelta(cur[0], seed[0]);
        }
    } else if (N >= 2) {
        const size_t L = N - 1;
        // End guard: the last pixel is made to differ from its left neighbour and from the
        // seed pixel above it, so every scan below stops at or before it.
        const uint32_t c = cur[L];
        uint32_t t = c;
        while (t == cur[L - 1] || t == seed[L]) {
            t = (t + 256) & 0xFFFFFF;
            cur[L] = t;
        }
        uint32_t cache = kWhite;
        auto sourceOf = [&](uint32_t value, size_t i) -> unsigned int {
            if (cache == value) {
                return SOURCE_CACHED;
            }
            if (seed[i + 1] == value) {
                return SOURCE_NORTH_EAST;
            }
            if (i > 0 && cur[i - 1] == value) {
                return SOURCE_WEST;
            }
            cache = value;
            return SOURCE_NEW;
        };

        size_t p = 0;
        while (p <= L) {
            size_t i = p;
            while (seed[i] == cur[i]) {
                ++i;
            }
            const size_t s = i - p;
            if (i == L) {
                cur[L] = c;
                if (c != seed[L]) {
                    out.put(static_cast<unsigned char>((SOURCE_NEW << 5) | seedCount(s)));
                    seedExtension(s);
                    out.shortDelta(c, seed[L]);
                }
                break;
            }
            const uint32_t h = cur[i];
            size_t k = i + 1;
            while (cur[k] == h) {
                ++k;
            }
            size_t r = k - i;
            if (r >= 2) {
                const unsigned int source = sourceOf(h, i);
                p = k;
                if (k == L && c == h) {
                    cur[L] = c;
                    ++r;
                    p = L + 1;
                }
                out.put(static_cast<unsigned char>(0x80 | (source << 5) | seedCount(s) | std::min<size_t>(r - 2, 7)));
                seedExtension(s);
                if (source == SOURCE_NEW) {
                    out.shortDelta(h, seed[i]);
                }
                if (r >= 9) {
                    out.putCount(static_cast<uint32_t>(r - 9));
                }
                continue;
            }

            // Literal: pixel i and the following ones up to the start of a run or a seed copy.
            const unsigned int source = sourceOf(h, i);
            size_t m = 1;
            for (size_t C = i + 1;; ++C) {
                if (C == L) {
                    cur[L] = c;
                    ++m;
                    break;
                }
                if (cur[C + 1] == cur[C] || cur[C] == seed[C]) {
                    break;
                }
                ++m;
            }
            p = i + m;
            out.put(static_cast<unsigned char>((source << 5) | seedCount(s) | std::min<size_t>(m - 1, 7)));
            seedExtension(s);
            size_t nextExtension = 7;  // index of the pixel after which a count byte follows
            bool extending = m >= 8;
            for (size_t q = 0; q < m; ++q) {
                if (q != 0 || source == SOURCE_NEW) {
                    out.shortDelta(cur[i + q], seed[i + q]);
                }
                if (extending && q == nextExtension) {
                    const size_t b = std::min<size_t>(m - q - 1, 255);
                    out.put(static_cast<unsigned char>(b));
                    extending = b == 255;
                    nextExtension += 255;
                }
            }
        }
    }
    m_nOutputSize = out.size();
    std::swap(m_pSeedRow, m_pWorkRow);
    m_fSeedResetPending = 1;
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer
