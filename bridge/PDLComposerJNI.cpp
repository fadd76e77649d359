// Library entry: registration of the natives on the host class, the two host locks, and the
// job natives generatePDLData and cancelJob.
#include "bridge/BridgeGlobals.h"
#include "bridge/BridgeLog.h"
#include "bridge/HostReaders.h"
#include "bridge/JNIHelper.h"
#include "bridge/JNI_OutputStream.h"
#include "bridge/LocalRef.h"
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
using TervanePDLComposer::Bridge::LocalRef;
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

// The document set goes through the model's own release.
struct ReleaseDocuments {
    void operator()(DocumentSet* set) const { DocumentSet::ReleaseAlloc(set); }
};

// What the job lock decided when the job was to be made.
enum class Admission { Made, Cancelled, Refused };

// One generatePDLData call: its steps, and what they made. What an early end leaves is
// released by the destructor in this order: the documents and the job (under the job lock),
// the stream, the monitor, the options. generatePDLData keeps the call outside its try, so
// that this runs only after a pending exception was cleared.
class JobCall {
public:
    explicit JobCall(JNIEnv* env) : m_env(env) {}
    ~JobCall();
    JobCall(const JobCall&) = delete;
    JobCall& operator=(const JobCall&) = delete;

    jint Run(jobject thiz, jobject jOptions, jobject jDocuments, jobject jOutputStream, jobject jStatusMonitor);

private:
    bool ReadOptions(jobject thiz, jobject jOptions, jobject jStatusMonitor);
    bool ReadDocuments(jobject thiz, jobject jDocuments);
    Admission MakeJob();
    jint RunJob(Admission admission);
    void EndJob(bool cancelled);

    JNIEnv* m_env;
    std::unique_ptr<PrintOptionSet> m_options;
    std::unique_ptr<PrintingStatusMonitor_Android> m_monitor;
    std::unique_ptr<JNI_OutputStream> m_stream;
    std::unique_ptr<DocumentSet, ReleaseDocuments> m_documents;
    PrintJob* m_job = nullptr;  // registered in g_pPrintJob while it lives
};

JobCall::~JobCall()
{
    if (m_documents || m_job) {
        MonitorGuard lock(m_env, g_jobLockObject);
        m_documents.reset();
        if (lock.Held()) {
            UnregisterJob(m_job);
        }
    }
}

jint JobCall::Run(jobject thiz, jobject jOptions, jobject jDocuments, jobject jOutputStream,
                  jobject jStatusMonitor)
{
    if (!ReadOptions(thiz, jOptions, jStatusMonitor) || !ReadDocuments(thiz, jDocuments)) {
        return 0;
    }
    m_stream = std::make_unique<JNI_OutputStream>(m_env, jOutputStream);
    const Admission admission = MakeJob();
    jint result = RunJob(admission);
    EndJob(admission == Admission::Cancelled);
    BRIDGE_LOGD("End generatePDLData");

    // Closing flushes what is buffered and calls the host's close().
    m_stream.reset();
    if (m_monitor->HasFailed()) {
        result = 0;
    }
    return result;
}

bool JobCall::ReadOptions(jobject thiz, jobject jOptions, jobject jStatusMonitor)
{
    m_options = std::make_unique<PrintOptionSet>();
    const bool optionTextsWhole = GetPrintAttributes(m_env, thiz, jOptions, *m_options);
    if (m_env->ExceptionCheck()) {
        // A host option class is missing; no JNI call may follow with it pending.
        BRIDGE_LOGE("ERROR : GetPrintAttributes");
        return false;
    }
    m_monitor = std::make_unique<PrintingStatusMonitor_Android>(m_env, jStatusMonitor);
    if (!optionTextsWhole) {
        BRIDGE_LOGE("[generatePDLData] an option text holds U+0000");
        m_monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
        return false;
    }
    return true;
}

