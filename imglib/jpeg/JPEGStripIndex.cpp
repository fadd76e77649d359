// Checkpoints of a baseline scan and strip files cut from it.
//
// Positions come in two forms. A checkpoint holds a file position: the byte of the next unread
// bit (never a stuffed zero) times 8 plus the bits of it already read. The cached region holds
// each MCU row's bytes unstuffed, and its positions count bits from the start of that copy.
#include "imglib/jpeg/JPEGStripIndex.h"

#include "imglib/ThreadTeam.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace ZephImgLib {

namespace {

constexpr int kLookBits = 9;
// The lookahead of an AC table's steps, and the codes one step takes at most.
constexpr int kStepBits = 13;
constexpr int kStepCodes = 4;
// The largest DC difference category of 8-bit samples.
constexpr int kMaxDCCategory = 11;
// Unstuffed bytes are followed by this many zeros: the reader stops within a code and its
// extra bits past its limit and loads 8 bytes from there.
constexpr size_t kPad = 16;
// Coded bits of one block can take at most this many bytes (a 16-bit code and 15 extra bits
// for the DC and for each of 63 AC coefficients).
constexpr size_t kMaxBlockBytes = (64 * 31 + 7) / 8;
constexpr int kMaxBlocksInMCU = 10;
constexpr size_t kHeaderLimit = 1 << 20;
constexpr size_t kReadChunk = 1 << 16;
// The pass over the coded data in parts: at most this many threads, each part at least this
// many coded bytes (unless a part count is asked for), read this much at a time; each part
// notes where the MCUs it meets first, and the first past its end, start.
constexpr unsigned kScanThreads = 8;
constexpr uint64_t kMinPartBytes = 1 << 17;
constexpr size_t kPartChunk = 1 << 14;
constexpr size_t kPartMarks = 256;
constexpr int kPartAttempts = 8;
// Threads that read a region's rows at once.
constexpr unsigned kFillThreads = 8;
// In the count of rows scanned: the scan has ended.
constexpr uint32_t kScanEnded = 0x80000000u;

uint64_t LoadBE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// A Huffman table in the two forms used here: decoding (9-bit lookahead, then code by code)
// and canonical codes by symbol.
struct HuffTable {
    uint8_t bits[17] = {};
    uint8_t values[256] = {};
    int count = 0;
    uint8_t lookLength[1 << kLookBits] = {};
    uint8_t lookSymbol[1 << kLookBits] = {};
    int32_t maxCode[18] = {};
    int32_t valueOffset[18] = {};
    uint16_t code[256] = {};
    uint8_t size[256] = {};  // 0: the symbol has no code
    // AC codes within the lookahead: the bits of the code and its extra bits (low 5 bits) and the
    // coefficients they advance (the rest; 0 for the end of the block). 0: decode code by code.
    uint16_t skip[1 << kLookBits] = {};
    // AC tables with room for them: the codes within each kStepBits-bit lookahead, up to kStepCodes
    // of them and the first end of block, with their extra bits. Each holds the bits they take
    // (bits 0-4), the coefficients they advance (5-11), whether the last ends the block (12)
    // and how many codes (13-15; 0: decode code by code).
    std::vector<uint16_t> steps;
};

// Canonical codes as the JPEG library assigns them; false for a table it would refuse.
bool MakeTable(HuffTable& t)
{
    t.count = 0;
    for (int l = 1; l <= 16; ++l)
        t.count += t.bits[l];
    if (t.count > 256)
        return false;
    uint16_t codes[256];
    uint32_t next = 0;
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t.bits[l]; ++i)
            codes[p++] = uint16_t(next++);
        // No code may be all ones.
        if (t.bits[l] != 0 && next >= (1u << l))
            return false;
        next <<= 1;
    }
    std::memset(t.size, 0, sizeof t.size);
    std::memset(t.lookLength, 0, sizeof t.lookLength);
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t.bits[l] == 0) {
            t.maxCode[l] = -1;
            continue;
        }
        t.valueOffset[l] = p - codes[p];
        for (int i = 0; i < t.bits[l]; ++i, ++p) {
            t.code[t.values[p]] = codes[p];
            t.size[t.values[p]] = uint8_t(l);
            if (l <= kLookBits) {
                const uint32_t first = uint32_t(codes[p]) << (kLookBits - l);
                for (uint32_t k = 0; k < (1u << (kLookBits - l)); ++k) {
                    t.lookLength[first + k] = uint8_t(l);
                    t.lookSymbol[first + k] = t.values[p];
                }
            }
        }
        t.maxCode[l] = codes[p - 1];
    }
    t.maxCode[17] = std::numeric_limits<int32_t>::max();
    for (uint32_t look = 0; look < (1u << kLookBits); ++look) {
        t.skip[look] = 0;
        const int l = t.lookLength[look];
        if (l == 0)
            continue;
        // The extra bits are skipped unread, so only the code has to fit the lookahead.
        const int sym = t.lookSymbol[look], run = sym >> 4, extra = sym & 15;
        const int advance = extra != 0 ? run + 1 : (run == 15 ? 16 : 0);
        t.skip[look] = uint16_t((advance << 5) | (l + extra));
    }
    return true;
}

// The DC table with every difference category of 8-bit samples: the file's codes unchanged,
// the missing categories added after its longest codes. False when the code space is full.
bool CompleteDCTable(const HuffTable& from, HuffTable& to)
{
    to = from;
    bool present[256] = {};
    for (int i = 0; i < from.count; ++i)
        present[from.values[i]] = true;
    int missing[kMaxDCCategory + 1];
    int nMissing = 0;
    for (int s = 0; s <= kMaxDCCategory; ++s)
        if (!present[s])
            missing[nMissing++] = s;
    if (nMissing == 0)
        return true;
    int longest = 0;
    uint64_t next = 0;
    for (int l = 1; l <= 16; ++l) {
        next = (next << 1) + from.bits[l];
        if (from.bits[l] != 0)
            longest = l;
    }
    if (longest == 0)
        return false;
    next >>= 16 - longest;
    const uint64_t freeAtLongest = (uint64_t(1) << longest) - next;
    for (int l = longest; l <= 16; ++l) {
        const uint64_t room = (freeAtLongest << (l - longest)) - 1;  // all ones stays unused
        if (room < uint64_t(nMissing) || uint64_t(from.bits[l]) + nMissing > 255)
            continue;
        to.bits[l] = uint8_t(to.bits[l] + nMissing);
        for (int i = 0; i < nMissing; ++i)
            to.values[from.count + i] = uint8_t(missing[i]);
        return MakeTable(to);
    }
    return false;
}

// Reads coded bits from unstuffed bytes followed by kPad zeros.
struct BitReader {
    const uint8_t* data = nullptr;
    uint64_t pos = 0;    // bits from data[0]
    uint64_t limit = 0;  // bits of data

    uint64_t peek() const { return LoadBE64(data + (pos >> 3)) << (pos & 7); }

    uint32_t bits(int n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = uint32_t(peek() >> (64 - n));
        pos += uint64_t(n);
        return v;
    }
};

// A scan's coded data from a file byte on (never a stuffed zero), unstuffed a chunk at a time
// behind the reader; the stuffed zeros still ahead of the reader map its positions back to the
// file. Reads hold the lock when there is one.
struct CodedData {
    IOStream& input;
    std::mutex* lock;
    uint64_t fileStart;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> data;      // unstuffed bytes from dataBase on, then kPad zeros
    uint64_t dataBase = 0;          // data index of data[0]
    size_t dataLength = 0;
    std::deque<uint64_t> stuffed;   // data indexes of the 0xFF bytes that a zero follows
    uint64_t stuffedBehind = 0;     // stuffed zeros before the reader's byte
    uint64_t rawNext;
    bool ended = false;             // a marker or the file's end was reached
    bool pendingFF = false;         // a 0xFF ended the last chunk

    CodedData(IOStream& in, std::mutex* l, uint64_t start, size_t chunk)
        : input(in), lock(l), fileStart(start), raw(chunk), rawNext(start)
    {
    }

