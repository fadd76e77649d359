// Colour matching through a gray curve or a tetrahedrally read 3D table and ink curves.
#include "colour/CColorMatchingService.h"

#include <array>
#include <cstring>

#include "colour/CAdjustmentService.h"
#include "colour/CCTSDecoder.h"
#include "colour/ZOLTStageTables.h"

namespace ZOLT {

namespace {

constexpr int kGrid = kZOLT3DGridPoints;
constexpr int kLastNode = kGrid - 1;
constexpr std::uint32_t kOldCurveHeader = 4;
constexpr std::uint32_t kCurveBytes = 256;
constexpr std::uint8_t kExt3D = 1;

// --- Built-in table -------------------------------------------------------------------
// Corners of the RGB cube (C, M, Y bytes) are read tetrahedrally; along the neutral axis a
// curve replaces the straight black-to-white line, fading out towards full chroma. Black
// ink comes in only in the darkest half, by the brightest channel.

struct Corner {
    int c, m, y;
};
// Index bit 2 = R, bit 1 = G, bit 0 = B.
constexpr Corner kCorners[8] = {
    {173, 173, 188},  // black
    {1, 158, 255},    // blue
    {80, 255, 11},    // green
    {1, 140, 250},    // cyan
    {255, 1, 121},    // red
    {235, 1, 245},    // magenta
    {255, 240, 1},    // yellow
    {255, 255, 255},  // white
};

// The neutral curve at half-steps t2 = lo + hi (0 to 32), knots between.
constexpr int kNeutralKnots[] = {0, 8, 16, 24, 30, 32};
constexpr int kNeutral[3][6] = {
    {173, 150, 169, 210, 242, 255},
    {173, 148, 167, 208, 242, 255},
    {188, 160, 179, 218, 243, 255},
};

constexpr int CornerValue(int index, int ch)
{
    const Corner& c = kCorners[index];
    return ch == 0 ? c.c : ch == 1 ? c.m : c.y;
}

constexpr int Neutral(int ch, int t2)
{
    for (int i = 0; i + 1 < 6; ++i) {
        const int a = kNeutralKnots[i], b = kNeutralKnots[i + 1];
        if (t2 <= b) {
            const int va = kNeutral[ch][i], vb = kNeutral[ch][i + 1];
            return va + ((vb - va) * (t2 - a) * 2 + (b - a)) / ((b - a) * 2);
        }
    }
    return kNeutral[ch][5];
}

// Tetrahedral reading of the corners at node (r, g, b), in sixteenths, rounded.
constexpr int CornerTetra(int ch, int r, int g, int b)
{
    int v[3] = {r, g, b};
    int bit[3] = {4, 2, 1};
    // Sort the axes by descending node index (stable).
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2 - i; ++j) {
            if (v[j] < v[j + 1]) {
                const int tv = v[j], tb = bit[j];
                v[j] = v[j + 1];
                bit[j] = bit[j + 1];
                v[j + 1] = tv;
                bit[j + 1] = tb;
            }
        }
    }
    const int v1 = bit[0], v2 = bit[0] | bit[1];
    const int sum = CornerValue(0, ch) * (kLastNode - v[0]) + CornerValue(v1, ch) * (v[0] - v[1]) +
                    CornerValue(v2, ch) * (v[1] - v[2]) + CornerValue(7, ch) * v[2];
    return (sum + kLastNode / 2) / kLastNode;
}

constexpr int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

