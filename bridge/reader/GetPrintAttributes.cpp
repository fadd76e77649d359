// Host option reader: the host's option list to a PrintOptionSet.
#include <cstring>

#include "bridge/BridgeLog.h"
#include "bridge/HostReaders.h"
#include "bridge/JNIHelper.h"
#include "bridge/LocalRef.h"
#include "bridge/reader/HostObjectReader.h"
#include "model/option/AllAttributes.h"

using namespace TervanePDLComposer::PrintOptionAttribute;
using TervanePDLComposer::Bridge::HostObjectReader;
using TervanePDLComposer::Bridge::HostText;
using TervanePDLComposer::Bridge::LocalFrame;
using TervanePDLComposer::Bridge::LocalRef;
using TervanePDLComposer::Bridge::LogText;
using TervanePDLComposer::Common::Types::NPX_MARGIN;
using TervanePDLComposer::Common::Types::NPX_SIZE;

namespace {

constexpr const char* kOptionPackage = "com/trv/print/zephra/printoptionattribute/";
constexpr const char* kPDLTypeInfoSignature = "Lcom/trv/print/zephra/printoptionattribute/IPDLTypeInfo;";

// Reads one host option into the set. False when the element has to be skipped because
// its fields are incomplete (the caller logs it); the attribute is added only when every
// field it needs was there.
using OptionHandler = bool (*)(JNIEnv* env, HostObjectReader& in, PrintOptionSet& set);

template <typename Attribute>
bool AddWhenComplete(HostObjectReader& in, PrintOptionSet& set, const Attribute& attribute)
{
    if (!in.Complete())
        return false;
    set.Add(attribute);
    return true;
}

bool ReadChromaticity(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("chromaticityType");
    BRIDGE_LOGD("[Chromaticity] %d\n", v);
    return AddWhenComplete(in, set, Chromaticity(v));
}

bool ReadCopies(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("noCopies");
    BRIDGE_LOGD("[Copies] %d\n", v);
    return AddWhenComplete(in, set, Copies::FromHost(v));
}

bool ReadOrientation(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("orientationType");
    BRIDGE_LOGD("[Orientation] %d\n", v);
    return AddWhenComplete(in, set, Orientation(v));
}

bool ReadMedia(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int sizeId = in.Int("mediaSizeID");
    int typeId = in.Int("mediaTypeID");
    NPX_SIZE size{in.Int("width"), in.Int("height")};
    NPX_MARGIN margins{in.Int("marginLeft"), in.Int("marginTop"), in.Int("marginRight"), in.Int("marginBottom")};
    BRIDGE_LOGD("JNI [Media] SizeID:%d, W:%d, H:%d, TypeID:%d, ML:%d, MT:%d, MR:%d, MB:%d\n", sizeId, size.width,
                size.height, typeId, margins.left, margins.top, margins.right, margins.bottom);
    return AddWhenComplete(in, set, Media(sizeId, typeId, size, margins, 0));
}

bool ReadResolution(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int x = in.Int("resolutionX");
    int y = in.Int("resolutionY");
    BRIDGE_LOGD("[Resolution] valueResX=%d, valueResY=%d\n", x, y);
    return AddWhenComplete(in, set,
                           Resolution(static_cast<unsigned int>(x), static_cast<unsigned int>(y),
                                      Resolution::BITS_PER_PIXEL_1));
}

bool ReadTempFolder(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    HostText folder = in.Text("folderPath");
    HostText prefix = in.Text("prefixString");
    BRIDGE_LOGD("[temp Foler Path] Folder=%s, Prefix=%s \n", LogText(folder), LogText(prefix));
    return AddWhenComplete(in, set, TempFolder(folder.get(), prefix.get()));
}

bool ReadDuplex(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("duplexValue");
    BRIDGE_LOGD("[Duplex] %d\n", v);
    return AddWhenComplete(in, set, Duplex(v));
}

bool ReadJobName(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    HostText name = in.Text("jobName");
    BRIDGE_LOGD("[JobName] JobName=%s\n", LogText(name));
    return AddWhenComplete(in, set, JobName(name.get()));
}

// Credentials stay out of the log: only whether they were given.
bool ReadConfidentialPrint(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    HostText id = in.Text("userID");
    HostText password = in.Text("password");
    BRIDGE_LOGD("[ConfidentialPrint] userID set:%d, password set:%d\n", id && *id ? 1 : 0,
                password && *password ? 1 : 0);
    return AddWhenComplete(in, set, ConfidentialPrint(id.get(), password.get()));
}

bool ReadManufacturerType(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("manufacturerType");
    BRIDGE_LOGD("[Manufacturer] %d\n", v);
    return AddWhenComplete(in, set, ManufacturerType(v));
}

bool ReadNUP(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int count = in.Int("valueNUP");
    int margin = in.Int("marginNUP");
    int upAndRight = in.Bool("directionUpAndRight") ? 1 : 0;
    BRIDGE_LOGD("[t] %d, margin : %d, direction:%d\n", count, margin, upAndRight);
    return AddWhenComplete(in, set, NUP(count, static_cast<unsigned int>(margin), upAndRight));
}

bool ReadImageSize(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int w = in.Int("frameWidth");
    int h = in.Int("frameHeight");
    int m = in.Int("frameMargin");
    BRIDGE_LOGD("[ImageSize] frameWidth:%d, frameHeight:%d, frameMargin:%d\n", w, h, m);
    return AddWhenComplete(in, set,
                           ImageSize(static_cast<unsigned int>(w), static_cast<unsigned int>(h),
                                     static_cast<unsigned int>(m)));
}

bool ReadJobAccounting(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    HostText id = in.Text("userID");
    HostText password = in.Text("password");
    int idOnly = in.Int("idOnly");
    int group = in.Int("groupPermission");
    int idEncryption = in.Int("requiredIDEncryption");
    int pwEncryption = in.Int("requiredPWEncryption");
    BRIDGE_LOGD("[JobAccounting] idOnly:%d, groupPermission:%d, requiredIDEncryption:%d, requiredPWEncryption:%d\n",
                idOnly, group, idEncryption, pwEncryption);
    if (idOnly == 1)
        return AddWhenComplete(in, set, JobAccounting(id.get(), group == 1 ? 1 : 0));
    return AddWhenComplete(in, set,
                           JobAccounting(id.get(), password.get(), group == 1 ? 1 : 0, pwEncryption == 1 ? 1 : 0));
}

bool ReadColorScaleMode(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("scaleMode");
    BRIDGE_LOGD("[ColorScaleMode] ScaleMode:%d\n", v);
    return AddWhenComplete(in, set, ColorScaleMode(v));
}

// The secure release id is sent as the accounting user id: kept out of the log.
bool ReadSecurePrint(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    HostText id = in.Text("id");
    BRIDGE_LOGD("[SecurePrint] id set:%d\n", id && *id ? 1 : 0);
    return AddWhenComplete(in, set, SecurePrint(id.get()));
}

bool ReadDocumentQuality(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    int v = in.Int("documentQualityValue");
    BRIDGE_LOGD("[DocumentQuality] documentQualityValue:%d\n", v);
    return AddWhenComplete(in, set, DocumentQuality(v));
}

bool ReadCollate(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    return AddWhenComplete(in, set, Collate(in.Int("collateType")));
}

bool ReadBlackOptimizer(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    return AddWhenComplete(in, set, BlackOptimizer(in.Int("blackOptimizerType")));
}

bool ReadBooklet(JNIEnv*, HostObjectReader& in, PrintOptionSet& set)
{
    return AddWhenComplete(in, set, Booklet(in.Int("bookletType")));
}

// The language settings, read on the settings object's own class; null settings drop
// this option only.
bool ReadPDLType(JNIEnv* env, HostObjectReader& in, PrintOptionSet& set)
{
    int value = in.Int("pdlType");
    BRIDGE_LOGD("[PDLType] %d\n", value);
    if (!in.Complete())
        return false;

    switch (value) {
    case PDLType::PDL_DIRECT_PRINT:
        BRIDGE_LOGD("[DIRECT_PRINT] \n");
        set.Add(PDLType(PDLType::PDL_DIRECT_PRINT));
        return true;
    case PDLType::PDL_PCL3GUI:
        BRIDGE_LOGD("[PCL3GUI] \n");
        set.Add(PDLType(PDLType::PDL_PCL3GUI));
        return true;
    case PDLType::PDL_PWG:
        BRIDGE_LOGD("[PWG] \n");
        return true;
    case PDLType::PDL_PDF:
        BRIDGE_LOGD("[PDF] \n");
        set.Add(PDLType(PDLType::PDL_PDF, PDFTypeInfo(PDFTypeInfo::COMPRESSION_JPEG)));
        return true;
    case PDLType::PDL_PCL6:
    case PDLType::PDL_QVX:
    case PDLType::PDL_FAX:
        break;
    default:
        return true;
    }

    LocalRef infoObject(env, in.Object("pdlTypeInfo", kPDLTypeInfoSignature));
    if (!infoObject) {
        BRIDGE_LOGD("ERROR================= PDL Type Info is null \n");
        return in.Complete();
    }
    HostObjectReader info(env, infoObject.get(), in.CutTextFlag());
    bool added = false;
    if (value == PDLType::PDL_PCL6) {
        int compression = info.Int("pcl6CompressionType");
        BRIDGE_LOGD("[PCL6] compression Type : %d \n", compression);
        if (info.Complete()) {
            set.Add(PDLType(PDLType::PDL_PCL6, PCL6TypeInfo(compression)));
            added = true;
        }
    } else if (value == PDLType::PDL_QVX) {
        HostText path = info.Text("ctsFilePath");
        int version = info.Int("qvxVersion");
        int compression = info.Int("compressionType");
        int widthAlign = info.Int("widthAlignType");
        BRIDGE_LOGD("[QVX] CTS Table Path=%s qvxVersion=%d, compType=%d, widthAlignType=%d\n", LogText(path), version,
                    compression, widthAlign);
        if (info.Complete()) {
            set.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo(path.get(), version, compression, widthAlign)));
            added = true;
        }
    } else {
        HostText folder = info.Text("strFolderPath");
        HostText prefix = info.Text("strPrefix");
        int quality = info.Int("faxQualityType") == 1 ? FAXTypeInfo::QUALITY_FINE : FAXTypeInfo::QUALITY_STANDARD;
        BRIDGE_LOGD("[FAX] Fax Quality=%d, FolderPaht=%s, Prefix=%s\n", quality, LogText(folder), LogText(prefix));
        if (info.Complete()) {
            set.Add(PDLType(PDLType::PDL_FAX,
                            FAXTypeInfo(static_cast<FAXTypeInfo::Enum_QualityType>(quality), folder.get(), prefix.get())));
            added = true;
        }
    }
    if (!added)
        BRIDGE_LOGE("ERROR : PDL Type Info lacks the field %s\n", info.MissingField());
    return true;
}

struct OptionClass {
    const char* name;
    OptionHandler read;
};

// The classes in the order they are looked up at the start.
constexpr OptionClass kOptionClasses[] = {
    {"Chromaticity", ReadChromaticity},
    {"Copies", ReadCopies},
    {"MediaInfo", ReadMedia},
    {"Orientation", ReadOrientation},
    {"Duplex", ReadDuplex},
    {"Resolution", ReadResolution},
    {"TempFolder", ReadTempFolder},
    {"PDLType", ReadPDLType},
    {"JobName", ReadJobName},
    {"ConfidentialPrint", ReadConfidentialPrint},
    {"ManufacturerType", ReadManufacturerType},
    {"NUP", ReadNUP},
    {"ImageSize", ReadImageSize},
    {"JobAccounting", ReadJobAccounting},
    {"ColorScaleMode", ReadColorScaleMode},
    {"SecurePrint", ReadSecurePrint},
    {"DocumentQuality", ReadDocumentQuality},
    {"Collate", ReadCollate},
    {"BlackOptimizer", ReadBlackOptimizer},
    {"Booklet", ReadBooklet},
};
constexpr int kOptionClassCount = static_cast<int>(sizeof kOptionClasses / sizeof kOptionClasses[0]);

void ReadOption(JNIEnv* env, jobject element, const jclass (&classes)[kOptionClassCount], PrintOptionSet& set,
                int index, bool& cutText)
{
    if (element == nullptr) {
        BRIDGE_LOGE("ERROR : option %d is null\n", index);
        return;
    }
    for (int c = 0; c < kOptionClassCount; ++c) {
        if (!env->IsInstanceOf(element, classes[c]))
            continue;
        HostObjectReader in(env, element, &cutText);
        if (!kOptionClasses[c].read(env, in, set))
            BRIDGE_LOGE("ERROR : %s lacks the field %s, option %d skipped\n", kOptionClasses[c].name,
                        in.MissingField(), index);
        return;
    }
    BRIDGE_LOGE("ERROR : option %d is of an unknown class, skipped\n", index);
}

}  // namespace

bool GetPrintAttributes(JNIEnv* env, jobject, jobject options, PrintOptionSet& set)
{
    if (env == nullptr) {
        BRIDGE_LOGD("ERROR - env == null in GetPrintAttributes\n");
        return true;
    }
    // The class references, the list and every element live in this frame.
    LocalFrame frame(env, kOptionClassCount + 8);
    if (!frame.Ok())
        return true;

    jclass classes[kOptionClassCount] = {};
    char className[128];
    for (int c = 0; c < kOptionClassCount; ++c) {
        std::strcpy(className, kOptionPackage);
        std::strcat(className, kOptionClasses[c].name);
        classes[c] = env->FindClass(className);
        if (env->ExceptionCheck() || classes[c] == nullptr) {
            // The exception stays pending for the host.
            BRIDGE_LOGE("ERROR : FindClass(\"%s\")", className);
            return true;
        }
    }

    jobject list = nullptr;
    if (options != nullptr) {
        HostObjectReader in(env, options);
        list = in.Object("datas", "Ljava/util/ArrayList;");
        if (!in.Complete())
            BRIDGE_LOGE("ERROR : the options object has no datas list\n");
    }
    const jint count = getJavaArrayListCount(env, list);
    bool cutText = false;
    for (jint i = 0; i < count; ++i) {
        LocalFrame element(env, 16);
        if (!element.Ok())
            break;
        ReadOption(env, getJavaArrayListElement(env, list, i), classes, set, i, cutText);
    }
    BRIDGE_LOGD("End GetPrintAttributes\n");
    return !cutText;
}
