// Decoding of the creation and conversion strings into the handle's records.
#include "colour/ZOLTParamExtract.h"
#include "platform/file/InputFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace ZOLT {

namespace {

struct IPKey {
    Enum_ZOLTStageKind kind;
    int nByte;
    const char* pKey;
};

constexpr IPKey kIPKeys[] = {
    {ZOLT_STAGE_EX, 0, "ID_GRAYSCALEENHANCEMENT"},
    {ZOLT_STAGE_EX, 1, "ID_UCSSERVICE"},
    {ZOLT_STAGE_CM, 0, "ID_EXTTABLE"},
    {ZOLT_STAGE_AC, 0, "ID_FINEEDGE"},
};

constexpr std::size_t kOldIPBytes = 10;
constexpr std::size_t kDirectRawLineLimit = 4096;

// Reads the ID_ keys of the IP positions of the stage kinds from `first` on.
void ReadIPKeys(const CStringDecoder& decoder, TZOLTIPArray& ip, Enum_ZOLTStageKind first)
{
    for (const IPKey& key : kIPKeys) {
        if (key.kind < first) continue;
        std::int32_t value = 0;
        if (decoder.GetIDValue(key.pKey, &value) == 1) {
            ip.rows[IPRow(key.kind)][key.nByte] = static_cast<unsigned char>(value);
        }
    }
}

// Appends pText at *pPos of pDest; false when it (with the final NUL) does not fit.
bool Append(char* pDest, std::size_t destSize, std::size_t* pPos, const char* pText)
{
    const std::size_t length = std::strlen(pText);
    if (length >= destSize - *pPos) return false;
    std::memcpy(pDest + *pPos, pText, length);
    *pPos += length;
    pDest[*pPos] = '\0';
    return true;
}

bool EndsWithSlash(const char* pText)
{
    const std::size_t length = std::strlen(pText);
    return length > 0 && pText[length - 1] == '/';
}

// Joins the pieces (null ones skipped); on overflow the destination is left empty.
int JoinPath(char* pDest, std::size_t destSize, std::initializer_list<const char*> pieces)
{
    if (destSize == 0) return 0;
    pDest[0] = '\0';
    std::size_t pos = 0;
    for (const char* pPiece : pieces) {
        if (pPiece != nullptr && !Append(pDest, destSize, &pos, pPiece)) {
            pDest[0] = '\0';
            return 0;
        }
    }
    return 1;
}

std::int32_t DeriveResolution(std::int32_t xRes, std::int32_t yRes, std::int32_t pseudo,
                              std::int32_t outputFormat)
{
    const bool oneBit = outputFormat == BLACK1 || outputFormat == KCMY1X4;
    const bool twoBit = outputFormat == BLACK2 || outputFormat == KCMY2X4;
    const bool fourBit = outputFormat == BLACK4 || outputFormat == KCMY4X4;
    if (xRes == 600 && yRes == 600) {
        if (oneBit) return 20;
        if (twoBit) return 21;
        if (fourBit) return 22;
    } else if (xRes == 1200 && yRes == 600) {
        if (oneBit) return 31;
        if (twoBit && pseudo == 0) return 35;
        if (twoBit && pseudo == 1) return 37;
    } else if (xRes == 1200 && yRes == 1200) {
        if (oneBit) return 30;
        if (twoBit) return 36;
    }
    return 0;
}

}  // namespace

int ConvertOLDIPArray(const unsigned char* pBytes, TZOLTIPArray& ip)
{
    struct Word {
        int nFirstByte;
        int nBytes;
        Enum_ZOLTStageKind kind;
    };
    constexpr Word kWords[] = {
        {0, 4, ZOLT_STAGE_EX}, {4, 2, ZOLT_STAGE_BC}, {6, 2, ZOLT_STAGE_AC}, {8, 2, ZOLT_STAGE_HT}};
    for (const Word& word : kWords) {
        std::uint32_t value = 0;
        for (int i = 0; i < word.nBytes; ++i) value = (value << 8) | pBytes[word.nFirstByte + i];
        const int fields = word.nBytes * 4;
        for (int field = 0; field < fields; ++field) {
            const unsigned int bits = (value >> (2 * (fields - 1 - field))) & 3u;
            if (bits != 0) {
                ip.rows[IPRow(word.kind)][field] = static_cast<unsigned char>(bits);
                break;
            }
        }
    }
    return 1;
}

