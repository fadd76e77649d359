// Test-only decoders of the XOR-FBB and XOR-LZW77 band blocks, written from the format
// descriptions. Each reads a whole block of a band of H rows of W bytes and returns the band,
// or nothing when the block does not hold exactly that band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace compress_test {

using Bytes = std::vector<unsigned char>;

inline std::uint32_t BlockU32(const Bytes& in, std::size_t at)
{
    return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
           std::uint32_t(in[at + 3]) << 24;
}

// A stored block: the n bytes of the band as they are after the 8-byte header.
inline std::optional<Bytes> StoredBand(const Bytes& in, std::size_t n)
{
    if (in.size() != 8 + n)
        return std::nullopt;
    return Bytes(in.begin() + 8, in.end());
}

// The coded sequence runs down the columns: position x * H + y holds band byte y * W + x.
inline Bytes UntransposeBand(const Bytes& sequence, std::size_t W, std::size_t H)
{
    Bytes band(W * H);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x)
            band[y * W + x] = sequence[x * H + y];
    return band;
}

// XOR-FBB: magic 0x09ABCDEF, signed 32-bit prefix length L (or -1 and the band as it is),
// 64 distances of 16 bits, L bytes as they are, then codes: 00..7F a literal of h + 1 bytes;
// a match of two bytes b1 = 80 | (len - 3) & 7F, b2 = ((len - 3) >> 7) << 6 | distance index,
// copying byte by byte from that distance back. fTransposed: the encoder was given a work
// buffer, so a band of more than one row and one column was coded column by column.
inline std::optional<Bytes> DecodeFbbBlock(const Bytes& in, std::size_t W, std::size_t H, bool fTransposed = true)
{
    const std::size_t n = W * H;
    if (in.size() < 8 || BlockU32(in, 0) != 0x09ABCDEFu)
        return std::nullopt;
    const auto length = static_cast<std::int32_t>(BlockU32(in, 4));
    if (length == -1)
        return StoredBand(in, n);
    if (length < 0 || length > 128 || static_cast<std::size_t>(length) > n || in.size() < 136 + std::size_t(length))
        return std::nullopt;
    std::size_t distance[64];
    for (std::size_t k = 0; k < 64; ++k) {
        distance[k] = in[8 + 2 * k] | in[9 + 2 * k] << 8;
        if (distance[k] > 1024)  // 0: a slot nothing was learned for, which no match may name
            return std::nullopt;
    }
    Bytes seq(in.begin() + 136, in.begin() + 136 + length);
    std::size_t i = 136 + std::size_t(length);
    while (seq.size() < n) {
        if (i >= in.size())
            return std::nullopt;
        const unsigned b1 = in[i++];
        if (b1 < 0x80) {
            const std::size_t count = b1 + 1;
            if (in.size() - i < count || n - seq.size() < count)
                return std::nullopt;
            seq.insert(seq.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + count));
            i += count;
            continue;
        }
        if (i >= in.size())
            return std::nullopt;
        const unsigned b2 = in[i++];
        const std::size_t count = ((b1 & 0x7F) | (b2 >> 6) << 7) + 3;
        const std::size_t d = distance[b2 & 0x3F];
        if (d == 0 || d > seq.size() || n - seq.size() < count)
            return std::nullopt;
        for (std::size_t k = 0; k < count; ++k)
            seq.push_back(seq[seq.size() - d]);
    }
    if (i != in.size())
        return std::nullopt;
    return fTransposed && W != 1 && H != 1 ? UntransposeBand(seq, W, H) : seq;
}

// XOR-LZW77: magic 0x19ABCDEF (the band as it is) or 0x29ABCDEF (column by column), signed
// 32-bit count of code bytes (or -1 and the band as it is), then 12-bit codes, two in three
// bytes, high bits first. Codes 0..255 are bytes; each code after the first adds the previous
// string plus the first byte of its own, as code 256, 257, ... up to 4095. No clear or end
// code; a last group with one code is completed by a code 0.
inline std::optional<Bytes> DecodeLzw77Block(const Bytes& in, std::size_t W, std::size_t H)
{
    const std::size_t n = W * H;
    if (in.size() < 8)
        return std::nullopt;
    const std::uint32_t magic = BlockU32(in, 0);
    if (magic != 0x19ABCDEFu && magic != 0x29ABCDEFu)
        return std::nullopt;
    const bool fTransposed = magic == 0x29ABCDEFu;
    if (fTransposed && (W < 2 || H < 2))
        return std::nullopt;
    const auto length = static_cast<std::int32_t>(BlockU32(in, 4));
    if (length == -1)
        return StoredBand(in, n);
    if (length < 0 || length % 3 != 0 || in.size() != 8 + std::size_t(length))
        return std::nullopt;
    std::vector<unsigned> codes;
    for (std::size_t i = 8; i < in.size(); i += 3) {
        codes.push_back(unsigned(in[i]) << 4 | in[i + 1] >> 4);
        codes.push_back((in[i + 1] & 0x0Fu) << 8 | in[i + 2]);
    }
    std::vector<Bytes> strings(256);
    for (unsigned c = 0; c < 256; ++c)
        strings[c] = Bytes{static_cast<unsigned char>(c)};
    Bytes seq;
    std::size_t used = 0;
    Bytes previous;
    for (; used < codes.size() && seq.size() < n; ++used) {
        const unsigned code = codes[used];
        Bytes current;
        if (code < strings.size())
            current = strings[code];
        else if (code == strings.size() && !previous.empty() && strings.size() < 4096)
            current = previous, current.push_back(previous[0]);
        else
            return std::nullopt;
        if (!previous.empty() && strings.size() < 4096) {
            Bytes added = previous;
            added.push_back(current[0]);
            strings.push_back(added);
        }
        seq.insert(seq.end(), current.begin(), current.end());
        previous = current;
    }
    // The band ends on the last code; only the filler code 0 of a half group may follow.
    if (seq.size() != n || codes.size() - used > 1 || (used < codes.size() && codes[used] != 0))
        return std::nullopt;
    return fTransposed ? UntransposeBand(seq, W, H) : seq;
}

}  // namespace compress_test