    // Tops the buffer up by one chunk.
    bool more()
    {
        uint32_t got = 0;
        {
            std::unique_lock<std::mutex> hold;
            if (lock != nullptr)
                hold = std::unique_lock<std::mutex>(*lock);
            if (!input.seek(SeekBegin, int64_t(rawNext)) || !input.read(raw.data(), uint32_t(raw.size()), got))
                return false;
        }
        rawNext += got;
        if (got == 0) {
            ended = true;
            data.resize(dataLength + kPad);
            std::fill(data.begin() + std::ptrdiff_t(dataLength), data.end(), 0);
            return true;
        }
        data.resize(dataLength + got + 1 + kPad);
        size_t k = 0;
        if (pendingFF) {
            pendingFF = false;
            if (raw[0] != 0) {
                ended = true;
                std::fill(data.begin() + std::ptrdiff_t(dataLength), data.end(), 0);
                return true;
            }
            data[dataLength] = 0xFF;
            stuffed.push_back(dataBase + dataLength);
            ++dataLength;
            k = 1;
        }
        for (; k < got; ++k) {
            const uint8_t b = raw[k];
            if (b != 0xFF) {
                data[dataLength++] = b;
                continue;
            }
            if (k + 1 == got) {
                pendingFF = true;
                break;
            }
            if (raw[k + 1] != 0) {
                ended = true;
                break;
            }
            data[dataLength] = 0xFF;
            stuffed.push_back(dataBase + dataLength);
            ++dataLength;
            ++k;
        }
        std::fill(data.begin() + std::ptrdiff_t(dataLength), data.end(), 0);
        return true;
    }
    // At least `bytes` bytes from data bit `bit` on, or all there are; the bytes before it go.
    bool ensure(uint64_t bit, size_t bytes)
    {
        return ended || dataLength - size_t((bit >> 3) - dataBase) >= bytes || refill(bit, bytes);
    }
    __attribute__((noinline)) bool refill(uint64_t bit, size_t bytes)
    {
        while (!ended && dataLength - size_t((bit >> 3) - dataBase) < bytes) {
            const size_t keep = size_t((bit >> 3) - dataBase);
            data.erase(data.begin(), data.begin() + std::ptrdiff_t(keep));
            dataLength -= keep;
            dataBase += keep;
            if (!more())
                return false;
        }
        return true;
    }
    // The file position of data bit `bit`, never before one asked for already.
    uint64_t filePosition(uint64_t bit)
    {
        const uint64_t index = bit >> 3;
        while (!stuffed.empty() && stuffed.front() < index) {
            stuffed.pop_front();
            ++stuffedBehind;
        }
        return (fileStart + index + stuffedBehind) * 8 + (bit & 7);
    }
    // Bits made up past the data's end mean the file is cut short.
    void point(BitReader& r, uint64_t bit) const
    {
        r.data = data.data();
        r.pos = bit - dataBase * 8;
        r.limit = uint64_t(dataLength) * 8;
    }
};

// Where an MCU starts, as a part of the pass met it: its count from the part's start and the
// DC predictors before it, both counted from the part's own start.
struct Mark {
    uint64_t file;
    uint64_t mcu;
    int32_t pred[4];
};

int Extend(uint32_t v, int s) { return s == 0 ? 0 : (v < (1u << (s - 1)) ? int(v) - int((1u << s) - 1) : int(v)); }

// The code at the top of w (at least 16 valid bits): its symbol, or -1 when the table has no
// such code; length gets its bits.
int DecodeWord(const HuffTable& t, uint64_t w, int& length)
{
    const uint32_t look = uint32_t(w >> (64 - kLookBits));
    if (const int l = t.lookLength[look]) {
        length = l;
        return t.lookSymbol[look];
    }
    int l = kLookBits + 1;
    int32_t c = int32_t(w >> (64 - l));
    while (c > t.maxCode[l]) {
        if (++l > 16)
            return -1;
        c = int32_t(w >> (64 - l));
    }
    length = l;
    const int index = c + t.valueOffset[l];
    return index >= 0 && index < t.count ? t.values[index] : -1;
}

// The steps of an AC table made by MakeTable.
void MakeSteps(HuffTable& t)
{
    t.steps.assign(size_t(1) << kStepBits, 0);
    for (uint32_t look = 0; look < t.steps.size(); ++look) {
        int used = 0, advance = 0, count = 0;
        bool end = false;
        while (count < kStepCodes && used < kStepBits && !end) {
            // The code at bit `used` of look, where it ends within look.
            int l = 0;
            const int sym = DecodeWord(t, uint64_t(look) << (64 - kStepBits + used), l);
            if (sym < 0 || l > kStepBits - used)
                break;
            // The extra bits are skipped unread, so they may reach past the lookahead.
            const int run = sym >> 4, extra = sym & 15;
            const int a = extra != 0 ? run + 1 : (run == 15 ? 16 : 0);
            used += l + extra;
            advance += a;
            ++count;
            end = a == 0;
        }
        if (count > 0)
            t.steps[look] = uint16_t(used | (advance << 5) | (end ? 1 << 12 : 0) | (count << 13));
    }
}

// One block's coded bits: false for a code outside the tables, a DC category over 8-bit
// samples or bits past the reader's limit. dcEnd is where its AC codes start.
bool ParseBlock(BitReader& r, const HuffTable& dc, const HuffTable& ac, int& diff, uint64_t& dcEnd)
{
    // Each word loaded holds at least 57 bits ahead: the DC code and its bits (at most 27), or
    // one step of AC codes with their bits (at most kStepBits + 15), or one AC code and its bits
    // (at most 31), whether from the skip table or code by code. The limit is checked before
    // each load, so that no load starts more than 31 bits past it, within the zeros after the
    // data.
    const uint8_t* data = r.data;
    uint64_t pos = r.pos;
    uint64_t w = LoadBE64(data + (pos >> 3)) << (pos & 7);
    int length = 0;
    const int s = DecodeWord(dc, w, length);
    if (s < 0 || s > kMaxDCCategory)
        return false;
    diff = s == 0 ? 0 : Extend(uint32_t((w << length) >> (64 - s)), s);
    pos += uint64_t(length + s);
    dcEnd = pos;
    const bool steps = !ac.steps.empty();
    for (int k = 1; k < 64;) {
        if (pos > r.limit)
            return false;
        w = LoadBE64(data + (pos >> 3)) << (pos & 7);
        if (steps) {
            const uint32_t step = ac.steps[uint32_t(w >> (64 - kStepBits))];
            const uint32_t codes = step >> 13;
            const int advance = int((step >> 5) & 127);
            // A step of several codes only where the block has room for them all.
            if (codes == 1 || (codes > 1 && k + advance < 64)) {
                pos += step & 31;
                if (step & (1u << 12))
                    break;
                k += advance;
                continue;
            }
        } else if (const uint16_t fast = ac.skip[uint32_t(w >> (64 - kLookBits))]) {
            pos += fast & 31u;
            if ((fast >> 5) == 0)
                break;
            k += fast >> 5;
            continue;
        }
        const int sym = DecodeWord(ac, w, length);
        if (sym < 0)
            return false;
        const int run = sym >> 4, size = sym & 15;
        pos += uint64_t(length + size);
        if (size != 0)
            k += run + 1;
        else if (run == 15)
            k += 16;
        else
            break;
    }
    if (pos > r.limit)
        return false;
    r.pos = pos;
    return true;
}

// Writes coded bits, stuffing a zero after every 0xFF.
struct BitWriter {
    std::vector<uint8_t>* out = nullptr;
    uint64_t acc = 0;
    int count = 0;

    void put(uint32_t value, int n)
    {
        acc = (acc << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
        count += n;
        while (count >= 8) {
            count -= 8;
            const uint8_t b = uint8_t(acc >> count);
            out->push_back(b);
            if (b == 0xFF)
                out->push_back(0);
        }
    }

    // Bits [from, to) of data, which can be read 8 bytes at a time from any byte before `to`.
    void copy(const uint8_t* data, uint64_t from, uint64_t to)
    {
        uint64_t pos = from;
        if (to - pos >= 32) {
            // Four bytes at a time, the zeros stuffed only where a 0xFF is among them: room for
            // a stuffed zero after every byte, and what is left unused goes again.
            const size_t size = out->size();
            out->resize(size + size_t((to - pos) / 32) * 8);
            uint8_t* o = out->data() + size;
            for (; to - pos >= 32; pos += 32) {
                acc = (acc << 32) | ((LoadBE64(data + (pos >> 3)) << (pos & 7)) >> 32);
                const uint32_t bytes = uint32_t(acc >> count);
                if (((~bytes - 0x01010101u) & bytes & 0x80808080u) == 0) {
                    const uint32_t big = __builtin_bswap32(bytes);
                    std::memcpy(o, &big, 4);
                    o += 4;
                    continue;
                }
                for (int shift = 24; shift >= 0; shift -= 8) {
                    *o++ = uint8_t(bytes >> shift);
                    if (uint8_t(bytes >> shift) == 0xFF)
                        *o++ = 0;
                }
            }
            out->resize(size_t(o - out->data()));
        }
        if (pos < to) {
            BitReader r{data, pos, to};
            const int n = int(to - pos);
            put(r.bits(n), n);
        }
    }

    // Ones up to the byte's end, as an encoder pads a scan.
    void finish()
    {
        if (count > 0)
            put(0xFF, 8 - count);
    }
};

// Coded bytes of the file with their stuffed zeros taken out, into out; the count. A 0xFF whose
// next byte is not there, or is a marker's, ends them: it belongs to bits past the raw bytes.
size_t Unstuff(const std::vector<uint8_t>& raw, uint8_t* out)
{
    size_t n = 0;
    for (size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == 0xFF && (k + 1 == raw.size() || raw[k + 1] != 0))
            break;
        out[n++] = raw[k];
        if (raw[k] == 0xFF)
            ++k;
    }
    return n;
}

