// Library entry: registration of the natives on the host class, the two host locks, and the
// job natives generatePDLData and cancelJob.
#include "bridge/BridgeGlobals.h"
#include "bridge/BridgeLog.h"
#include "bridge/HostReaders.h"
#include "bridge/JNIHelper.h"
#include "bridge/JNI_OutputStream.h"
#include "bridge/PrintingStatusMonitor_Android.h"
#include "bridge/preview/PreviewNatives.h"
#include "model/document/DocumentSet.h"
#include "job/PrintJob.h"
#include "model/option/PrintOptionSet.h"

#include <atomic>
#include <memory>

using TervanePDLComposer::IPrintingStatusMonitor;
using TervanePDLComposer::PrintingStatusMonitor_Android;
using TervanePDLComposer::PrintJob;
using TervanePDLComposer::Bridge::MonitorGuard;
using TervanePDLComposer::DataStream::JNI_OutputStream;
using TervanePDLComposer::PageData::DocumentSet;
using TervanePDLComposer::PrintOptionAttribute::PrintOptionSet;

jobject g_jobLockObject = nullptr;
jobject g_layoutLockObject = nullptr;

namespace {

const char kHostClass[] = "com/trv/print/zephra/PDLComposer";
const char kPageSetClass[] = "com/trv/print/zephra/pagedata/PageSet";
const char kDirectPrintDocSetClass[] = "com/trv/print/zephra/pagedata/DirectPrintDocSet";
constexpr unsigned int kJobMemoryFigure = 10000000;

// 1 once a cancel was requested. Written under the job lock, except the clear at job entry.
std::atomic<int> g_fRequestCancel{0};
// The job that generatePDLData is running; guarded by the job lock.
PrintJob* g_pPrintJob = nullptr;

jint JNICALL generatePDLData(JNIEnv* env, jobject thiz, jobject jOptions, jobject jDocuments,
                             jobject jOutputStream, jobject jStatusMonitor);
void JNICALL cancelJob(JNIEnv* env, jobject thiz);

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}

namespace P = TervanePDLComposer::Bridge::Preview;

const JNINativeMethod kNatives[] = {
    NATIVE("generatePDLData", "(Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I",
           generatePDLData),
    NATIVE("cancelJob", "()V", cancelJob),
    NATIVE("setMediaSize", "(DDDDDD)V", P::setMediaSize),
    NATIVE("setNup", "(IDZ)Z", P::setNup),
    NATIVE("setFrameSize", "(DDD)Z", P::setFrameSize),
    NATIVE("getFrameCnt", "()I", P::getFrameCnt),
    NATIVE("getFrameWidth", "()D", P::getFrameWidth),
    NATIVE("getFrameHeight", "()D", P::getFrameHeight),
    NATIVE("getFramePosX", "(I)D", P::getFramePosX),
    NATIVE("getFramePosY", "(I)D", P::getFramePosY),
    NATIVE("getFrameRotate", "(I)Z", P::getFrameRotate),
    NATIVE("getImageBoxInfo", "(Ljava/lang/Object;[B)V", P::getImageBoxInfo),
    NATIVE("setRSPSize", "(III)Z", P::setRSPSize),
    NATIVE("getRSPFrameCntX", "()I", P::getRSPFrameCntX),
    NATIVE("getRSPFrameCntY", "()I", P::getRSPFrameCntY),
    NATIVE("getRSPFrameWidth", "()D", P::getRSPFrameWidth),
    NATIVE("getRSPFrameHeight", "()D", P::getRSPFrameHeight),
    NATIVE("getRSPMediaWidth", "()D", P::getRSPMediaWidth),
    NATIVE("getRSPMediaHeight", "()D", P::getRSPMediaHeight),
    NATIVE("makePhotoImageFile", "(Ljava/lang/Object;)V", P::makePhotoImageFile),
};

#undef NATIVE

// Deletes the job this call registered and unregisters it; a job of another call is left
// alone. Must run under the job lock.
void UnregisterJob(PrintJob*& job)
{
    if (job && g_pPrintJob == job) {
        g_pPrintJob = nullptr;
        delete job;
        g_fRequestCancel = 0;
    }
    job = nullptr;
}

jint JNICALL generatePDLData(JNIEnv* env, jobject thiz, jobject jOptions, jobject jDocuments,
                             jobject jOutputStream, jobject jStatusMonitor)
{
    BRIDGE_LOGD("[PDLComposer] Enter generatePDLData");
    if (!g_jobLockObject) {
        BRIDGE_LOGE("[generatePDLData] no job lock");
        return 0;
    }
    g_fRequestCancel = 0;

    // Destroyed in reverse order: the job and the documents go (under the job lock) before
    // the stream, the stream before the monitor and the options.
    std::unique_ptr<PrintOptionSet> options;
    std::unique_ptr<PrintingStatusMonitor_Android> monitor;
    std::unique_ptr<JNI_OutputStream> stream;
    DocumentSet* documents = nullptr;
    PrintJob* job = nullptr;
    jclass pageSetClass = nullptr;
    jclass directSetClass = nullptr;
    jint result = 0;

    auto releaseJobAndDocuments = [&]() {
        MonitorGuard lock(env, g_jobLockObject);
        DocumentSet::ReleaseAlloc(documents);
        documents = nullptr;
        if (lock.Held()) {
            UnregisterJob(job);
        }
    };
    auto releaseClasses = [&]() {
        if (pageSetClass) {
            env->DeleteLocalRef(pageSetClass);
            pageSetClass = nullptr;
        }
        if (directSetClass) {
            env->DeleteLocalRef(directSetClass);
            directSetClass = nullptr;
        }
    };

    try {
        options = std::make_unique<PrintOptionSet>();
        const bool optionTextsWhole = GetPrintAttributes(env, thiz, jOptions, *options);
        if (env->ExceptionCheck()) {
            // A host option class is missing; no JNI call may follow with it pending.
            BRIDGE_LOGE("ERROR : GetPrintAttributes");
            return 0;
        }
        monitor = std::make_unique<PrintingStatusMonitor_Android>(env, jStatusMonitor);
        if (!optionTextsWhole) {
            BRIDGE_LOGE("[generatePDLData] an option text holds U+0000");
            monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
            return 0;
        }

        pageSetClass = env->FindClass(kPageSetClass);
        if (env->ExceptionCheck() || !pageSetClass) {
            BRIDGE_LOGE("ERROR : FindClass(\"com/trv/print/zephra/pagedata/PageSet\")");
            return 0;  // the exception stays pending for the host
        }
        directSetClass = env->FindClass(kDirectPrintDocSetClass);
        if (env->ExceptionCheck() || !directSetClass) {
            BRIDGE_LOGE("ERROR : FindClass(\"com/trv/print/zephra/pagedata/DirectPrintDocSet\")");
            env->DeleteLocalRef(pageSetClass);
            return 0;
        }

        documents = new DocumentSet();
        // A null object is an instance of every class, so it is refused first.
        bool documentsRead = true;
        if (jDocuments && env->IsInstanceOf(jDocuments, pageSetClass)) {
            documentsRead = GetPrintData(env, thiz, jDocuments, documents);
        } else if (jDocuments && env->IsInstanceOf(jDocuments, directSetClass)) {
            documentsRead = GetDirectPrintData(env, thiz, jDocuments, documents);
        } else {
            BRIDGE_LOGD("[generatePDLData] invalid jobjectSetDocument");
            documentsRead = false;
        }
        if (!documentsRead) {
            monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
            {
                MonitorGuard lock(env, g_jobLockObject);
                if (lock.Held() && !g_pPrintJob) {
                    g_fRequestCancel = 0;
                }
            }
            releaseClasses();
            DocumentSet::ReleaseAlloc(documents);
            return 0;
        }

        stream = std::make_unique<JNI_OutputStream>(env, jOutputStream);

        bool cancelled = false;
        bool refused = false;
        {
            MonitorGuard lock(env, g_jobLockObject);
            if (!lock.Held()) {
                BRIDGE_LOGE("[generatePDLData] job lock not available");
                refused = true;
            } else if (g_fRequestCancel) {
                BRIDGE_LOGD("[generatePDLData] g_fRequestCancel");
                cancelled = true;
            } else if (g_pPrintJob) {
                // Another thread's job is running; it is never touched from here.
                BRIDGE_LOGE("[generatePDLData] another job is running");
                refused = true;
            } else {
                job = new PrintJob(*stream, *monitor, kJobMemoryFigure);
                g_pPrintJob = job;
            }
        }

        if (cancelled) {
            BRIDGE_LOGD("[generatePDLData] cancel");
            monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
        } else if (refused) {
            monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        } else {
            job->Prepare(*options);
            result = job->Print(documents) ? 1 : 0;
        }

        {
            MonitorGuard lock(env, g_jobLockObject);
            DocumentSet::ReleaseAlloc(documents);
            documents = nullptr;
            if (lock.Held()) {
                if (job) {
                    UnregisterJob(job);
                } else if (cancelled) {
                    g_fRequestCancel = 0;
                }
            }
        }
        releaseClasses();
        BRIDGE_LOGD("End generatePDLData");

        // Closing flushes what is buffered and calls the host's close().
        stream.reset();
        if (monitor->HasFailed()) {
            result = 0;
        }
    } catch (...) {
        BRIDGE_LOGE("ERROR : generatePDLData");
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
        }
        releaseJobAndDocuments();
        releaseClasses();
        result = 0;
    }
    return result;
}

