// Base of every row decoder: state machine, page choice, output format with its row
// converter, row windows, and rows served from a scratch stream for interlaced images.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/SharedPtr.h"
#include "imglib/Status.h"
#include "imglib/transform/ImageFormatChanger.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ZephImgLib {

class ImageDecoder {
public:
    enum State : uint32_t { StateNew = 0, StateInitialized = 1, StateReading = 2, StateFinished = 4 };

    virtual ~ImageDecoder();

    // Reads the image description; from state 0 only. Images over MaxImagePixels give 3.
    Status init();
    // 0 before init.
    uint16_t getNumberOfPages();
    Status setPageNumber(uint16_t page);
    // From state 1 only; 3 when the subclass cannot deliver the format (the old one stays).
    Status setDestImageFormat(const ImageFormat& format);
    Status setInterleavedTmpStream(const SharedPtr<IOStream>& stream);
    bool canReadScanlines() const { return !m_fInterlaced || bool(m_pTmpStream); }
    bool canGetInterleavedImage() const { return m_fWholeImage; }
    Status getInterleavedImage(const SharedPtr<IOStream>& stream);
    // Starts (or restarts) row delivery at the first row of the current page.
    Status startReadScanlines();
    // Rows of the window [x, x + width) into dst, spaced by the output stride of width.
    Status readScanlines(void* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done);
    Status passScanlines(uint32_t rows, uint32_t& done);
    // Rows [firstRow, firstRow + rowCount) of the columns [x, x + width) decoded on several
    // threads at once, where the decoder can: take gets the rows in the output format at the
    // output stride of width, each row once, from any of the threads (first counts from
    // firstRow). After init; row delivery must be started again after it. StatusNotSupported,
    // with nothing taken, where the decoder cannot; after any other failure some rows may have
    // been taken, and the window's rows must come from readScanlines.
    using RowsTaken = std::function<void(const uint8_t* rows, uint32_t first, uint32_t count)>;
    Status readWindowInParts(uint32_t firstRow, uint32_t rowCount, uint32_t x, uint32_t width, const RowsTaken& take);
    void finish();
    // Rows will only be read from the columns [x, x + width) (width 0: any); a decoder may
    // then decode just those, from the next startReadScanlines on.
    void setColumnWindow(uint32_t x, uint32_t width)
    {
        m_nWindowX = x;
        m_nWindowWidth = width;
    }

    // Every row from the next startReadScanlines on will be read, top down, before the image
    // is needed in any other way; a decoder may then decode them on several threads.
    void setRowsOnSeveralThreads(bool allowed) { m_fSeveralThreads = allowed; }
    uint32_t getState() const { return m_nState; }
    uint16_t getPageNumber() const { return m_nPage; }
    const ImageInfo& getSourceImageInfo() const { return m_srcInfo; }
    const ImageInfo& getDestImageInfo() const { return m_dstInfo; }
    bool isInterlaced() const { return m_fInterlaced; }
    const SharedPtr<IOStream>& getInterleavedTmpStream() const { return m_pTmpStream; }
    uint32_t getBufferMaxSize() const { return m_nBufferMaxSize; }
    void setBufferMaxSize(uint32_t bytes) { m_nBufferMaxSize = bytes; }
    const std::string& getMimeType() const { return m_strMimeType; }

protected:
    ImageDecoder() = default;

    virtual Status doInit(ImageInfo& source, ImageFormat& native, bool& interlaced, bool& wholeImage,
                          std::string& mimeType) = 0;
    virtual uint32_t doGetNumberOfPages() { return 1; }
    // After a page change; the base keeps the stored description and output format.
    virtual Status doRefreshImageInfo(ImageInfo& source, ImageFormat& native, bool& interlaced,
                                      bool& wholeImage, std::string& mimeType);
    virtual bool doSetDestImageFormat(const ImageFormat& format) = 0;
    virtual void doFinish() = 0;
    // Writes the whole image in the output format at the output stride from offset 0 and
    // leaves the stream at 0.
    virtual Status doGetInterleavedImage(const SharedPtr<IOStream>& stream) = 0;
    virtual Status doStartReadScanlines() = 0;
    virtual Status doReset() = 0;
    virtual Status doReadScanlines(uint8_t* dst, uint32_t rows, uint32_t x, uint32_t width,
                                   uint32_t& done) = 0;
    virtual Status doPassScanlines(uint32_t rows, uint32_t& done) = 0;
    virtual Status doReadWindowInParts(uint32_t, uint32_t, uint32_t, uint32_t, const RowsTaken&)
    {
        return StatusNotSupported;
    }

    const ImageFormatChanger& rowConverter() const { return m_converter; }
    // Rebuilds the row converter from the format the codec delivers to the output format.
    void setRowConverterSource(const ImageFormat& from) { m_converter = ImageFormatChanger(from, m_dstInfo.format); }
    // A decoder that converts rows itself clears this, so a missing routine is not fatal.
    void setRowConverterRequired(bool required) { m_fConverterRequired = required; }
    // Output stride of a window width, in bytes.
    uint64_t destStride(uint32_t width) const { return m_dstInfo.format.rowStride(width); }
    uint32_t columnWindowX() const { return m_nWindowX; }
    uint32_t columnWindowWidth() const { return m_nWindowWidth; }
    bool rowsOnSeveralThreads() const { return m_fSeveralThreads; }

private:
    bool isReading() const { return m_nState == StateReading || m_nState == 3; }
    // Stores a fresh description (init or page change); 0, or the status to finish with.
    Status takeImageInfo(Status status, const ImageInfo& source, const ImageFormat& native);
    Status readFromTmpStream(uint8_t* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done);
    Status passInTmpStream(uint32_t rows, uint32_t& done);
    Status failed(Status status);

    uint32_t m_nState = StateNew;
    uint16_t m_nPage = 0;
    ImageInfo m_srcInfo;
    ImageInfo m_dstInfo;
    bool m_fInterlaced = false;
    bool m_fWholeImage = false;
    uint32_t m_nTmpRowsDelivered = 0;
    ImageFormatChanger m_converter;
    SharedPtr<IOStream> m_pTmpStream;
    uint32_t m_nBufferMaxSize = 64000;
    std::string m_strMimeType;
    bool m_fConverterRequired = true;
    uint32_t m_nWindowX = 0;
    uint32_t m_nWindowWidth = 0;
    bool m_fSeveralThreads = false;
};

} // namespace ZephImgLib
