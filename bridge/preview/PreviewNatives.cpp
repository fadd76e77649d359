// Preview layout natives: one layout calculator for the host's print preview, used only
// under the layout lock, and the content box of a photo.
#include "bridge/preview/PreviewNatives.h"

#include "bridge/BridgeGlobals.h"
#include "bridge/BridgeLog.h"
#include "bridge/JNIHelper.h"
#include "bridge/LocalRef.h"
#include "composer/layout/LayoutCalculator.h"

#include <cstdint>
#include <memory>
#include <new>

namespace TervanePDLComposer::Bridge::Preview {

namespace {

using PDLComposer::LayoutCalculator;
using PDLComposer::NPX_TDPoint;
using TervanePDLComposer::Bridge::ReadIntField;

// The smallest image side whose content box is looked for.
constexpr jint kMinBoxImageSide = 3;

// The preview's calculator, null until the first setMediaSize. Guarded by the layout lock.
std::unique_ptr<LayoutCalculator> g_pLayoutCalculator;

// Runs ask on the preview's calculator under the layout lock; `none` without one, or when
// the lock cannot be held.
template <typename Result, typename Ask>
Result WithCalculator(JNIEnv* env, Result none, Ask ask)
{
    MonitorGuard guard(env, g_layoutLockObject);
    if (!guard.Held() || !g_pLayoutCalculator) {
        return none;
    }
    return ask(*g_pLayoutCalculator);
}

jboolean ToBoolean(int result)
{
    return result != 0 ? JNI_TRUE : JNI_FALSE;
}

// Position of frame n across (x) or down; -1.0 for a frame the layout does not have.
jdouble FramePos(JNIEnv* env, jint frame, bool across)
{
    return WithCalculator(env, -1.0, [&](LayoutCalculator& calc) {
        double x = 0.0;
        double y = 0.0;
        int rotated = 0;
        if (!calc.GetFrameInfo(static_cast<unsigned int>(frame), x, y, rotated)) {
            return -1.0;
        }
        return across ? x : y;
    });
}

} // namespace

void JNICALL setMediaSize(JNIEnv* env, jobject, jdouble width, jdouble height, jdouble left,
                          jdouble top, jdouble right, jdouble bottom)
{
    MonitorGuard guard(env, g_layoutLockObject);
    if (!guard.Held()) {
        return;
    }
    // Every earlier layout goes with the old calculator.
    g_pLayoutCalculator.reset(new (std::nothrow) LayoutCalculator);
    if (g_pLayoutCalculator) {
        g_pLayoutCalculator->SetMediaSize(width, height, left, top, right, bottom);
    }
}

jboolean JNICALL setNup(JNIEnv* env, jobject, jint count, jdouble margin, jboolean upAndRight)
{
    return WithCalculator(env, jboolean(JNI_FALSE), [&](LayoutCalculator& calc) {
        return ToBoolean(calc.SetNup(count, margin, upAndRight ? 1 : 0));
    });
}

jboolean JNICALL setFrameSize(JNIEnv* env, jobject, jdouble width, jdouble height, jdouble margin)
{
    return WithCalculator(env, jboolean(JNI_FALSE), [&](LayoutCalculator& calc) {
        return ToBoolean(calc.SetFrameSize(width, height, margin));
    });
}

jint JNICALL getFrameCnt(JNIEnv* env, jobject)
{
    return WithCalculator(env, jint(-1), [](LayoutCalculator& calc) { return jint(calc.GetFrameCntInMedia()); });
}

jdouble JNICALL getFrameWidth(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetFrameWidth(); });
}

jdouble JNICALL getFrameHeight(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetFrameHeight(); });
}

jdouble JNICALL getFramePosX(JNIEnv* env, jobject, jint frame)
{
    return FramePos(env, frame, true);
}

jdouble JNICALL getFramePosY(JNIEnv* env, jobject, jint frame)
{
    return FramePos(env, frame, false);
}

jboolean JNICALL getFrameRotate(JNIEnv* env, jobject, jint frame)
{
    return WithCalculator(env, jboolean(JNI_FALSE), [&](LayoutCalculator& calc) {
        double x = 0.0;
        double y = 0.0;
        int rotated = 0;
        return ToBoolean(calc.GetFrameInfo(static_cast<unsigned int>(frame), x, y, rotated) && rotated == 1);
    });
}