int ExtractNewIP(const CStringDecoder& decoder, TZOLTIPArray& ip)
{
    std::memset(&ip, 0, sizeof ip);
    unsigned char oldIP[kOldIPBytes] = {};
    if (decoder.GetXAValue("XA_ZOLTPARAM", oldIP, kOldIPBytes) == 1) {
        return ConvertOLDIPArray(oldIP, ip);
    }
    ReadIPKeys(decoder, ip, ZOLT_STAGE_EX);
    return 1;
}

int ExtractUpdateIP(const CStringDecoder& decoder, TZOLTIPArray& ip)
{
    unsigned char oldIP[kOldIPBytes] = {};
    if (decoder.GetXAValue("XA_ZOLTPARAM", oldIP, kOldIPBytes) == 1) {
        TZOLTIPArray updated = ip;
        ConvertOLDIPArray(oldIP, updated);
        const unsigned char* pFrom = updated.rows[IPRow(ZOLT_STAGE_BC)];
        std::memcpy(ip.rows[IPRow(ZOLT_STAGE_BC)], pFrom,
                    (kZOLTStageKinds - IPRow(ZOLT_STAGE_BC)) * kZOLTIPRowBytes);
        return 1;
    }
    ReadIPKeys(decoder, ip, ZOLT_STAGE_BC);
    return 1;
}

int ExtractConvInfo(const CStringDecoder& decoder, TZOLTConversionInfo& info)
{
    std::memset(&info, 0, sizeof info);
    info.nBrightness = kZOLTNeutralAdjustment;
    info.nContrast = kZOLTNeutralAdjustment;
    info.nSaturation = kZOLTNeutralAdjustment;
    info.nRCBalance = kZOLTNeutralAdjustment;
    info.nGMBalance = kZOLTNeutralAdjustment;
    info.nBYBalance = kZOLTNeutralAdjustment;

    decoder.GetIDValue("ID_INPUTFORMAT", &info.nInputFormat);
    decoder.GetIDValue("ID_OUTPUTFORMAT", &info.nOutputFormat);
    decoder.GetIntegerValue("N_SOURCEHEIGHT", &info.nSourceHeight);
    decoder.GetIDValue("ID_CONVERSIONMODE", &info.nConversionMode);
    decoder.GetIDValue("ID_RGBCOLOR", &info.nRGBColor);
    decoder.GetIDValue("ID_QUALITY", &info.nQuality);
    decoder.GetIDValue("ID_PAPERTYPE", &info.nPaperType);
    decoder.GetIDValue("ID_EPENV", &info.nEnvironment);
    decoder.GetIDValue("ID_DUPLEX", &info.nDuplex);
    decoder.GetIDValue("ID_CURLMODE", &info.nCurlMode);
    decoder.GetIDValue("ID_DARKENTEXT", &info.nDarkenText);
    decoder.GetIDValue("ID_HALFTONELPI", &info.nHalftoneLPI);
    decoder.GetIDValue("ID_SAVEMODE", &info.nSaveMode);
    decoder.GetIntegerValue("N_RENDERLINE", &info.nRenderLine);
    decoder.GetIntegerValue("N_BRIGHTNESS", &info.nBrightness);
    decoder.GetIntegerValue("N_CONTRAST", &info.nContrast);
    decoder.GetIntegerValue("N_SATURATION", &info.nSaturation);
    decoder.GetIntegerValue("N_RCBALANCE", &info.nRCBalance);
    decoder.GetIntegerValue("N_GMBALANCE", &info.nGMBalance);
    decoder.GetIntegerValue("N_BYBALANCE", &info.nBYBalance);
    decoder.GetIntegerValue("N_TONERSAVE", &info.nTonerSave);
    decoder.GetIntegerValue("N_BLACKOPT", &info.nBlackOpt);
    decoder.GetIDValue("ID_RESOLUTION", &info.nResolution);

    if (info.nResolution == 0) {
        std::int32_t xRes = 0;
        std::int32_t yRes = 0;
        std::int32_t pseudo = 0;
        decoder.GetIntegerValue("N_XRES", &xRes);
        decoder.GetIntegerValue("N_YRES", &yRes);
        decoder.GetIDValue("ID_PSEUDOMODE", &pseudo);
        info.nResolution = DeriveResolution(xRes, yRes, pseudo, info.nOutputFormat);
    }
    return 1;
}