std::array<unsigned char, kZOLT3DTableBytes> MakeDefault3DTable()
{
    std::array<unsigned char, kZOLT3DTableBytes> table{};
    for (int r = 0; r < kGrid; ++r) {
        for (int g = 0; g < kGrid; ++g) {
            for (int b = 0; b < kGrid; ++b) {
                const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
                const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
                const int t2 = lo + hi;
                const int weight = kLastNode - (hi - lo);
                const int at = r * kZOLT3DStrideR + g * kZOLT3DStrideG + b * kZOLT3DStrideB;
                for (int ch = 0; ch < 3; ++ch) {
                    const int line = (CornerValue(0, ch) * (32 - t2) + CornerValue(7, ch) * t2 + 16) / 32;
                    const int v = CornerTetra(ch, r, g, b) + weight * (Neutral(ch, t2) - line) / kLastNode;
                    table[at + ch] = static_cast<unsigned char>(Clamp255(v));
                }
                const int dark = kLastNode - hi;  // 0 at full brightness, 16 at black
                const int kInk = dark > 8 ? 254 * (dark - 8) * (dark - 8) / 64 : 0;
                table[at + 3] = static_cast<unsigned char>(255 - kInk);
            }
        }
    }
    // Input 255 has index 15 and fraction 15; with the interpolation's rounding it lands
    // exactly on node 16 when node 15 lies at most 15 below it. The edges from black to
    // red, green and blue are pulled into that range, so full primaries give their corners.
    for (int axis = 0; axis < 3; ++axis) {
        const int stride = axis == 0 ? kZOLT3DStrideR : axis == 1 ? kZOLT3DStrideG : kZOLT3DStrideB;
        for (int ch = 0; ch < 4; ++ch) {
            const int corner = table[kLastNode * stride + ch];
            unsigned char& near = table[(kLastNode - 1) * stride + ch];
            const int low = corner - 15 < 0 ? 0 : corner - 15;
            near = static_cast<unsigned char>(near < low ? low : near > corner ? corner : near);
        }
    }
    return table;
}

// Built once, on first use: evaluating the table at compile time costs more steps than
// compilers allow by default.
const std::array<unsigned char, kZOLT3DTableBytes>& BuiltIn3DTable()
{
    static const std::array<unsigned char, kZOLT3DTableBytes> table = MakeDefault3DTable();
    return table;
}

// --- Set-up helpers --------------------------------------------------------------------

void SetIdentity(std::uint8_t* pCurve)
{
    for (int i = 0; i < 256; ++i) pCurve[i] = static_cast<std::uint8_t>(i);
}

bool IsIdentity(const std::uint8_t* pCurve)
{
    for (int i = 0; i < 256; ++i) {
        if (pCurve[i] != i) return false;
    }
    return true;
}

void SetWhiteNode(unsigned char* pTable)
{
    std::memset(pTable + kLastNode * (kZOLT3DStrideR + kZOLT3DStrideG + kZOLT3DStrideB), 255, 4);
}

std::uint32_t CurveTableId(std::int32_t mode)
{
    return mode == 2 ? kCTSPSEmulCurveTableId : mode == 3 ? kCTSPCLEmulCurveTableId : kCTSCurveTableId;
}

std::uint32_t Table3DId(std::int32_t mode)
{
    return mode == 2 ? kCTSPSEmul3DTableId : mode == 3 ? kCTSPCLEmul3DTableId : kCTS3DTableId;
}

bool IsMonoPrinterOutput(std::int32_t format)
{
    return format == BLACK1 || format == BLACK2 || format == BLACK4;
}

// A curve from the file: the new-style table, else the old 1D table, else the identity.
void LoadCurve(const CCTSReader& reader, std::uint32_t curveId, const TZOLTConversionInfo& info,
               int channel, std::uint8_t* pCurve)
{
    SetIdentity(pCurve);
    signed char sig[kZOLTAddSigLength];
    signed char oldSig[kZOLTAddSigLength];
    InitCTSAddSig(info, channel, sig);
    InitCTSAddSigHostOld(info, channel, oldSig);
    CCTSTable table = reader.Get(curveId, sig, kCTSNewTableHeaderSize + kCurveBytes);
    if (table) {
        std::memcpy(pCurve, table.data() + kCTSNewTableHeaderSize, kCurveBytes);
        return;
    }
    table = reader.Get(kCTSOld1DTableId, oldSig, kOldCurveHeader + kCurveBytes);
    if (table) std::memcpy(pCurve, table.data() + kOldCurveHeader, kCurveBytes);
}

// Takes a 17-point, 4-channel table of 1- or 2-byte samples (the latter by their high byte).
// available is the number of readable bytes, or 0 when the caller vouches for the table.
bool LoadHost3DLUT(const unsigned char* p, std::uint64_t available, unsigned char* pDest)
{
    if (p == nullptr) return false;
    if (available != 0 && available < 6) return false;
    const std::uint16_t grid = LoadHost16(p);
    const std::uint16_t channels = LoadHost16(p + 2);
    const std::uint16_t width = LoadHost16(p + 4);
    if (grid != kGrid || channels != kZOLT3DChannels || (width != 1 && width != 2)) return false;
    if (available != 0 && available < HostZOLT3DLUTSize(width)) return false;
    const unsigned char* pSamples = p + 6;
    for (int i = 0; i < kZOLT3DTableBytes; ++i) {
        pDest[i] = width == 1 ? pSamples[i]
                              : static_cast<unsigned char>(LoadHost16(pSamples + 2 * i) >> 8);
    }
    return true;
}