jboolean JNICALL setRSPSize(JNIEnv* env, jobject, jint paperSizeId, jint width, jint height)
{
    // A negative size would turn into billions of millimetres.
    if (width < 0 || height < 0) {
        BRIDGE_LOGE("[setRSPSize] image size %d x %d has a side below the limit 0", width, height);
        return JNI_FALSE;
    }
    return WithCalculator(env, jboolean(JNI_FALSE), [&](LayoutCalculator& calc) {
        return ToBoolean(calc.SetRSPSize(paperSizeId, static_cast<unsigned int>(width),
                                         static_cast<unsigned int>(height)));
    });
}

jint JNICALL getRSPFrameCntX(JNIEnv* env, jobject)
{
    return WithCalculator(env, jint(-1), [](LayoutCalculator& calc) { return jint(calc.GetRSPFrameCntX()); });
}

jint JNICALL getRSPFrameCntY(JNIEnv* env, jobject)
{
    return WithCalculator(env, jint(-1), [](LayoutCalculator& calc) { return jint(calc.GetRSPFrameCntY()); });
}

jdouble JNICALL getRSPFrameWidth(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetRSPFrameWidth(); });
}

jdouble JNICALL getRSPFrameHeight(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetRSPFrameHeight(); });
}

jdouble JNICALL getRSPMediaWidth(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetRSPMediaWidth(); });
}

jdouble JNICALL getRSPMediaHeight(JNIEnv* env, jobject)
{
    return WithCalculator(env, -1.0, [](LayoutCalculator& calc) { return calc.GetRSPMediaHeight(); });
}

void JNICALL getImageBoxInfo(JNIEnv* env, jobject, jobject image, jbyteArray pixels)
{
    // Needs no lock: the box comes from a calculator of its own.
    if (image == nullptr || pixels == nullptr) {
        BRIDGE_LOGE("[getImageBoxInfo] no image or no pixels");
        return;
    }
    LocalRef cls(env, env->GetObjectClass(image));
    int found[4] = {0, 0, 0, 0};
    const jint width = ReadIntField(env, cls.get(), image, "m_nImageWidth", found[0]);
    const jint height = ReadIntField(env, cls.get(), image, "m_nImageHeight", found[1]);
    const jint channels = ReadIntField(env, cls.get(), image, "m_nChannel", found[2]);
    const jint colorMode = ReadIntField(env, cls.get(), image, "m_nColorMode", found[3]);
    if (!found[0] || !found[1] || !found[2] || !found[3]) {
        return;
    }
    if (width < kMinBoxImageSide || height < kMinBoxImageSide) {
        BRIDGE_LOGE("[getImageBoxInfo] image %d x %d has a side below the limit %d", width, height,
                    kMinBoxImageSide);
        return;
    }
    const jsize length = env->GetArrayLength(pixels);
    jbyte* bytes = env->GetByteArrayElements(pixels, nullptr);
    if (bytes == nullptr) {
        CheckAndClearHostException(env, "GetByteArrayElements");
        return;
    }
    NPX_TDPoint start{0, 0};
    NPX_TDPoint end{0, 0};
    const int boxFound = LayoutCalculator().GetImageBoxInfo(
        reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length), width, height,
        channels, colorMode, start, end);
    env->ReleaseByteArrayElements(pixels, bytes, JNI_ABORT);
    if (boxFound) {
        setIntField(env, cls.get(), image, "m_nSx", start.x);
        setIntField(env, cls.get(), image, "m_nSy", start.y);
        setIntField(env, cls.get(), image, "m_nEx", end.x);
        setIntField(env, cls.get(), image, "m_nEy", end.y);
    } else {
        BRIDGE_LOGE("[getImageBoxInfo] %d pixel bytes do not hold a %d x %d image of %d channels in mode %d",
                    length, width, height, channels, colorMode);
    }
}

void JNICALL makePhotoImageFile(JNIEnv*, jobject, jobject)
{
}

} // namespace TervanePDLComposer::Bridge::Preview