// Reads the documents with the reader of their set's class. A missing set class leaves its
// exception pending for the host and sends no status.
bool JobCall::ReadDocuments(jobject thiz, jobject jDocuments)
{
    LocalRef pageSetClass(m_env, m_env->FindClass(kPageSetClass));
    if (m_env->ExceptionCheck() || !pageSetClass) {
        BRIDGE_LOGE("ERROR : FindClass(\"com/trv/print/zephra/pagedata/PageSet\")");
        return false;
    }
    LocalRef directSetClass(m_env, m_env->FindClass(kDirectPrintDocSetClass));
    if (m_env->ExceptionCheck() || !directSetClass) {
        BRIDGE_LOGE("ERROR : FindClass(\"com/trv/print/zephra/pagedata/DirectPrintDocSet\")");
        return false;
    }

    m_documents.reset(new DocumentSet());
    // A null object is an instance of every class, so it is refused first.
    bool documentsRead = false;
    if (jDocuments && m_env->IsInstanceOf(jDocuments, pageSetClass.get())) {
        documentsRead = GetPrintData(m_env, thiz, jDocuments, m_documents.get());
    } else if (jDocuments && m_env->IsInstanceOf(jDocuments, directSetClass.get())) {
        documentsRead = GetDirectPrintData(m_env, thiz, jDocuments, m_documents.get());
    } else {
        BRIDGE_LOGD("[generatePDLData] invalid jobjectSetDocument");
    }
    if (!documentsRead) {
        m_monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
        MonitorGuard lock(m_env, g_jobLockObject);
        if (lock.Held() && !g_pPrintJob) {
            g_fRequestCancel = 0;
        }
    }
    return documentsRead;
}

// Makes the job and registers it, unless a cancel came first or another thread's job runs.
Admission JobCall::MakeJob()
{
    MonitorGuard lock(m_env, g_jobLockObject);
    if (!lock.Held()) {
        BRIDGE_LOGE("[generatePDLData] job lock not available");
        return Admission::Refused;
    }
    if (g_fRequestCancel) {
        BRIDGE_LOGD("[generatePDLData] g_fRequestCancel");
        return Admission::Cancelled;
    }
    if (g_pPrintJob) {
        // Another thread's job is running; it is never touched from here.
        BRIDGE_LOGE("[generatePDLData] another job is running");
        return Admission::Refused;
    }
    m_job = new PrintJob(*m_stream, *m_monitor, kJobMemoryFigure);
    g_pPrintJob = m_job;
    return Admission::Made;
}

// Runs the job outside the job lock, so that cancelJob reaches it while it runs.
jint JobCall::RunJob(Admission admission)
{
    switch (admission) {
    case Admission::Cancelled:
        BRIDGE_LOGD("[generatePDLData] cancel");
        m_monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
        return 0;
    case Admission::Refused:
        m_monitor->Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    case Admission::Made:
        break;
    }
    m_job->Prepare(*m_options);
    return m_job->Print(m_documents.get()) ? 1 : 0;
}

// Releases the documents and the job under the job lock; a cancel this call consumed is
// forgotten with them.
void JobCall::EndJob(bool cancelled)
{
    MonitorGuard lock(m_env, g_jobLockObject);
    m_documents.reset();
    if (lock.Held()) {
        if (m_job) {
            UnregisterJob(m_job);
        } else if (cancelled) {
            g_fRequestCancel = 0;
        }
    }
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

    JobCall call(env);
    try {
        return call.Run(thiz, jOptions, jDocuments, jOutputStream, jStatusMonitor);
    } catch (...) {
        BRIDGE_LOGE("ERROR : generatePDLData");
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
        }
        return 0;
    }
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
    LocalRef cls(env, env->FindClass("java/lang/Object"));
    if (!cls) {
        env->ExceptionClear();
        BRIDGE_LOGD("[PDLComposer] Fail to find class java/lang/Object");
        return;
    }
    jmethodID ctor = env->GetMethodID(cls.get(), "<init>", "()V");
    if (!ctor) {
        env->ExceptionClear();
        BRIDGE_LOGD("[PDLComposer] Fail to default constructor on Object");
        return;
    }
    LocalRef jobLock(env, env->NewObject(cls.get(), ctor));
    LocalRef layoutLock(env, jobLock ? env->NewObject(cls.get(), ctor) : nullptr);
    if (jobLock && layoutLock) {
        g_jobLockObject = env->NewGlobalRef(jobLock.get());
        g_layoutLockObject = env->NewGlobalRef(layoutLock.get());
    } else {
        env->ExceptionClear();
    }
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
    LocalRef cls(env, env->FindClass(kHostClass));
    if (!cls) {
        BRIDGE_LOGD("[PDLComposer] Native registration unable to find class '%s'\n", kHostClass);
        return -1;  // the NoClassDefFoundError stays pending for the loader
    }
    const jint registered =
        env->RegisterNatives(cls.get(), kNatives, static_cast<jint>(sizeof(kNatives) / sizeof(kNatives[0])));
    if (registered < 0) {
        BRIDGE_LOGD("[PDLComposer] RegisterNatives fails for '%s'\n", kHostClass);
        // The natives bound before the missing one would point into this library after the
        // loader unloads it; unbind them. The NoSuchMethodError stays pending for the loader.
        LocalRef pending(env, env->ExceptionOccurred());
        env->ExceptionClear();
        env->UnregisterNatives(cls.get());
        if (pending) {
            env->Throw(pending.get());
        }
        return -1;
    }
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