// --- Per-pixel helpers -----------------------------------------------------------------

struct RGBLayout {
    int step, r, g, b;
};

bool GetRGBLayout(std::int32_t format, RGBLayout* pLayout)
{
    switch (format) {
    case RGB24: *pLayout = {3, 0, 1, 2}; return true;
    case BGR24: *pLayout = {3, 2, 1, 0}; return true;
    case RGBA32: *pLayout = {4, 0, 1, 2}; return true;
    case BGRA32: *pLayout = {4, 2, 1, 0}; return true;
    default: return false;
    }
}

}  // namespace

CColorMatchingService::CColorMatchingService()
{
    m_lut = {1, kZOLT3DChannels, kGrid, 16, 4, kZOLT3DStrideB, kZOLT3DStrideG, kZOLT3DStrideR,
             kZOLT3DTableBytes, {}};
    std::memcpy(m_lut.data, BuiltIn3DTable().data(), kZOLT3DTableBytes);
    SetIdentity(m_c);
    SetIdentity(m_m);
    SetIdentity(m_y);
    SetIdentity(m_k);
    SetIdentity(m_gray);
}

const unsigned char* CColorMatchingService::Default3DTable() { return BuiltIn3DTable().data(); }

int CColorMatchingService::InitNormalMode(TZOLTIPApplyInfo* pApply,
                                          const TZOLTConversionInfo* pInfo,
                                          const TZOLTStageSlot* pSlot, const char* pCTSPath,
                                          const char* pUCSPath)
{
    if (pApply == nullptr || pInfo == nullptr) return 0;
    const std::int32_t in = pApply->nRequestInput;
    const bool fExt3D = pSlot != nullptr && pSlot->ip[0] == kExt3D;
    // With EXT3D the caller table is a 3D table, not a colour-table image.
    const void* pImage = fExt3D ? nullptr : pInfo->pCallerTable;
    int result = 0;
    pApply->nActive = 0;
    pApply->nOverlapRows = 0;
    if (pApply->nRequestOutput == GRAY8 &&
        (in == GRAY8 || in == GRAY8INV || in == GRAY8PO8 || (in >= 20 && in <= 29) ||
         in == GRAY8DIRECT)) {
        pApply->nStageInput = in;
        pApply->nStageOutput = GRAY8;
        result = InitializeGrayConversion(*pInfo, pImage, pCTSPath, pUCSPath);
        // Gray input for a monochrome printer needs no stage when the curve changes nothing.
        if (result == 1 && IsMonoPrinterOutput(pInfo->nOutputFormat) && in == GRAY8 &&
            IsIdentity(m_gray)) {
            result = 0;
        }
        pApply->nActive = result;
    } else if (pApply->nRequestOutput == CMYK32 &&
               (in == RGB24 || in == BGR24 || in == BGRA32 || in == RGBA32 || in == ARGB32 ||
                in == ABGR32)) {
        pApply->nStageInput = in;
        pApply->nStageOutput = CMYK32;
        InitBasicCMYKConversion(*pInfo, fExt3D, pImage, pCTSPath, pUCSPath);
        pApply->nActive = 1;
        result = 1;
    }
    m_apply = *pApply;
    return result;
}

int CColorMatchingService::InitializeGrayConversion(const TZOLTConversionInfo& info,
                                                    const void* pImage, const char* pCTSPath,
                                                    const char* pUCSPath)
{
    SetIdentity(m_gray);
    if (IsMonoPrinterOutput(info.nOutputFormat)) {
        CCTSReader reader(pCTSPath, pUCSPath, pImage);
        LoadCurve(reader, CurveTableId(info.nConversionMode), info, kSigChannelGray, m_gray);
    }
    CAdjustmentService adjustment;
    if (adjustment.InitializeUCCMMono(&info) == 1) {
        adjustment.uccm1DLUTAdjustment(m_gray);
        m_gray[255] = 255;
    }
    return 1;
}