int Category(int v)
{
    int a = v < 0 ? -v : v, s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

struct Checkpoint {
    uint64_t file;   // file position of the MCU's first bit
    int16_t dc[4];   // the DC predictors before it, by component of the scan
};

// Checkpoints [first, last] of every MCU row read into memory.
struct Region {
    bool ok = false;
    uint32_t first = 0, last = 0;
    uint32_t columns = 0;            // MCU positions per row: the region's columns + 1
    std::vector<std::vector<uint8_t>> rows;  // each row unstuffed, then zeros (kPad at least)
    std::vector<uint32_t> bitAt;     // [row][column]: bit of the MCU's start in its row
    std::vector<int16_t> dcAt;       // [row][column][component]

    bool covers(uint32_t j0, uint32_t j1) const { return ok && first <= j0 && j1 <= last; }
    uint64_t heldBytes() const
    {
        uint64_t held = rows.capacity() * sizeof(rows[0]) + bitAt.capacity() * sizeof(uint32_t) +
                        dcAt.capacity() * sizeof(int16_t);
        for (const std::vector<uint8_t>& row : rows)
            held += row.capacity();
        return held;
    }
};

} // namespace

struct JPEGStripIndex::Impl {
    uint64_t memoryLimit = 0;
    uint64_t fileSize = 0;
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    int comps = 0;                       // components of the scan
    int blocks = 0;                      // blocks in an MCU
    int blockComp[kMaxBlocksInMCU] = {}; // scan component of each block
    bool blockFirst[kMaxBlocksInMCU] = {};
    // The scan's tables, by slot; only the slots it uses are made.
    std::unique_ptr<HuffTable> dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS], dcComplete[NUM_HUFF_TBLS];
    int dcOf[MAX_COMPS_IN_SCAN] = {}, acOf[MAX_COMPS_IN_SCAN] = {};
    uint32_t mcuWidth = 0;               // pixels
    uint32_t mcuHeight = 0;              // pixels
    uint32_t mcusPerRow = 0;
    uint32_t mcuRows = 0;
    bool sideContext = false;            // colour is subsampled across: strips take a margin MCU
    uint32_t step = 0;                   // MCU columns between checkpoints
    uint32_t checkpointsPerRow = 0;
    std::vector<Checkpoint> checkpoints;
    std::vector<uint8_t> header;         // the strip file's markers up to its entropy data
    size_t widthAt = 0;                  // offset of the frame width in header, its height two before

    // The scan's progress: MCU rows whose checkpoints are all written, and whether it failed.
    // A scan on a thread of its own reads the stream under scanLock.
    std::atomic<uint32_t> rowsScanned{0};
    std::atomic<bool> scanFailed{false};
    std::atomic<bool> scanStop{false};
    std::thread scanner;
    std::mutex* scanLock = nullptr;

    // The region the strips are cut from, and the threads kept for the pass in parts and for
    // reading regions.
    Region cache;
    mutable std::unique_ptr<ThreadTeam> fillTeam;
    // The strip made ahead on a thread of its own, for the window the walk comes to next.
    std::thread maker;
    std::vector<uint8_t> nextFile;
    uint32_t nextC0 = 0, nextC1 = 0;
    bool nextOk = false;
    // The last two windows asked for (first column, width), 0 widths before there are any.
    uint32_t lastX = 0, lastWidth = 0, prevX = 0, prevWidth = 0;

    // The index's own bytes beside the regions: its record, tables, checkpoints and header.
    uint64_t ownBytes() const
    {
        uint64_t bytes = sizeof(Impl) + checkpoints.capacity() * sizeof(Checkpoint) + header.capacity();
        for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot)
            bytes += sizeof(HuffTable) * ((dc[slot] ? 1 : 0) + (ac[slot] ? 1 : 0) + (dcComplete[slot] ? 1 : 0)) +
                     (ac[slot] ? ac[slot]->steps.capacity() * sizeof(uint16_t) : 0);
        return bytes;
    }
    uint32_t checkpointColumn(uint32_t j) const { return std::min(j * step, mcusPerRow); }
    const Checkpoint& checkpoint(uint32_t row, uint32_t j) const
    {
        return checkpoints[size_t(row) * checkpointsPerRow + j];
    }

    // One MCU's blocks, the DC predictors moving on: false for a block that does not parse or,
    // Checked, a predictor leaving the 16-bit range (unchecked ones wrap).
    template <bool Checked = true, class Pred> bool parseMCU(BitReader& r, Pred* pred) const
    {
        for (int b = 0; b < blocks; ++b) {
            const int c = blockComp[b];
            int diff = 0;
            uint64_t dcEnd = 0;
            if (!ParseBlock(r, *dc[dcOf[c]], *ac[acOf[c]], diff, dcEnd))
                return false;
            const int32_t value = int32_t(uint32_t(pred[c]) + uint32_t(diff));
            if (Checked && (value < INT16_MIN || value > INT16_MAX))
                return false;
            pred[c] = Pred(value);
        }
        return true;
    }
    // Walks MCUs from data bit `bit` of c with the predictors pred: visit(i, position, pred)
    // comes before the i-th MCU from there and before the position after the count-th, then the
    // MCU is parsed; position() gives the file position there, found only when asked for.
    // visit answers 0 to go on, 1 to stop (true), -1 to fail. False when the stream fails or an
    // MCU does not parse.
    template <bool Checked, class Visit>
    bool walk(CodedData& c, uint64_t bit, int32_t* pred, uint64_t count, Visit visit) const
    {
        BitReader r;
        const size_t mcuBytes = size_t(blocks) * kMaxBlockBytes + kPad;
        for (uint64_t i = 0;; ++i) {
            if (!c.ensure(bit, mcuBytes))
                return false;
            const auto position = [&c, bit] { return c.filePosition(bit); };
            if (const int next = visit(i, position, static_cast<const int32_t*>(pred)); next != 0)
                return next > 0;
            if (i == count)
                return true;
            c.point(r, bit);
            if (!parseMCU<Checked>(r, pred))
                return false;
            bit = r.pos + c.dataBase * 8;
        }
    }
    uint64_t mcuCount() const { return uint64_t(mcusPerRow) * mcuRows; }
    // Notes the position before MCU i of the image (i == mcuCount(): after the last): its
    // checkpoint where one falls, and at a row's start the end of the row before. Publishing,
    // the rows are counted as they end and a stop asked for fails the pass. A walk passes every
    // i in turn, and `next` (0 at its start) keeps the next i where anything falls.
    template <class Position>
    int record(uint64_t i, const Position& position, const int32_t* pred, bool publish, uint64_t& next)
    {
        if (i < next)
            return 0;
        const uint32_t row = uint32_t(i / mcusPerRow), column = uint32_t(i % mcusPerRow);
        next = uint64_t(row) * mcusPerRow + std::min(column - column % step + step, mcusPerRow);
        const bool atCheckpoint = i < mcuCount() && column % step == 0, atRow = column == 0 && i > 0;
        if (!atCheckpoint && !atRow)
            return 0;
        const uint64_t file = position();
        auto set = [&](uint32_t r, uint32_t j) {
            Checkpoint& cp = checkpoints[size_t(r) * checkpointsPerRow + j];
            cp.file = file;
            for (int c = 0; c < 4; ++c)
                cp.dc[c] = int16_t(pred[c]);
        };
        if (atCheckpoint)
            set(row, column / step);
        if (!atRow)
            return 0;
        set(row - 1, checkpointsPerRow - 1);
        if (!publish)
            return 0;
        if (scanStop.load(std::memory_order_relaxed))
            return -1;
        rowsScanned.store(row, std::memory_order_release);
        if (scanLock != nullptr && (row % 8 == 0 || row == mcuRows))
            rowsScanned.notify_all();
        return 0;
    }

    bool buildHeader(const std::vector<uint8_t>& in);
    bool scan(IOStream& input, uint64_t entropyStart);
    // The same pass on `parts` threads at once, each over a part of the coded bytes; false
    // (nothing published) when the parts do not join up, and the pass is then made in one.
    bool scanInParts(IOStream& input, uint64_t entropyStart, unsigned parts);
    unsigned scannedParts = 1;
    void scanOn(IOStream& input, uint64_t entropyStart)
    {
        if (!scan(input, entropyStart))
            scanFailed.store(true, std::memory_order_release);
        // Wakes whoever waits for a row, whichever way the scan ended.
        rowsScanned.fetch_or(kScanEnded, std::memory_order_acq_rel);
        rowsScanned.notify_all();
    }
    // Waits until the scan has passed MCU row `row`; false when it ended before.
    bool waitRow(uint32_t row) const
    {
        uint32_t v = rowsScanned.load(std::memory_order_acquire);
        while ((v & ~kScanEnded) <= row && (v & kScanEnded) == 0) {
            rowsScanned.wait(v, std::memory_order_acquire);
            v = rowsScanned.load(std::memory_order_acquire);
        }
        return (v & ~kScanEnded) > row;
    }
    void joinScan()
    {
        if (scanner.joinable())
            scanner.join();
    }
    bool fill(Region& into, IOStream& input, uint32_t first, uint32_t last) const;
    void join()
    {
        if (maker.joinable())
            maker.join();
    }
    // The MCU columns a window's strip takes.
    void columnsOf(uint32_t x, uint32_t width, uint32_t& c0, uint32_t& c1) const
    {
        c0 = x / mcuWidth;
        c1 = uint32_t(std::min<uint64_t>((uint64_t(x) + width + mcuWidth - 1) / mcuWidth, mcusPerRow));
        if (sideContext) {
            // Colour smoothed across takes its neighbours from the MCUs on either side.
            c0 = c0 > 0 ? c0 - 1 : 0;
            c1 = std::min(c1 + 1, mcusPerRow);
        }
    }
    bool cut(IOStream& input, uint32_t c0, uint32_t c1, int walk, std::vector<uint8_t>& file);
    // Notes a window asked for and makes the cached region cover MCU columns [c0, c1) (reaching
    // one step further the way the windows walk); false when it cannot be read.
    bool cover(IOStream& input, uint32_t x, uint32_t width, uint32_t c0, uint32_t c1);
    // The strip file of MCU columns [c0, c1) and MCU rows [r0, r1), cut from the cached region,
    // which must cover the columns; false past room bytes or when the data does not parse.
    bool cutRegion(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1, uint64_t room,
                   std::vector<uint8_t>& file) const;
    // Writes the MCU at r (predictors pred before it) to w with each component's first DC
    // coded again against stripPred; r and pred move past it.
    bool writeFirstMCU(BitReader& r, int16_t* pred, const int16_t* stripPred, BitWriter& w) const;
    // Writes MCU columns [c0, c1) of one row, read from the file: stripPred holds the strip's
    // predictors before the row and after it on return.
    bool cutRow(IOStream& input, std::mutex& lock, uint32_t row, uint32_t c0, uint32_t c1, int16_t* stripPred,
                BitWriter& w, std::vector<uint8_t>& raw, std::vector<uint8_t>& bytes) const;
};

JPEGStripIndex::JPEGStripIndex(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
JPEGStripIndex::~JPEGStripIndex()
{
    m_impl->join();
    m_impl->scanStop.store(true, std::memory_order_relaxed);
    m_impl->joinScan();
}

bool JPEGStripIndex::finishScan()
{
    m_impl->scanStop.store(true, std::memory_order_relaxed);
    m_impl->joinScan();
    m_impl->scanLock = nullptr;
    return !m_impl->scanFailed.load(std::memory_order_acquire);
}

unsigned JPEGStripIndex::scanParts() const { return m_impl->scannedParts; }

uint64_t JPEGStripIndex::heldBytes() const
{
    m_impl->join();
    const Impl& d = *m_impl;
    return d.ownBytes() + d.cache.heldBytes() + d.nextFile.capacity();
}

// The strip file's markers: the file's JFIF and Adobe markers, quantisation and Huffman tables
// and frame in their order, the complete DC tables, then the scan header. Anything else (other
// application data, comments, a restart interval of 0) is left out.
bool JPEGStripIndex::Impl::buildHeader(const std::vector<uint8_t>& in)
{
    if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8)
        return false;
    header.assign(in.begin(), in.begin() + 2);
    size_t i = 2;
    bool sawFrame = false;
    while (i < in.size()) {
        if (in[i] != 0xFF)
            return false;
        while (i < in.size() && in[i] == 0xFF)
            ++i;
        if (i + 2 >= in.size())
            return false;
        const uint8_t marker = in[i];
        const size_t start = i - 1;
        const size_t length = (size_t(in[i + 1]) << 8) | in[i + 2];
        if (length < 2 || i + 1 + length > in.size())
            return false;
        const size_t end = i + 1 + length;
        switch (marker) {
        case 0xC0:
        case 0xC1:
            if (sawFrame || length < 8)
                return false;
            sawFrame = true;
            widthAt = header.size() + 7;
            header.insert(header.end(), in.begin() + std::ptrdiff_t(start), in.begin() + std::ptrdiff_t(end));
            break;
        case 0xE0:
        case 0xEE:
        case 0xDB:
        case 0xC4:
            header.push_back(0xFF);
            header.insert(header.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(end));
            break;
        case 0xDA: {
            if (!sawFrame || end != in.size())
                return false;
            // The complete DC tables the scan uses, each once.
            std::vector<uint8_t> dht{0xFF, 0xC4, 0, 0};
            bool done[NUM_HUFF_TBLS] = {};
            for (int c = 0; c < comps; ++c) {
                const int slot = dcOf[c];
                if (done[slot])
                    continue;
                done[slot] = true;
                const HuffTable& t = *dcComplete[slot];
                dht.push_back(uint8_t(slot));
                dht.insert(dht.end(), t.bits + 1, t.bits + 17);
                dht.insert(dht.end(), t.values, t.values + t.count);
            }
            const size_t dhtLength = dht.size() - 2;
            dht[2] = uint8_t(dhtLength >> 8);
            dht[3] = uint8_t(dhtLength);
            header.insert(header.end(), dht.begin(), dht.end());
            header.push_back(0xFF);
            header.insert(header.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(end));
            return true;
        }
        case 0xDD:
            // Only a zero restart interval gets here.
            break;
        default:
            if ((marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE)
                break;
            return false;
        }
        i = end;
    }
    return false;
}

// One pass over the scan's coded data: a checkpoint every step MCU columns and at every row's
// end.
bool JPEGStripIndex::Impl::scan(IOStream& input, uint64_t entropyStart)
{
    CodedData c(input, scanLock, entropyStart, kReadChunk);
    int32_t pred[4] = {};
    uint64_t next = 0;
    return walk<true>(c, 0, pred, mcuCount(), [&](uint64_t i, const auto& position, const int32_t* p) {
        return record(i, position, p, true, next);
    });
}

// Each part is first walked from its first byte as if an MCU started there: a guess, but coded
// data soon falls into step, and once two walks meet at an MCU's start they go on alike. Where
// the walk of part k - 1 (true from the image's start on) meets part k's walk tells the MCU
// count and the predictors of part k's walk, up to what it counted from its own start. Each
// part is then walked again from there, true, noting its checkpoints.
bool JPEGStripIndex::Impl::scanInParts(IOStream& input, uint64_t entropyStart, unsigned parts)
{
    std::mutex lock;  // the parts' threads read the stream in turn
    struct Part {
        uint64_t from = 0, to = 0;  // file bytes
        std::vector<Mark> head, tail;  // the first MCUs met, and the first at or past `to`
        bool started = false;        // the walk that made them started at `from`
        uint64_t reach = 0;          // the MCUs that walk got through
        uint64_t start = 0, mcu = 0; // the true walk: file bit and MCU of the image
        int32_t pred[4] = {};
        bool ok = false;
    };
    std::vector<Part> part(parts);
    const uint64_t length = fileSize - entropyStart;
    for (unsigned k = 0; k < parts; ++k) {
        part[k].from = entropyStart + length * k / parts;
        part[k].to = entropyStart + length * (k + 1) / parts;
    }
    // A part never starts on a stuffed zero.
    for (unsigned k = 1; k < parts; ++k) {
        uint8_t before = 0;
        uint32_t got = 0;
        if (!input.seek(SeekBegin, int64_t(part[k].from - 1)) || !input.read(&before, 1, got) || got != 1)
            return false;
        if (before == 0xFF)
            ++part[k].from;
    }
    auto guess = [&](Part& p, bool last) {
        uint64_t from = p.from;
        for (int attempt = 0; attempt < kPartAttempts && from < p.to; ++attempt) {
            p.head.clear();
            p.reach = 0;
            p.tail.clear();
            CodedData c(input, &lock, from, kPartChunk);
            int32_t pred[4] = {};
            uint64_t at = from * 8;
            const auto note = [&](uint64_t i, const auto& position, const int32_t* q) {
                const uint64_t file = position();
                at = file;
                p.reach = i;
                const Mark m{file, i, {q[0], q[1], q[2], q[3]}};
                if (p.head.size() < kPartMarks)
                    p.head.push_back(m);
                // The last part's walk only has to be met.
                if (last)
                    return p.head.size() == kPartMarks ? 1 : 0;
                if (file >= p.to * 8) {
                    p.tail.push_back(m);
                    if (p.tail.size() == kPartMarks)
                        return 1;
                }
                return 0;
            };
            const bool walked = walk<false>(c, 0, pred, UINT64_MAX, note);
            // A walk may end at the data's end; one that fails before it guessed wrong.
            if (walked || c.ended) {
                p.started = from == p.from;
                p.ok = true;
                return;
            }
            from = (at >> 3) + 1;
        }
    };
    // Each part's guess on a thread of its own, then each true walk, on the threads kept for the
    // index (this thread taking the first part, and any that no thread could be started for).
    if (!fillTeam)
        fillTeam.reset(new ThreadTeam(std::max(kScanThreads, kFillThreads) - 1));
    auto onThreads = [&](unsigned count, const std::function<void(unsigned)>& work) {
        fillTeam->run(count, work);
        return true;
    };
    if (!onThreads(parts, [&](unsigned k) { guess(part[k], k + 1 == parts); }))
        return false;
    if (!part[0].ok || !part[0].started)
        return false;

    // Part 0's walk starts where the image does; each later one takes its place in the image
    // from where the walk before met it.
    const uint64_t total = mcuCount();
    part[0].start = entropyStart * 8;
    // Predictors are counted modulo 2^32, as the walks that guess wrap theirs.
    int64_t mcuOffset = 0;
    uint32_t predOffset[4] = {};
    unsigned ranges = parts;
    for (unsigned k = 1; k < parts; ++k) {
        const Part& before = part[k - 1];
        Part& p = part[k];
        // The walk before may reach the image's end first.
        if (int64_t(before.reach) + mcuOffset >= int64_t(total)) {
            ranges = k;
            break;
        }
        if (!p.ok)
            return false;
        const Mark* met = nullptr;
        const Mark* own = nullptr;
        for (size_t a = 0, b = 0; a < before.tail.size() && b < p.head.size();) {
            if (before.tail[a].file == p.head[b].file) {
                met = &before.tail[a];
                own = &p.head[b];
                break;
            }
            before.tail[a].file < p.head[b].file ? ++a : ++b;
        }
        if (met == nullptr)
            return false;
        const int64_t mcu = int64_t(met->mcu) + mcuOffset;
        if (mcu >= int64_t(total)) {
            ranges = k;  // the image ends before this part
            break;
        }
        if (met->file <= before.start || mcu <= int64_t(before.mcu))
            return false;
        p.start = met->file;
        p.mcu = uint64_t(mcu);
        for (int c = 0; c < 4; ++c) {
            const int32_t value = int32_t(uint32_t(met->pred[c]) + predOffset[c]);
            if (value < INT16_MIN || value > INT16_MAX)
                return false;
            p.pred[c] = value;
            predOffset[c] = uint32_t(value) - uint32_t(own->pred[c]);
        }
        mcuOffset = mcu - int64_t(own->mcu);
    }

    // The true walks, each to where the next begins (the last to the image's end).
    std::atomic<bool> failed{false};
    auto walkTrue = [&](unsigned k) {
        const Part& p = part[k];
        const bool last = k + 1 == ranges;
        const uint64_t end = last ? total : part[k + 1].mcu;
        CodedData c(input, &lock, p.start >> 3, kPartChunk);
        int32_t pred[4] = {p.pred[0], p.pred[1], p.pred[2], p.pred[3]};
        uint64_t next = 0;
        const bool walked =
            walk<true>(c, p.start & 7, pred, end - p.mcu, [&](uint64_t i, const auto& position, const int32_t* q) {
                if (failed.load(std::memory_order_relaxed))
                    return -1;
                if (p.mcu + i < end || last)
                    return record(p.mcu + i, position, q, false, next);
                // Where this walk ends is where the next one began.
                return position() == part[k + 1].start ? 0 : -1;
            });
        if (!walked)
            failed.store(true, std::memory_order_relaxed);
    };
    if (!onThreads(ranges, walkTrue) || failed.load())
        return false;
    scannedParts = ranges;
    rowsScanned.store(mcuRows, std::memory_order_release);
    return true;
}

std::unique_ptr<JPEGStripIndex> JPEGStripIndex::build(IOStream& input, const jpeg_decompress_struct& h,
                                                      uint64_t entropyStart, uint64_t memoryLimit,
                                                      unsigned scanThreads)
{
    return make(input, nullptr, h, entropyStart, memoryLimit, scanThreads);
}

std::unique_ptr<JPEGStripIndex> JPEGStripIndex::begin(IOStream& input, std::mutex& lock,
                                                      const jpeg_decompress_struct& h, uint64_t entropyStart,
                                                      uint64_t memoryLimit)
{
    return make(input, &lock, h, entropyStart, memoryLimit, 0);
}

std::unique_ptr<JPEGStripIndex> JPEGStripIndex::make(IOStream& input, std::mutex* lock,
                                                     const jpeg_decompress_struct& h, uint64_t entropyStart,
                                                     uint64_t memoryLimit, unsigned scanThreads)
{
    if (!input.isSeekable() || h.progressive_mode || h.arith_code || h.restart_interval != 0 ||
        h.data_precision != 8 || h.comps_in_scan != h.num_components || h.comps_in_scan < 1 ||
        h.comps_in_scan > 4 || h.image_width == 0 || h.image_height == 0 || entropyStart > kHeaderLimit)
        return nullptr;
    std::unique_ptr<Impl> d(new Impl);
    d->memoryLimit = memoryLimit;
    d->imageWidth = h.image_width;
    d->imageHeight = h.image_height;
    d->comps = h.comps_in_scan;
    int maxH = 1, maxV = 1;
    for (int ci = 0; ci < h.num_components; ++ci) {
        maxH = std::max(maxH, h.comp_info[ci].h_samp_factor);
        maxV = std::max(maxV, h.comp_info[ci].v_samp_factor);
    }
    for (int c = 0; c < d->comps; ++c) {
        const jpeg_component_info* info = h.cur_comp_info[c];
        if (info == nullptr || info->dc_tbl_no < 0 || info->dc_tbl_no >= NUM_HUFF_TBLS || info->ac_tbl_no < 0 ||
            info->ac_tbl_no >= NUM_HUFF_TBLS)
            return nullptr;
        d->dcOf[c] = info->dc_tbl_no;
        d->acOf[c] = info->ac_tbl_no;
        if (info->h_samp_factor < maxH)
            d->sideContext = true;
    }
    for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
        for (int cls = 0; cls < 2; ++cls) {
            const JHUFF_TBL* t = cls == 0 ? h.dc_huff_tbl_ptrs[slot] : h.ac_huff_tbl_ptrs[slot];
            bool used = false;
            for (int c = 0; c < d->comps; ++c)
                used = used || (cls == 0 ? d->dcOf[c] : d->acOf[c]) == slot;
            if (!used)
                continue;
            if (t == nullptr)
                return nullptr;
            std::unique_ptr<HuffTable>& made = cls == 0 ? d->dc[slot] : d->ac[slot];
            made.reset(new HuffTable);
            HuffTable& to = *made;
            std::memcpy(to.bits, t->bits, sizeof to.bits);
            std::memcpy(to.values, t->huffval, sizeof to.values);
            if (!MakeTable(to))
                return nullptr;
            if (cls == 0)
                d->dcComplete[slot].reset(new HuffTable);
            if (cls == 0 && !CompleteDCTable(to, *d->dcComplete[slot]))
                return nullptr;
        }
    }
    if (d->comps == 1) {
        const jpeg_component_info* info = h.cur_comp_info[0];
        d->blocks = 1;
        d->blockComp[0] = 0;
        d->blockFirst[0] = true;
        const uint64_t compWidth = (uint64_t(h.image_width) * info->h_samp_factor + maxH - 1) / maxH;
        const uint64_t compHeight = (uint64_t(h.image_height) * info->v_samp_factor + maxV - 1) / maxV;
        d->mcusPerRow = uint32_t((compWidth + 7) / 8);
        d->mcuRows = uint32_t((compHeight + 7) / 8);
        d->mcuWidth = uint32_t(8 * maxH / info->h_samp_factor);
        d->mcuHeight = uint32_t(8 * maxV / info->v_samp_factor);
        if (d->mcuWidth * info->h_samp_factor != uint32_t(8 * maxH) ||
            d->mcuHeight * info->v_samp_factor != uint32_t(8 * maxV))
            return nullptr;
    } else {
        for (int c = 0; c < d->comps; ++c) {
            const jpeg_component_info* info = h.cur_comp_info[c];
            const int n = info->h_samp_factor * info->v_samp_factor;
            if (d->blocks + n > kMaxBlocksInMCU)
                return nullptr;
            for (int b = 0; b < n; ++b) {
                d->blockComp[d->blocks] = c;
                d->blockFirst[d->blocks] = b == 0;
                ++d->blocks;
            }
        }
        d->mcuWidth = uint32_t(8 * maxH);
        d->mcuHeight = uint32_t(8 * maxV);
        d->mcusPerRow = uint32_t((uint64_t(h.image_width) + d->mcuWidth - 1) / d->mcuWidth);
        d->mcuRows = uint32_t((uint64_t(h.image_height) + 8 * maxV - 1) / (8 * maxV));
    }
    // The AC tables' steps where they take no more than an eighth of the limit.
    uint64_t stepBytes = 0;
    for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot)
        stepBytes += d->ac[slot] ? (uint64_t(1) << kStepBits) * sizeof(uint16_t) : 0;
    if (d->ownBytes() + stepBytes <= memoryLimit / 8)
        for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot)
            if (d->ac[slot])
                MakeSteps(*d->ac[slot]);
    // Checkpoints about every square root of the row's MCUs apart, further when they would
    // take the index past half the limit.
    uint32_t step = 4;
    while (uint64_t(step) * step < d->mcusPerRow)
        ++step;
    for (;; step *= 2) {
        const uint64_t perRow = (uint64_t(d->mcusPerRow) + step - 1) / step + 1;
        if (d->ownBytes() + perRow * d->mcuRows * sizeof(Checkpoint) <= memoryLimit / 2) {
            d->checkpointsPerRow = uint32_t(perRow);
            break;
        }
        if (step >= d->mcusPerRow)
            return nullptr;
    }
    d->step = step;
    if (!input.size(d->fileSize) || d->fileSize < entropyStart)
        return nullptr;

    uint64_t resume = 0;
    if (!input.tell(resume))
        return nullptr;
    std::vector<uint8_t> head(static_cast<size_t>(entropyStart));
    uint32_t got = 0;
    bool ok = input.seek(SeekBegin, 0) && input.read(head.data(), uint32_t(head.size()), got) && got == head.size() &&
              d->buildHeader(head);
    if (ok)
        d->checkpoints.resize(size_t(d->checkpointsPerRow) * d->mcuRows);
    // The pass in parts, as the cores, the coded bytes and the memory left beside the index
    // allow. A pass beside the strips' threads stays in one: they follow it row by row.
    unsigned parts = 0;
    if (ok && lock == nullptr) {
        parts = scanThreads != 0 ? scanThreads : std::min(std::thread::hardware_concurrency(), kScanThreads);
        const uint64_t coded = d->fileSize - entropyStart;
        parts = unsigned(std::min<uint64_t>(parts, coded / (scanThreads != 0 ? 64 : kMinPartBytes)));
        const uint64_t own = d->ownBytes();
        const uint64_t partBytes =
            2 * kPartChunk + 2 * kPartMarks * sizeof(Mark) + size_t(d->blocks) * kMaxBlockBytes;
        parts = unsigned(std::min<uint64_t>(parts, own < memoryLimit ? (memoryLimit - own) / partBytes : 0));
    }
    if (parts >= 2) {
        if (d->scanInParts(input, entropyStart, parts)) {
            d->rowsScanned.fetch_or(kScanEnded);
            if (!input.seek(SeekBegin, int64_t(resume)))
                return nullptr;
            return std::unique_ptr<JPEGStripIndex>(new JPEGStripIndex(std::move(d)));
        }
    }
    if (ok && lock != nullptr) {
        d->scanLock = lock;
        Impl* scanning = d.get();
        try {
            d->scanner = std::thread([scanning, &input, entropyStart] { scanning->scanOn(input, entropyStart); });
            return std::unique_ptr<JPEGStripIndex>(new JPEGStripIndex(std::move(d)));
        } catch (const std::system_error&) {
            ok = false;
        }
    }
    if (ok)
        ok = d->scan(input, entropyStart);
    d->rowsScanned.fetch_or(kScanEnded);
    if (!input.seek(SeekBegin, int64_t(resume)) || !ok)
        return nullptr;
    return std::unique_ptr<JPEGStripIndex>(new JPEGStripIndex(std::move(d)));
}