void JNICALL cancelJob(JNIEnv* env, jobject)
{
    if (!g_jobLockObject) {
        BRIDGE_LOGE("[PDLComposer] cancelJob: no job lock");
        return;
    }
    {
        MonitorGuard lock(env, g_jobLockObject);
        if (!lock.Held()) {
            BRIDGE_LOGE("[PDLComposer] cancelJob: job lock not available");
            return;
        }
        g_fRequestCancel = 1;
        if (g_pPrintJob) {
            BRIDGE_LOGD("[PDLComposer] Execute cancel");
            g_pPrintJob->Cancel();
        } else {
            BRIDGE_LOGD("[PDLComposer] PrintJob is not created");
        }
    }
    BRIDGE_LOGD("[PDLComposer] End cancelJob");
}

} // namespace

extern "C" {

void createLockObject(JNIEnv* env)
{
    jclass cls = env->FindClass("java/lang/Object");
    if (!cls) {
        env->ExceptionClear();
        BRIDGE_LOGD("[PDLComposer] Fail to find class java/lang/Object");
        return;
    }
    jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
    if (!ctor) {
        env->ExceptionClear();
        BRIDGE_LOGD("[PDLComposer] Fail to default constructor on Object");
        env->DeleteLocalRef(cls);
        return;
    }
    jobject jobLock = env->NewObject(cls, ctor);
    jobject layoutLock = jobLock ? env->NewObject(cls, ctor) : nullptr;
    if (jobLock && layoutLock) {
        g_jobLockObject = env->NewGlobalRef(jobLock);
        g_layoutLockObject = env->NewGlobalRef(layoutLock);
    } else {
        env->ExceptionClear();
    }
    if (jobLock) {
        env->DeleteLocalRef(jobLock);
    }
    if (layoutLock) {
        env->DeleteLocalRef(layoutLock);
    }
    env->DeleteLocalRef(cls);
}

void deleteLockObject(JNIEnv* env)
{
    if (g_jobLockObject) {
        env->DeleteGlobalRef(g_jobLockObject);
        g_jobLockObject = nullptr;
    }
    if (g_layoutLockObject) {
        env->DeleteGlobalRef(g_layoutLockObject);
        g_layoutLockObject = nullptr;
    }
}

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || !env) {
        BRIDGE_LOGD("[PDLComposer] GetEnv failed");
        return -1;
    }
    jclass cls = env->FindClass(kHostClass);
    if (!cls) {
        BRIDGE_LOGD("[PDLComposer] Native registration unable to find class '%s'\n", kHostClass);
        return -1;  // the NoClassDefFoundError stays pending for the loader
    }
    const jint registered = env->RegisterNatives(cls, kNatives, static_cast<jint>(sizeof(kNatives) / sizeof(kNatives[0])));
    if (registered < 0) {
        BRIDGE_LOGD("[PDLComposer] RegisterNatives fails for '%s'\n", kHostClass);
        // The natives bound before the missing one would point into this library after the
        // loader unloads it; unbind them. The NoSuchMethodError stays pending for the loader.
        jthrowable pending = env->ExceptionOccurred();
        env->ExceptionClear();
        env->UnregisterNatives(cls);
        env->DeleteLocalRef(cls);
        if (pending) {
            env->Throw(pending);
            env->DeleteLocalRef(pending);
        }
        return -1;
    }
    env->DeleteLocalRef(cls);
    if (!g_jobLockObject) {
        createLockObject(env);
    }
    BRIDGE_LOGD("[PDLComposer] End JNI_OnLoad");
    return JNI_VERSION_1_4;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*)
{
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || !env) {
        BRIDGE_LOGD("[PDLComposer] GetEnv failed");
        return;
    }
    deleteLockObject(env);
}

} // extern "C"
