// Band filter of a QVX job: compresses the halftoned planes of each band and writes the
// page and band records of its language version.
#pragma once

#include "compress/ICompressor.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <memory>
#include <vector>

namespace TervanePDLComposer::PrintOptionAttribute {
class PrintOptionSet;
}

namespace TervanePDLComposer::PDLComposer::QVXComposer {

class IQVXTypeFilter {
public:
    using PrintOptionSet = PrintOptionAttribute::PrintOptionSet;

    virtual ~IQVXTypeFilter() = default;

    // Starts a sheet of sheetHeight device rows, sent in bands of bandRows rows of widthBytes
    // bytes per plane. 1 success, 0 failure.
    virtual int beginPage(const PrintOptionSet& options, int colour, unsigned int widthBytes,
                          unsigned int sheetHeight, unsigned int bandRows, unsigned short copies) = 0;
    virtual int endPage(const PrintOptionSet& options, int colour, unsigned short copies) = 0;
    // planes: one (mono) or four (K, C, M, Y) buffers of planeSize bytes, each holding bandRows
    // rows of widthBytes. 1 success, 0 failure.
    virtual int sendBandData(unsigned int band, int colour, const unsigned char* const* planes,
                             unsigned int planeSize, unsigned int widthBytes, unsigned int bandRows,
                             int hasImage) = 0;

    // Bands coded apart from their writing, for a filter whose every band is coded from its own
    // bytes alone: a compressor for one other thread, or null when bands go through
    // sendBandData alone.
    virtual std::unique_ptr<Compress::ICompressor> makeBandCoder() const { return nullptr; }
    // Codes plane 0 of a band with a compressor from makeBandCoder, on any thread; false when
    // the band cannot be coded.
    virtual bool codeBand(Compress::ICompressor&, const unsigned char*, unsigned int, unsigned int,
                          std::vector<unsigned char>&) const
    {
        return false;
    }
    // Writes a band of an image in band order, coded by codeBand (null: it could not be): the
    // records and the failures of sendBandData for plane 0 of that band.
    virtual int sendCodedBand(unsigned int, const unsigned char*, unsigned int, unsigned int, unsigned int,
                              const std::vector<unsigned char>*)
    {
        return fail(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
    }

    // The status error value of the last failure (IPrintingStatusMonitor::Enum_ErrorCode):
    // 1 out of memory, 3 compression failure, 4 output failure, 99 a sheet or band that the
    // records cannot describe; 0 before any failure.
    unsigned int getErrorCode() const { return m_nErrorCode; }

protected:
    IQVXTypeFilter() = default;
    // Records why the operation failed; gives 0 for the caller to return.
    int fail(unsigned int code)
    {
        m_nErrorCode = code;
        return 0;
    }

private:
    unsigned int m_nErrorCode = 0;
};

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