// Reads checkpoints [first, last] of every row: its bytes unstuffed, and where each MCU starts.
// A region of as many columns that shares columns with it keeps what they share: only the
// columns new to it are read and parsed.
bool JPEGStripIndex::Impl::fill(Region& into, IOStream& input, uint32_t first, uint32_t last) const
{
    const uint32_t c0 = checkpointColumn(first), c1 = checkpointColumn(last);
    const uint32_t columns = c1 - c0 + 1;
    enum Mode { Whole, Right, Left };
    Mode mode = Whole;
    if (into.ok && into.columns == columns && into.rows.size() == mcuRows) {
        if (into.first <= first && first <= into.last && into.last < last)
            mode = Right;
        else if (first < into.first && into.first <= last && last <= into.last)
            mode = Left;
    }
    const uint32_t oldFirst = into.first, oldLast = into.last;
    const uint32_t oc0 = checkpointColumn(oldFirst), oc1 = checkpointColumn(oldLast);
    uint64_t total = 0;
    for (uint32_t row = 0; row < mcuRows; ++row) {
        const uint64_t from = checkpoint(row, first).file >> 3;
        const uint64_t to = std::min(fileSize, (checkpoint(row, last).file >> 3) + 2);
        total += to - from + kPad;
    }
    const uint64_t positions = uint64_t(mcuRows) * columns * (sizeof(uint32_t) + comps * sizeof(int16_t));
    const uint64_t held = ownBytes();
    // Room is left for two strip files of a fair part of the region each.
    if (held + positions + total + total / 2 > memoryLimit || total > (UINT32_MAX >> 3))
        return false;
    // A region too large for the room leaves the one held as it was.
    into.ok = false;
    into.columns = columns;
    into.rows.resize(mcuRows);
    if (mode == Whole) {
        into.bitAt.assign(size_t(mcuRows) * columns, 0);
        into.dcAt.assign(size_t(mcuRows) * columns * comps, 0);
    }
    const size_t dcBytes = size_t(comps) * sizeof(int16_t);
    // Rows are read at once where the stream allows it, else one after the other.
    std::mutex lock;
    const bool atOnce = input.readsAtOnce();
    std::atomic<bool> ok{true};
    auto readRaw = [&](uint64_t from, uint64_t to, std::vector<uint8_t>& raw) {
        raw.resize(size_t(to - from));
        std::unique_lock<std::mutex> hold(lock, std::defer_lock);
        if (!atOnce)
            hold.lock();
        uint32_t got = 0;
        return input.readAt(from, raw.data(), uint32_t(raw.size()), got) && got == raw.size();
    };
    // Records columns [k, columns) of a row from the MCU at r (predictors pred) on.
    auto parseFrom = [&](uint32_t row, uint32_t k, BitReader& r, int16_t* pred) {
        uint32_t* bits = &into.bitAt[size_t(row) * columns];
        int16_t* dcs = &into.dcAt[size_t(row) * columns * comps];
        for (; k < columns; ++k) {
            bits[k] = uint32_t(r.pos);
            std::memcpy(dcs + size_t(k) * comps, pred, dcBytes);
            if (k + 1 < columns && !parseMCU(r, pred))
                return false;
        }
        return true;
    };
    // Each row is read and parsed apart, on a few threads at once for a tall image (the stream
    // under a lock of their own); a row is made beside the one it replaces.
    auto fillRow = [&](uint32_t row, std::vector<uint8_t>& raw, std::vector<uint8_t>& made) {
        const Checkpoint& start = checkpoint(row, first);
        const uint64_t from = start.file >> 3;
        const uint64_t to = std::min(fileSize, (checkpoint(row, last).file >> 3) + 2);
        made.assign(size_t(to - from) + kPad, 0);
        std::vector<uint8_t>& was = into.rows[row];
        uint32_t* bits = &into.bitAt[size_t(row) * columns];
        int16_t* dcs = &into.dcAt[size_t(row) * columns * comps];
        int16_t pred[4];
        if (mode == Whole) {
            if (!readRaw(from, to, raw))
                return false;
            BitReader r{made.data(), start.file & 7, uint64_t(Unstuff(raw, made.data())) * 8};
            std::memcpy(pred, start.dc, sizeof pred);
            if (!parseFrom(row, 0, r, pred))
                return false;
        } else if (mode == Right) {
            // The bytes from the new first column to the old last one are kept; the rest is
            // read from the old last column on.
            const uint32_t kf = c0 - oc0, kl = oc1 - oc0;
            const size_t u0 = bits[kf] >> 3, ul = bits[kl] >> 3;
            if (ul < u0 || ul + kPad > was.size() || !readRaw(checkpoint(row, oldLast).file >> 3, to, raw) ||
                ul - u0 + raw.size() + kPad > made.size())
                return false;
            std::memcpy(made.data(), was.data() + u0, ul - u0);
            const size_t n = ul - u0 + Unstuff(raw, made.data() + (ul - u0));
            const uint32_t shift = uint32_t(u0 * 8);
            for (uint32_t k = 0; k + kf <= kl; ++k)
                bits[k] = bits[k + kf] - shift;
            std::memmove(dcs, dcs + size_t(kf) * comps, size_t(kl - kf + 1) * dcBytes);
            BitReader r{made.data(), bits[kl - kf], uint64_t(n) * 8};
            std::memcpy(pred, dcs + size_t(kl - kf) * comps, dcBytes);
            if (!parseFrom(row, kl - kf, r, pred))
                return false;
        } else {
            // The new columns up to the old first one are read; the old bytes follow as far as
            // the new last column.
            const uint32_t kOld = oc0 - c0, kLast = c1 - oc0;
            const uint32_t oldFirstBit = bits[0];
            int16_t oldFirstDc[4] = {};
            std::memcpy(oldFirstDc, dcs, dcBytes);
            const size_t keep = std::min<size_t>(was.size() - std::min<size_t>(was.size(), kPad), (bits[kLast] >> 3) + 2);
            if (!readRaw(from, checkpoint(row, oldFirst).file >> 3, raw) || raw.size() + keep + kPad > made.size())
                return false;
            const size_t nl = Unstuff(raw, made.data());
            std::memcpy(made.data() + nl, was.data(), keep);
            const uint32_t shift = uint32_t(nl * 8);
            for (uint32_t k = columns; k-- > kOld;)
                bits[k] = bits[k - kOld] + shift;
            std::memmove(dcs + size_t(kOld) * comps, dcs, size_t(columns - kOld) * dcBytes);
            BitReader r{made.data(), start.file & 7, uint64_t(nl + keep) * 8};
            std::memcpy(pred, start.dc, sizeof pred);
            for (uint32_t k = 0; k < kOld; ++k) {
                bits[k] = uint32_t(r.pos);
                std::memcpy(dcs + size_t(k) * comps, pred, dcBytes);
                if (!parseMCU(r, pred))
                    return false;
            }
            // The new columns end where the old first one starts; the old ones were checked.
            if (r.pos != shift + oldFirstBit || std::memcmp(pred, oldFirstDc, dcBytes) != 0)
                return false;
            was.swap(made);
            return true;
        }
        was.swap(made);
        // The region's end must be the next checkpoint.
        return std::memcmp(pred, checkpoint(row, last).dc, dcBytes) == 0;
    };
    auto fillRows = [&](uint32_t r0, uint32_t r1) {
        std::vector<uint8_t> raw, made;
        for (uint32_t row = r0; row < r1 && ok.load(std::memory_order_relaxed); ++row)
            if (!fillRow(row, raw, made)) {
                ok = false;
                return;
            }
    };
    const uint32_t parts = std::clamp<uint32_t>(std::min(std::thread::hardware_concurrency(), kFillThreads), 1,
                                                std::max(mcuRows / 16, 1u));
    // The rows in parts on the threads kept for the fills, this thread taking the first.
    if (parts > 1 && !fillTeam)
        fillTeam.reset(new ThreadTeam(std::max(kScanThreads, kFillThreads) - 1));
    if (parts > 1)
        fillTeam->run(parts, [&](unsigned p) {
            fillRows(uint32_t(uint64_t(p) * mcuRows / parts), uint32_t(uint64_t(p + 1) * mcuRows / parts));
        });
    else
        fillRows(0, mcuRows);
    // A region that did not shift cleanly is read whole.
    if (!ok)
        return mode != Whole && fill(into, input, first, last);
    into.first = first;
    into.last = last;
    into.ok = true;
    return true;
}

void JPEGStripIndex::prefetch(IOStream& input)
{
    Impl& d = *m_impl;
    d.join();
    d.nextOk = false;
    if (d.lastWidth == 0 || std::thread::hardware_concurrency() < 2)
        return;
    // The next window steps on as the last one did; after the first window, it follows on
    // from an edge of the image towards the other.
    const int64_t advance = d.prevWidth != 0 ? int64_t(d.lastX) - int64_t(d.prevX)
                                             : (d.lastX == 0 ? int64_t(d.lastWidth) : -int64_t(d.lastWidth));
    const int64_t x = int64_t(d.lastX) + advance;
    if (advance == 0 || x < 0 || uint64_t(x) + d.lastWidth > d.imageWidth)
        return;
    d.columnsOf(uint32_t(x), d.lastWidth, d.nextC0, d.nextC1);
    const int walk = advance > 0 ? 1 : -1;
    try {
        d.maker = std::thread([&d, &input, walk] { d.nextOk = d.cut(input, d.nextC0, d.nextC1, walk, d.nextFile); });
    } catch (const std::system_error&) {
        // The strip is made when it is asked for.
    }
}

void JPEGStripIndex::waitPrefetch() { m_impl->join(); }

bool JPEGStripIndex::makeStrip(IOStream& input, uint32_t x, uint32_t width, std::vector<uint8_t>& file,
                               uint32_t& firstColumn)
{
    Impl& d = *m_impl;
    d.join();
    if (width == 0 || uint64_t(x) + width > d.imageWidth)
        return false;
    uint32_t c0 = 0, c1 = 0;
    d.columnsOf(x, width, c0, c1);
    const int walk = d.lastWidth == 0 ? 0 : (x > d.lastX ? 1 : (x < d.lastX ? -1 : 0));
    d.prevX = d.lastX;
    d.prevWidth = d.lastWidth;
    d.lastX = x;
    d.lastWidth = width;
    if (d.nextOk && d.nextC0 <= c0 && c1 <= d.nextC1) {
        // Made ahead: its columns hold the window's.
        file.swap(d.nextFile);
        c0 = d.nextC0;
    } else if (!d.cut(input, c0, c1, walk, file)) {
        return false;
    }
    d.nextOk = false;
    firstColumn = c0 * d.mcuWidth;
    return true;
}