int ExtractExtFileInfo(const CStringDecoder& decoder, TZOLTExtFileInfo& files,
                       TZOLTDirectRawInfo& directRaw)
{
    std::memset(&files, 0, sizeof files);
    std::memset(&directRaw, 0, sizeof directRaw);

    char directory[kZOLTPathSize];
    char prefix[kZOLTPathSize];
    const int nDirectory = decoder.GetStringValue("S_LIBFULLPATH", directory, sizeof directory);
    const int nPrefix = decoder.GetStringValue("S_LIBPREFIXNAME", prefix, sizeof prefix);
    // A directory or prefix that did not fit must not turn into some other, shorter path.
    const bool fFits = nDirectory >= 0 && nPrefix >= 0;

    if (fFits && nDirectory > 0 && nPrefix > 0) {
        MakeSubLibraryFullname(directory, prefix, "sf", files.szSubLibrary,
                               sizeof files.szSubLibrary);
        char rawDescription[kZOLTPathSize];
        if (MakeSubDataFileFullname(directory, prefix, "dx.txt", rawDescription,
                                    sizeof rawDescription) == 1) {
            ExtractDirectRawInfo(rawDescription, directRaw);
        }
    }

    const int nCTS = decoder.GetStringValue("S_CTSFULLNAME", files.szCTSFile,
                                            sizeof files.szCTSFile);
    if (nCTS == 0 && fFits) {
        MakeSubDataFileFullname(directory, prefix, "sc.cts", files.szCTSFile,
                                sizeof files.szCTSFile);
    }
    return 1;
}

int ExtractDirectRawInfo(const char* pPath, TZOLTDirectRawInfo& rawInfo)
{
    std::memset(&rawInfo, 0, sizeof rawInfo);
    if (pPath == nullptr) return 0;
    std::FILE* pFile = TervanePlatform::OpenInputFile(pPath);
    if (pFile == nullptr) return 0;

    char sourcePath[kZOLTPathSize] = {};
    char rawName[kZOLTPathSize] = {};
    bool fSource = false;
    bool fRaw = false;
    bool fWidth = false;
    bool fHeight = false;
    std::int32_t width = 0;
    std::int32_t height = 0;

    char line[kDirectRawLineLimit];
    CStringDecoder decoder;
    while (std::fgets(line, sizeof line, pFile) != nullptr) {
        line[std::strcspn(line, "#;")] = '\0';
        if (decoder.SetStringInfo(line) == 0) continue;
        if (!fSource) fSource = decoder.GetStringValue("SOURCEFULLPATH", sourcePath,
                                                       sizeof sourcePath) > 0;
        if (!fRaw) fRaw = decoder.GetStringValue("CMYKRAW", rawName, sizeof rawName) > 0;
        if (!fWidth) fWidth = decoder.GetIntegerValue("WIDTH", &width) == 1;
        if (!fHeight) fHeight = decoder.GetIntegerValue("HEIGHT", &height) == 1;
    }
    std::fclose(pFile);

    if (!fSource || !fRaw || width == 0 || height == 0) return 0;
    if (MakeSubDataFileFullname(sourcePath, nullptr, rawName, rawInfo.szRawFile,
                                sizeof rawInfo.szRawFile) != 1) {
        return 0;
    }
    rawInfo.nWidth = width;
    rawInfo.nHeight = height;
    return 1;
}

int MakeSubLibraryFullname(const char* pDirectory, const char* /*pPrefix*/, const char* pName,
                           char* pDest, std::size_t destSize)
{
    if (pDirectory == nullptr || pDest == nullptr) return 0;
    return JoinPath(pDest, destSize,
                    {pDirectory, EndsWithSlash(pDirectory) ? nullptr : "/", "libzolt", pName,
                     ".so"});
}

int MakeSubDataFileFullname(const char* pDirectory, const char* pPrefix, const char* pName,
                            char* pDest, std::size_t destSize)
{
    if (pDirectory == nullptr || pName == nullptr || pDest == nullptr) return 0;
    return JoinPath(pDest, destSize,
                    {pDirectory, EndsWithSlash(pDirectory) ? nullptr : "/", pPrefix, pName});
}

}  // namespace ZOLT