void CColorMatchingService::InitBasicCMYKConversion(const TZOLTConversionInfo& info,
                                                    bool fExt3D, const void* pImage,
                                                    const char* pCTSPath, const char* pUCSPath)
{
    const std::uint32_t id3D = Table3DId(info.nConversionMode);
    signed char sig[kZOLTAddSigLength];
    signed char oldSig[kZOLTAddSigLength];
    InitCTSAddSig(info, kSigChannel3D, sig);
    InitCTSAddSigHostOld(info, kSigChannel3D, oldSig);
    CCTSReader reader(pCTSPath, pUCSPath, pImage);

    std::memcpy(m_lut.data, BuiltIn3DTable().data(), kZOLT3DTableBytes);
    if (fExt3D) {
        // The caller vouches for its table's length.
        LoadHost3DLUT(static_cast<const unsigned char*>(info.pCallerTable), 0, m_lut.data);
    } else if (reader.IsOpen()) {
        CCTSTable table = reader.Get(id3D, sig, kCTSNewTableHeaderSize + HostZOLT3DLUTSize(1));
        if (table) {
            LoadHost3DLUT(table.data() + kCTSNewTableHeaderSize,
                          table.size() - kCTSNewTableHeaderSize, m_lut.data);
        } else {
            table = reader.Get(kCTSOld3DTableId, oldSig, HostZOLT3DLUTSize(1));
            if (table) LoadHost3DLUT(table.data(), table.size(), m_lut.data);
        }
    }

    CAdjustmentService adjustment;
    if (adjustment.InitializeUCCM(&info) == 1) {
        adjustment.uccmRGB2CMYK3DAdjustment(kGrid, kZOLT3DChannels, m_lut.data);
        SetWhiteNode(m_lut.data);
    }
    if (info.nBlackOpt != 0) {
        TUCCMBlackOptimizeInfo params = CAdjustmentService::DefaultBlackOptimizeInfo();
        if (id3D == kCTS3DTableId) {
            CCTSTable table = reader.Get(kCTSBlackOptimizeTableId, sig, 0);
            if (table) {
                CAdjustmentService::GetBlackOptimizeInfo(table.data(), table.size(),
                                                         info.nBlackOpt, &params);
            }
        }
        CAdjustmentService::uccmBlackOptimizeCMYK17(&params, m_lut.data);
        SetWhiteNode(m_lut.data);
    }

    const std::uint32_t curveId = CurveTableId(info.nConversionMode);
    LoadCurve(reader, curveId, info, kSigChannelK, m_k);
    LoadCurve(reader, curveId, info, kSigChannelY, m_y);
    LoadCurve(reader, curveId, info, kSigChannelM, m_m);
    LoadCurve(reader, curveId, info, kSigChannelC, m_c);
}

int CColorMatchingService::TedrachedralInterpolation(const unsigned char* pTable, int channel,
                                                     int r, int g, int b)
{
    const int rI = r >> 4, gI = g >> 4, bI = b >> 4;
    const int fr = r & 15, fg = g & 15, fb = b & 15;
    const unsigned char* p000 =
        pTable + rI * kZOLT3DStrideR + gI * kZOLT3DStrideG + bI * kZOLT3DStrideB + channel;
    auto P = [p000](int dr, int dg, int db) {
        return static_cast<int>(
            p000[dr * kZOLT3DStrideR + dg * kZOLT3DStrideG + db * kZOLT3DStrideB]);
    };
    const int v000 = P(0, 0, 0), v111 = P(1, 1, 1);
    int dR, dG, dB;
    if (fr >= fg && fg >= fb) {
        dR = P(1, 0, 0) - v000;
        dG = P(1, 1, 0) - P(1, 0, 0);
        dB = v111 - P(1, 1, 0);
    } else if (fr >= fb && fb > fg) {
        dR = P(1, 0, 0) - v000;
        dB = P(1, 0, 1) - P(1, 0, 0);
        dG = v111 - P(1, 0, 1);
    } else if (fb > fr && fr >= fg) {
        dB = P(0, 0, 1) - v000;
        dR = P(1, 0, 1) - P(0, 0, 1);
        dG = v111 - P(1, 0, 1);
    } else if (fg > fr && fr >= fb) {
        dG = P(0, 1, 0) - v000;
        dR = P(1, 1, 0) - P(0, 1, 0);
        dB = v111 - P(1, 1, 0);
    } else if (fg >= fb && fb > fr) {
        dG = P(0, 1, 0) - v000;
        dB = P(0, 1, 1) - P(0, 1, 0);
        dR = v111 - P(0, 1, 1);
    } else {  // fb > fg > fr
        dB = P(0, 0, 1) - v000;
        dG = P(0, 1, 1) - P(0, 0, 1);
        dR = v111 - P(0, 1, 1);
    }
    // Arithmetic shift: negative sums round towards minus infinity.
    const int v = v000 + ((fr * dR + fg * dG + fb * dB + 15) >> 4);
    return v < 0 ? 0 : v > 254 ? 255 : v;
}