bool JPEGStripIndex::prepareWindow(IOStream& input, uint32_t x, uint32_t width, uint32_t& stripColumn,
                                   uint32_t& stripWidth)
{
    Impl& d = *m_impl;
    if (width == 0 || uint64_t(x) + width > d.imageWidth)
        return false;
    uint32_t c0 = 0, c1 = 0;
    d.columnsOf(x, width, c0, c1);
    if (!d.cover(input, x, width, c0, c1))
        return false;
    stripColumn = c0 * d.mcuWidth;
    stripWidth = c1 == d.mcusPerRow ? d.imageWidth - stripColumn : (c1 - c0) * d.mcuWidth;
    return true;
}

bool JPEGStripIndex::cutRows(uint32_t x, uint32_t width, uint32_t firstRow, uint32_t endRow, uint64_t room,
                             std::vector<uint8_t>& file) const
{
    const Impl& d = *m_impl;
    if (width == 0 || uint64_t(x) + width > d.imageWidth)
        return false;
    uint32_t c0 = 0, c1 = 0;
    d.columnsOf(x, width, c0, c1);
    return d.cutRegion(c0, c1, firstRow, endRow, room, file);
}

uint32_t JPEGStripIndex::mcuHeight() const { return m_impl->mcuHeight; }
uint32_t JPEGStripIndex::mcuRows() const { return m_impl->mcuRows; }

bool JPEGStripIndex::Impl::writeFirstMCU(BitReader& r, int16_t* pred, const int16_t* stripPred, BitWriter& w) const
{
    // The blocks' bounds are noted first, then each component's first DC is coded again.
    uint64_t start[kMaxBlocksInMCU], dcEnd[kMaxBlocksInMCU], end[kMaxBlocksInMCU];
    int value[kMaxBlocksInMCU];
    for (int b = 0; b < blocks; ++b) {
        const int c = blockComp[b];
        int diff = 0;
        start[b] = r.pos;
        if (!ParseBlock(r, *dc[dcOf[c]], *ac[acOf[c]], diff, dcEnd[b]))
            return false;
        end[b] = r.pos;
        pred[c] = int16_t(pred[c] + diff);
        value[b] = pred[c];
    }
    for (int b = 0; b < blocks; ++b) {
        if (!blockFirst[b]) {
            w.copy(r.data, start[b], end[b]);
            continue;
        }
        const int c = blockComp[b];
        const int diff = value[b] - stripPred[c];
        const int s = Category(diff);
        const HuffTable& t = *dcComplete[dcOf[c]];
        if (s > kMaxDCCategory || t.size[s] == 0)
            return false;
        w.put(t.code[s], t.size[s]);
        if (s > 0)
            w.put(uint32_t(diff < 0 ? diff - 1 : diff), s);
        w.copy(r.data, dcEnd[b], end[b]);
    }
    return true;
}

