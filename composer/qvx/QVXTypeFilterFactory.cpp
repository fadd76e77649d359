// QVX band filter choice.
#include "composer/qvx/QVXTypeFilterFactory.h"

#include "composer/qvx/QVXv1v2FixedFilter.h"
#include "composer/qvx/QVXv2Filter.h"
#include "composer/qvx/QVXv3Filter.h"
#include "model/common/NativeLog.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/QVXTypeInfo.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <new>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using namespace PrintOptionAttribute;
using Monitor = IPrintingStatusMonitor;

namespace {
}

QVXFilterChoice ChooseQVXTypeFilter(int version, int compression)
{
    using C = QVXFilterChoice;
    switch (version) {
    case QVXTypeInfo::QVX_VERSION_1:
        if (compression == QVXTypeInfo::COMPRESSION_1) {
            return {C::FILTER_FIXED, Compress::COMP_XORFBB};
        }
        if (compression == QVXTypeInfo::COMPRESSION_4) {
            return {C::FILTER_FIXED, Compress::COMP_TIFF};
        }
        break;
    case QVXTypeInfo::QVX_VERSION_2:
        if (compression == QVXTypeInfo::COMPRESSION_2) {
            return {C::FILTER_V2, Compress::COMP_JBIG};
        }
        if (compression == QVXTypeInfo::COMPRESSION_1) {
            return {C::FILTER_FIXED, Compress::COMP_XORFBB};
        }
        break;
    default:
        if (compression == QVXTypeInfo::COMPRESSION_3) {
            return {C::FILTER_V3, Compress::COMP_JBIG};
        }
        if (compression == QVXTypeInfo::COMPRESSION_1) {
            return {C::FILTER_V3, Compress::COMP_XORFBB};
        }
        break;
    }
    return {C::FILTER_NONE, Compress::COMP_NONE};
}

IQVXTypeFilter* CreateQVXTypeFilter(const PrintOptionSet& options, QVXCommandUtil& writer, unsigned int* pErrorCode)
{
    const auto* pdlType = options.GetAs<PDLType>(IPrintOptionAttribute::ATTR_PDLTYPE);
    const auto* info = pdlType ? dynamic_cast<const QVXTypeInfo*>(pdlType->GetPDLTypeInfo()) : nullptr;
    if (info == nullptr) {
        LogError("Error - QVX settings are missing\n");
        *pErrorCode = Monitor::ERROR_INVALID_JOB_DATA;
        return nullptr;
    }
    const int version = info->GetQVXVersion();
    const int compression = info->GetCompType();
    const QVXFilterChoice choice = ChooseQVXTypeFilter(version, compression);
    const auto versionByte = static_cast<unsigned char>(version);
    IQVXTypeFilter* filter = nullptr;
    switch (choice.filter) {
    case QVXFilterChoice::FILTER_FIXED:
        filter = new (std::nothrow) QVXv1v2FixedFilter(writer, choice.mode, versionByte);
        break;
    case QVXFilterChoice::FILTER_V2:
        filter = new (std::nothrow) QVXv2Filter(writer, versionByte);
        break;
    case QVXFilterChoice::FILTER_V3:
        filter = new (std::nothrow) QVXv3Filter(writer, choice.mode, versionByte);
        break;
    case QVXFilterChoice::FILTER_NONE:
        LogErrorf("Error - compression %d is not valid for QVX version %d\n", compression, version);
        *pErrorCode = Monitor::ERROR_COMPRESSION_NOT_VALID;
        return nullptr;
    }
    if (filter == nullptr) {
        *pErrorCode = Monitor::ERROR_OUT_OF_MEMORY;
    }
    return filter;
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
