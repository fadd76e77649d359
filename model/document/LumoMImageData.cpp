// A page of a document opened in the document-viewer engine.
#include "model/document/LumoMImageData.h"

#include "model/common/NativeLog.h"
#include "platform/viewer/LumoViewerEngine.h"

namespace TervanePDLComposer::PageData {

LumoMImageData::NPX_String LumoMImageData::GetIDString() const
{
    NPX_String id("LumoMImageData");
    id.AttachIntegerValue(m_nPageNum);
    return id;
}

int LumoMImageData::GetImageInfo(unsigned int& width, unsigned int& height, unsigned int& bitsPerPixel) const
{
    int w = 0;
    int h = 0;
    int error = Viewer::LUMO_ERR_OK;
    _PageImageSize(m_pHandle, static_cast<int>(m_nPageNum), Viewer::LUMO_ZOOM, &w, &h, &error);
    if (error != Viewer::LUMO_ERR_OK) {
        LogError("ERROR _PageImageSize\n");
        return 0;
    }
    width = static_cast<unsigned int>(w);
    height = static_cast<unsigned int>(h);
    bitsPerPixel = 24;
    return 1;
}

}  // namespace TervanePDLComposer::PageData