bool JPEGStripIndex::Impl::cutRow(IOStream& input, std::mutex& lock, uint32_t row, uint32_t c0, uint32_t c1,
                                  int16_t* stripPred, BitWriter& w, std::vector<uint8_t>& raw,
                                  std::vector<uint8_t>& bytes) const
{
    if (!waitRow(row))
        return false;
    // The row's bytes from the checkpoint at or before c0 to the one at or after c1.
    const uint32_t ja = c0 / step;
    const uint32_t jb = std::min((c1 + step - 1) / step, checkpointsPerRow - 1);
    const Checkpoint& a = checkpoint(row, ja);
    const uint64_t from = a.file >> 3;
    const uint64_t to = std::min(fileSize, (checkpoint(row, jb).file >> 3) + 2);
    if (to <= from)
        return false;
    raw.resize(size_t(to - from));
    {
        std::lock_guard<std::mutex> hold(lock);
        uint32_t got = 0;
        if (!input.seek(SeekBegin, int64_t(from)) || !input.read(raw.data(), uint32_t(raw.size()), got) ||
            got != raw.size())
            return false;
    }
    bytes.resize(raw.size() + kPad);
    const size_t n = Unstuff(raw, bytes.data());
    std::fill(bytes.begin() + std::ptrdiff_t(n), bytes.end(), 0);
    BitReader r{bytes.data(), a.file & 7, uint64_t(n) * 8};
    int16_t pred[4];
    std::memcpy(pred, a.dc, sizeof pred);
    for (uint32_t column = checkpointColumn(ja); column < c0; ++column)
        if (!parseMCU(r, pred))
            return false;
    if (!writeFirstMCU(r, pred, stripPred, w))
        return false;
    const uint64_t rest = r.pos;
    for (uint32_t column = c0 + 1; column < c1; ++column)
        if (!parseMCU(r, pred))
            return false;
    w.copy(bytes.data(), rest, r.pos);
    std::memcpy(stripPred, pred, sizeof pred);
    return true;
}

uint32_t JPEGStripIndex::checkpointsPerRow() const { return m_impl->checkpointsPerRow; }

uint32_t JPEGStripIndex::checkpointX(uint32_t j) const
{
    const Impl& d = *m_impl;
    return uint32_t(std::min<uint64_t>(uint64_t(d.checkpointColumn(j)) * d.mcuWidth, d.imageWidth));
}

JPEGStripIndex::StripCutter JPEGStripIndex::cutter(uint32_t j0, uint32_t j1) const
{
    const Impl& d = *m_impl;
    StripCutter c;
    c.m_index = &d;
    c.m_c0 = d.checkpointColumn(j0);
    c.m_c1 = d.checkpointColumn(j1);
    if (d.sideContext) {
        c.m_c0 = c.m_c0 > 0 ? c.m_c0 - 1 : 0;
        c.m_c1 = std::min(c.m_c1 + 1, d.mcusPerRow);
    }
    c.m_firstColumn = c.m_c0 * d.mcuWidth;
    c.m_width = c.m_c1 == d.mcusPerRow ? d.imageWidth - c.m_firstColumn : (c.m_c1 - c.m_c0) * d.mcuWidth;
    if (c.m_c1 <= c.m_c0)
        c.m_state = StripCutter::Done;
    return c;
}

bool JPEGStripIndex::StripCutter::more(IOStream& input, std::mutex& lock, std::vector<uint8_t>& out, size_t want)
{
    const Impl& d = *m_index;
    const size_t target = out.size() + want;
    if (m_state == Header) {
        const size_t at = out.size();
        out.insert(out.end(), d.header.begin(), d.header.end());
        out[at + d.widthAt] = uint8_t(m_width >> 8);
        out[at + d.widthAt + 1] = uint8_t(m_width);
        m_state = Rows;
    }
    BitWriter w{&out, m_acc, m_count};
    while (m_state == Rows && out.size() < target) {
        if (m_row == d.mcuRows) {
            w.finish();
            out.push_back(0xFF);
            out.push_back(0xD9);
            m_state = Done;
            break;
        }
        if (!d.cutRow(input, lock, m_row, m_c0, m_c1, m_pred, w, m_raw, m_bytes))
            return false;
        ++m_row;
    }
    m_acc = w.acc;
    m_count = w.count;
    return true;
}

// The strip file of MCU columns [c0, c1), its region read first when the cached one lacks
// them (reaching one step further the way the strips walk).
bool JPEGStripIndex::Impl::cut(IOStream& input, uint32_t c0, uint32_t c1, int walk, std::vector<uint8_t>& file)
{
    Impl& d = *this;
    uint32_t j0 = c0 / d.step, j1 = (c1 + d.step - 1) / d.step;
    j1 = std::min(j1, d.checkpointsPerRow - 1);
    if (!d.cache.covers(j0, j1)) {
        uint32_t e0 = j0, e1 = j1;
        if (walk > 0)
            e1 = std::min(j1 + 1, d.checkpointsPerRow - 1);
        else if (walk < 0)
            e0 = j0 > 0 ? j0 - 1 : 0;
        if (!d.fill(d.cache, input, e0, e1) && ((e0 == j0 && e1 == j1) || !d.fill(d.cache, input, j0, j1)))
            return false;
    }
    // What the limit leaves beside the region is shared by this strip and the one made ahead.
    const uint64_t used = d.ownBytes() + d.cache.heldBytes();
    const uint64_t room = used < d.memoryLimit ? (d.memoryLimit - used) / 2 : 0;
    return cutRegion(c0, c1, 0, d.mcuRows, room, file);
}

bool JPEGStripIndex::Impl::cover(IOStream& input, uint32_t x, uint32_t width, uint32_t c0, uint32_t c1)
{
    join();
    const int walk = lastWidth == 0 ? 0 : (x > lastX ? 1 : (x < lastX ? -1 : 0));
    prevX = lastX;
    prevWidth = lastWidth;
    lastX = x;
    lastWidth = width;
    nextOk = false;
    const uint32_t j0 = c0 / step, j1 = std::min((c1 + step - 1) / step, checkpointsPerRow - 1);
    if (cache.covers(j0, j1))
        return true;
    uint32_t e0 = j0, e1 = j1;
    if (walk > 0)
        e1 = std::min(j1 + 1, checkpointsPerRow - 1);
    else if (walk < 0)
        e0 = j0 > 0 ? j0 - 1 : 0;
    return fill(cache, input, e0, e1) || ((e0 != j0 || e1 != j1) && fill(cache, input, j0, j1));
}

bool JPEGStripIndex::Impl::cutRegion(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1, uint64_t room,
                                     std::vector<uint8_t>& file) const
{
    const Impl& d = *this;
    const Region& region = d.cache;
    const uint32_t j0 = c0 / d.step, j1 = std::min((c1 + d.step - 1) / d.step, d.checkpointsPerRow - 1);
    if (!region.covers(j0, j1) || r0 >= r1 || r1 > d.mcuRows)
        return false;
    const uint32_t stripWidth = c1 == d.mcusPerRow ? d.imageWidth - c0 * d.mcuWidth : (c1 - c0) * d.mcuWidth;
    const uint32_t stripHeight = r1 == d.mcuRows ? d.imageHeight - r0 * d.mcuHeight : (r1 - r0) * d.mcuHeight;
    file = d.header;
    file[d.widthAt - 2] = uint8_t(stripHeight >> 8);
    file[d.widthAt - 1] = uint8_t(stripHeight);
    file[d.widthAt] = uint8_t(stripWidth >> 8);
    file[d.widthAt + 1] = uint8_t(stripWidth);
    BitWriter w{&file};
    const uint32_t k0 = c0 - d.checkpointColumn(region.first), k1 = c1 - d.checkpointColumn(region.first);
    int16_t stripPred[4] = {};
    for (uint32_t row = r0; row < r1; ++row) {
        const uint8_t* data = region.rows[row].data();
        const size_t at = size_t(row) * region.columns;
        BitReader r{data, region.bitAt[at + k0], region.bitAt[at + k0 + 1]};
        int16_t pred[4];
        std::memcpy(pred, &region.dcAt[(at + k0) * d.comps], size_t(d.comps) * sizeof(int16_t));
        if (!d.writeFirstMCU(r, pred, stripPred, w))
            return false;
        if (k1 > k0 + 1)
            w.copy(data, region.bitAt[at + k0 + 1], region.bitAt[at + k1]);
        if (file.size() > room)
            return false;
        std::memcpy(stripPred, &region.dcAt[(at + k1) * d.comps], size_t(d.comps) * sizeof(int16_t));
    }
    w.finish();
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file.size() <= room;
}

} // namespace ZephImgLib
