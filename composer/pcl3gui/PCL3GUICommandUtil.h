// Writer of a PCL3GUI job's commands: job framing, the PJL lines that select the language,
// each page's set-up records, and the raster rows in mode 10.
#pragma once

#include "composer/pcl3gui/Mode10.h"
#include "model/datastream/IDataOutput.h"
#include "model/option/PrintOptionSet.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <string>

namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer {

enum ePCLMediaTypeCommands : int32_t {
    PCL_MEDIA_TYPE_OFF = -1,
    PCL_MEDIA_TYPE_PLAIN = 0,
    PCL_MEDIA_TYPE_COATED = 2,
    PCL_MEDIA_TYPE_PHOTO = 3,
};

enum ePCLMediaTypeIndexCommands : uint16_t {
    PCL_MEDIA_INDEX_PLAIN = 1,
    PCL_MEDIA_INDEX_OFF = 1041,
    PCL_MEDIA_INDEX_PHOTO = 1069,
    PCL_MEDIA_INDEX_COATED = 1073,
};

class PCL3GUICommandUtil {
public:
    static constexpr unsigned int kNullPaddingBytes = 10240;

    // output: the job's typed writer, not owned.
    explicit PCL3GUICommandUtil(DataStream::IDataOutput& output);
    virtual ~PCL3GUICommandUtil();
    PCL3GUICommandUtil(const PCL3GUICommandUtil&) = delete;
    PCL3GUICommandUtil& operator=(const PCL3GUICommandUtil&) = delete;

    // Primitive writers; 1 when written, 0 when a write failed.
    // ESC and the character; ESC and the text; ESC, text, decimal number, character.
    int writeEscCmd(char c);
    int writeEscCmd(const char* text);
    int writeEscCmd(const char* text, int number, char c);
    // The decimal number and the character, without ESC.
    int writeCmd(int number, char c);
    // The bytes, then the value as 2 bytes, high byte first.
    int writeCmd(const unsigned char* bytes, unsigned int length, unsigned int value);

    int WriteNullPadding();
    // ESC E, then the Universal Exit Language sequence.
    int WriteEscUEL();
    int WriteEOJ();
    int CmdStartTRVPrinter() { return 1; }
    // DUPLEX and BINDING, then ENTER LANGUAGE = PCL3GUI.
    int WritePJL(const PrintOptionAttribute::PrintOptionSet& options);

    void setBoarderless(int borderless) { m_fBoarderless = borderless; }
    // Creates the mode-10 encoder for rows of rowBytes pixel bytes when there is none yet;
    // 0 when it could not be made.
    int setWidthByte(size_t rowBytes);

    // Page set-up and start of the raster rows; 0 (logged) when the options cannot make one
    // (nothing written then) or a write failed.
    int CmdBeginPage(const PrintOptionAttribute::PrintOptionSet& options);
    // End of the raster rows and form feed.
    int CmdEndPage(unsigned short copies);
    // count rows of rowBytes bytes each, compressed; 0 when a write failed or the rows could
    // not be compressed (isEncoderFailure tells which).
    int sendRGBBand(const unsigned char* rows, size_t rowBytes, int count);
    // count blank rows; the seed row becomes white.
    int skipBand(int count);

    // The rows of one band compressed away from the encoder (on any thread): the row codes
    // one after the other and the size of each.
    struct EncodedBand {
        std::vector<unsigned char> codes;
        std::vector<uint32_t> sizes;
    };
    // Compresses count rows of rowBytes bytes, each row encoderRowBytes pixel bytes, after the
    // seed row that the previous band's last row seedRow leaves (null: a white seed row); 0
    // when the rows could not be compressed.
    static int EncodeBand(size_t encoderRowBytes, const unsigned char* seedRow, const unsigned char* rows,
                          size_t rowBytes, int count, EncodedBand& band);
    // Writes a band that EncodeBand compressed, as sendRGBBand would have; lastRow, its last
    // row, becomes the encoder's seed row. 0 when a write failed (or the encoder is gone).
    int sendEncodedBand(const EncodedBand& band, const unsigned char* lastRow, size_t rowBytes);
    // 1 when the last failure of sendRGBBand was the encoder's, not the output's.
    int isEncoderFailure() const { return m_fEncoderFailure; }

    // 1 when the options can make a page set-up (Media with a known media type, Chromaticity,
    // a supported resolution); else 0 with the log line of the first fault.
    static int CheckPageSetup(const PrintOptionAttribute::PrintOptionSet& options);
    // x and y resolution 300 or 600 dpi, or no Resolution option.
    static int IsSupportedResolution(const PrintOptionAttribute::PrintOptionSet& options);
    // The PCL page size code of a media size id (101 for any id without one).
    static int getPCLPaperSizeID(int mediaSize);
    // The ESC&l#M value and media index of a media type id; 0 for a type without an entry.
    static int getPCLPaperTypeInfo(int mediaType, ePCLMediaTypeCommands& command, ePCLMediaTypeIndexCommands& index);

    const Mode10* getEncoder() const { return m_pMode10.get(); }

private:
    // The blank rows still owed before the next raster row; 0 when the write failed.
    int writePendingBlankRows();
    // Sets the resolutions and raster width from the options; 0 for an unsupported resolution.
    int setInitValue(const PrintOptionAttribute::PrintOptionSet& options);
    // Appends the band header (raster configuration record, start of raster, row sequence).
    void writeBandHeader(int mode, std::string& out) const;
    int writeBytes(const std::string& bytes);

    DataStream::IDataOutput& m_rOutput;
    int32_t m_nMode;
    int32_t m_nBandHeaderMode;
    int32_t m_nRasterWidth;
    int32_t m_nXResolution;
    int32_t m_nYResolution;
    int32_t m_nPendingBlankRows;
    int32_t m_fBoarderless;
    std::unique_ptr<Mode10> m_pMode10;
    int m_fEncoderFailure;
};

} // namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer
