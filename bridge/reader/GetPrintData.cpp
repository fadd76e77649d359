// Host document readers: a page set or a direct-print set to a DocumentSet.
#include <cstdint>

#include "bridge/BridgeLog.h"
#include "bridge/HostReaders.h"
#include "bridge/JNIHelper.h"
#include "bridge/reader/HostObjectReader.h"
#include "model/document/DirectPrintDoc.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/LumoMImageData.h"
#include "model/document/Page.h"

using namespace TervanePDLComposer::PageData;
using TervanePDLComposer::Bridge::HostObjectReader;
using TervanePDLComposer::Bridge::HostText;
using TervanePDLComposer::Bridge::LocalFrame;
using TervanePDLComposer::Bridge::LogText;
using TervanePDLComposer::Common::Types::NPX_AREA;
using TervanePDLComposer::Common::Types::NPX_SIZE;
using TervanePDLComposer::Common::Util::NPX_String;

namespace {

constexpr const char* kListSignature = "Ljava/util/ArrayList;";
constexpr jint kFrameCapacity = 16;

// The `datas` list of a set object (a local reference), or null.
jobject ReadDatas(JNIEnv* env, jobject set)
{
    if (set == nullptr)
        return nullptr;
    HostObjectReader in(env, set);
    jobject list = in.Object("datas", kListSignature);
    if (!in.Complete())
        BRIDGE_LOGE("ERROR : the document set has no datas list\n");
    return list;
}

// Classes that cannot be found stay null; items of such a class are skipped.
jclass FindItemClass(JNIEnv* env, const char* name)
{
    jclass cls = env->FindClass(name);
    if (env->ExceptionCheck() || cls == nullptr) {
        env->ExceptionClear();
        BRIDGE_LOGE("ERROR : Can't find the imageData class\n");
        return nullptr;
    }
    return cls;
}

bool IsInstance(JNIEnv* env, jobject obj, jclass cls)
{
    return cls != nullptr && env->IsInstanceOf(obj, cls);
}

// Reads one image item and adds it to the page; false (logged) when it is skipped.
bool ReadImageItem(JNIEnv* env, jobject item, jclass fileClass, jclass lumoClass, Page& page, int index,
                   bool& cutText)
{
    if (item == nullptr) {
        BRIDGE_LOGE("ERROR : image item %d is null, skipped\n", index);
        return false;
    }
    const bool isFile = IsInstance(env, item, fileClass);
    if (!isFile && !IsInstance(env, item, lumoClass)) {
        BRIDGE_LOGE("ERROR : image item %d is of an unknown class, skipped\n", index);
        return false;
    }
    HostObjectReader in(env, item, &cutText);
    int outputMode = in.Int("outputMode");
    BRIDGE_LOGD("[PDLComposer] outputMode = %d", outputMode);
    int cropping = in.Int("cropping");
    BRIDGE_LOGD("[PDLComposer] croppingMode = %d", cropping);
    int rotate = in.Int("rotate");
    BRIDGE_LOGD("[PDLComposer] rotateMode = %d", rotate);

    NPX_AREA crop{0, 0, 0, 0};
    if (cropping == 1) {
        crop.x = in.Int("rotatedCropAreaX");
        BRIDGE_LOGD("[PDLComposer] rotatedCropAreaX = %d", crop.x);
        crop.y = in.Int("rotatedCropAreaY");
        BRIDGE_LOGD("[PDLComposer] rotatedCropAreaY = %d", crop.y);
        crop.width = in.Int("rotatedCropAreaWidth");
        BRIDGE_LOGD("[PDLComposer] rotatedCropAreaWidth = %d", crop.width);
        crop.height = in.Int("rotatedCropAreaHeight");
        BRIDGE_LOGD("[PDLComposer] rotatedCropAreaHeight = %d", crop.height);
    }
    int realSize = in.Int("realSize");
    BRIDGE_LOGD("[PDLComposer] realSizeMode = %d", realSize);
    NPX_SIZE real{0, 0};
    if (realSize == 1) {
        real.width = in.Int("realSizeWidth");
        BRIDGE_LOGD("[PDLComposer] realSizeWidth = %d", real.width);
        real.height = in.Int("realSizeHeight");
        BRIDGE_LOGD("[PDLComposer] realSizeHeight = %d", real.height);
    }
    int label = in.Int("label");
    BRIDGE_LOGD("[PDLComposer] labelMode = %d", label);

    if (isFile) {
        HostText path = in.Text("fileFullPath");
        BRIDGE_LOGD("[PDLComposer] strFileFullPath = %s", LogText(path));
        if (!in.Complete()) {
            BRIDGE_LOGE("ERROR : image item %d lacks the field %s, skipped\n", index, in.MissingField());
            return false;
        }
        const auto rotation = static_cast<ImageData::Enum_ImageRotateMode>(rotate);
        FileImageData image = cropping == 1 ? FileImageData(NPX_String(path.get()), crop, rotation)
                                            : FileImageData(NPX_String(path.get()), rotation);
        if (label == 1)
            image.EnableLP();
        else if (real.width > 0 && real.height > 0)
            image.EnableRSP(real);
        page.Add(image);
        BRIDGE_LOGD("[Image%d] rotatedCropAreaX=%d, rotatedCropAreaY=%d, rotatedCropAreaWidth=%d, "
                    "rotatedCropAreaHeight=%d, Crop=%d, rotate=%d, Path=%s, realSizeMode=%d, realSizeWidth=%d, "
                    "realSizeHeight=%d\n",
                    index, crop.x, crop.y, crop.width, crop.height, cropping, rotate, LogText(path), realSize,
                    real.width, real.height);
        return true;
    }

    long long handle = in.Long("handleLumoMobile");
    int pageNum = in.Int("pageNum");
    if (!in.Complete()) {
        BRIDGE_LOGE("ERROR : image item %d lacks the field %s, skipped\n", index, in.MissingField());
        return false;
    }
    // The handle travels as a pointer-sized number and is kept whole.
    void* engineHandle = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
    page.Add(LumoMImageData(engineHandle, static_cast<unsigned int>(pageNum)));
    BRIDGE_LOGD("[Image%d] LumoMobile=%lld, PageNum=%d\n", index, handle, pageNum);
    return true;
}

// Reads one page entry with its items and adds the page; false (logged) when skipped.
bool ReadPageEntry(JNIEnv* env, jobject entry, jclass fileClass, jclass lumoClass, DocumentSet& set, int index,
                   bool& cutText)
{
    if (entry == nullptr) {
        BRIDGE_LOGE("ERROR : page %d is null, skipped\n", index);
        return false;
    }
    HostObjectReader in(env, entry);
    jobject items = in.Object("listPrintedData", kListSignature);
    int copies = in.Int("copies");
    if (!in.Complete()) {
        BRIDGE_LOGE("ERROR : page %d lacks the field %s, skipped\n", index, in.MissingField());
        return false;
    }
    Page page;
    const jint count = getJavaArrayListCount(env, items);
    BRIDGE_LOGD("[%dpage] Copies = %d, Data Cnt = %d\n", index, copies, count);
    for (jint i = 0; i < count; ++i) {
        LocalFrame frame(env, kFrameCapacity);
        if (!frame.Ok())
            break;
        ReadImageItem(env, getJavaArrayListElement(env, items, i), fileClass, lumoClass, page, i, cutText);
    }
    set.Add(page);
    return true;
}

bool ReadDirectPrintEntry(JNIEnv* env, jobject entry, DocumentSet& set, int index, bool& cutText)
{
    if (entry == nullptr) {
        BRIDGE_LOGE("ERROR : document %d is null, skipped\n", index);
        return false;
    }
    HostObjectReader in(env, entry, &cutText);
    int start = in.Int("startRangePageNo");
    int end = in.Int("endRangePageNo");
    int type = in.Int("directPrintType");
    HostText path = in.Text("fileFullPath");
    if (!in.Complete()) {
        BRIDGE_LOGE("ERROR : document %d lacks the field %s, skipped\n", index, in.MissingField());
        return false;
    }
    set.Add(DirectPrintDoc(NPX_String(path.get()), static_cast<DirectPrintDoc::Enum_DirectPrintType>(type),
                           static_cast<unsigned int>(start), static_cast<unsigned int>(end)));
    return true;
}

}  // namespace

bool GetPrintData(JNIEnv* env, jobject, jobject pageSet, DocumentSet* set)
{
    if (env == nullptr) {
        BRIDGE_LOGD("ERROR - env == null in GetPrintData\n");
        return true;
    }
    if (set == nullptr)
        return true;
    LocalFrame frame(env, kFrameCapacity);
    if (!frame.Ok())
        return true;
    jclass fileClass = FindItemClass(env, "com/trv/print/zephra/pagedata/FileImageData");
    jclass lumoClass = FindItemClass(env, "com/trv/print/zephra/pagedata/LumoMImageData");

    jobject pages = ReadDatas(env, pageSet);
    const jint count = getJavaArrayListCount(env, pages);
    BRIDGE_LOGD("Page Cnt = %d\n", count);
    bool cutText = false;
    for (jint i = 0; i < count; ++i) {
        LocalFrame entry(env, kFrameCapacity);
        if (!entry.Ok())
            break;
        ReadPageEntry(env, getJavaArrayListElement(env, pages, i), fileClass, lumoClass, *set, i, cutText);
    }
    if (cutText)
        BRIDGE_LOGE("ERROR : a path of the page set holds U+0000\n");
    return !cutText;
}

bool GetDirectPrintData(JNIEnv* env, jobject, jobject docSet, DocumentSet* set)
{
    if (env == nullptr || set == nullptr)
        return true;
    LocalFrame frame(env, kFrameCapacity);
    if (!frame.Ok())
        return true;
    jobject docs = ReadDatas(env, docSet);
    const jint count = getJavaArrayListCount(env, docs);
    BRIDGE_LOGD("Doc Cnt = %d\n", count);
    bool cutText = false;
    for (jint i = 0; i < count; ++i) {
        LocalFrame entry(env, kFrameCapacity);
        if (!entry.Ok())
            break;
        ReadDirectPrintEntry(env, getJavaArrayListElement(env, docs, i), *set, i, cutText);
    }
    if (cutText)
        BRIDGE_LOGE("ERROR : a path of the direct-print set holds U+0000\n");
    return !cutText;
}