int CColorMatchingService::DoColorConversion(const TZOLTImageDataInfo* pIn,
                                             TZOLTImageDataInfo* pOut) const
{
    if (pIn == nullptr || pOut == nullptr) return 0;
    RGBLayout layout{3, 0, 1, 2};
    const bool fRGB = GetRGBLayout(pIn->nType, &layout);
    if (pOut->nType == GRAY8) {
        if (pIn->nType == GRAY8 || pIn->nType == GRAY8INV) return ConvertGrayToGray(*pIn, *pOut);
        return fRGB ? ConvertRGBToGray(*pIn, *pOut) : 0;
    }
    if (pOut->nType == CMYK32 && fRGB) return ConvertRGBToCMYK(*pIn, *pOut);
    return 0;
}

int CColorMatchingService::ConvertGrayToGray(const TZOLTImageDataInfo& in,
                                             TZOLTImageDataInfo& out) const
{
    const std::int64_t w = in.nWidth, h = in.nHeight;
    if (!ZOLTBandFits(in, w, h, 1) || !ZOLTBandFits(out, w, h, 1)) return 0;
    const bool fInverted = in.nType == GRAY8INV;
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* s = in.pData + y * in.nBytesPerRow;
        unsigned char* d = out.pData + y * out.nBytesPerRow;
        for (std::int64_t x = 0; x < w; ++x) d[x] = m_gray[fInverted ? 255 - s[x] : s[x]];
    }
    return 1;
}

int CColorMatchingService::ConvertRGBToGray(const TZOLTImageDataInfo& in,
                                            TZOLTImageDataInfo& out) const
{
    RGBLayout l{3, 0, 1, 2};
    GetRGBLayout(in.nType, &l);
    const std::int64_t w = in.nWidth, h = in.nHeight;
    if (!ZOLTBandFits(in, w * l.step, h, 1) || !ZOLTBandFits(out, w, h, 1)) return 0;
    int ink = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* s = in.pData + y * in.nBytesPerRow;
        unsigned char* d = out.pData + y * out.nBytesPerRow;
        for (std::int64_t x = 0; x < w; ++x, s += l.step) {
            const int r = s[l.r], g = s[l.g], b = s[l.b];
            if ((r & g & b) == 255) continue;
            d[x] = m_gray[(5 * r + 9 * g + 2 * b) >> 4];
            ink = 1;
        }
    }
    return ink;
}

int CColorMatchingService::ConvertRGBToCMYK(const TZOLTImageDataInfo& in,
                                            TZOLTImageDataInfo& out) const
{
    RGBLayout l{3, 0, 1, 2};
    GetRGBLayout(in.nType, &l);
    const std::int64_t w = in.nWidth, h = in.nHeight;
    if (!ZOLTBandFits(in, w * l.step, h, 1) || !ZOLTBandFits(out, w * 4, h, 1)) return 0;
    const std::uint8_t* curves[4] = {m_c, m_m, m_y, m_k};
    int ink = 0;
    int last = -1;  // previous converted colour as 0xRRGGBB, none yet
    unsigned char lastCMYK[4] = {};
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* s = in.pData + y * in.nBytesPerRow;
        unsigned char* d = out.pData + y * out.nBytesPerRow;
        for (std::int64_t x = 0; x < w; ++x, s += l.step, d += 4) {
            const int r = s[l.r], g = s[l.g], b = s[l.b];
            if ((r & g & b) == 255) continue;
            ink = 1;
            const int rgb = (r << 16) | (g << 8) | b;
            if (rgb != last) {
                for (int ch = 0; ch < 4; ++ch) {
                    lastCMYK[ch] = curves[ch][TedrachedralInterpolation(m_lut.data, ch, r, g, b)];
                }
                last = rgb;
            }
            std::memcpy(d, lastCMYK, 4);
        }
    }
    return ink;
}

}  // namespace ZOLT
