// JNI_OutputStream and PrintingStatusMonitor_Android against recording host objects in a
// real JVM: 1024-byte blocks in order, refused and throwing host calls, close and destruction.
#include "bridge/JNIHelper.h"
#include "bridge/JNI_OutputStream.h"
#include "bridge/PrintingStatusMonitor_Android.h"
#include "host/harness/JvmHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TervanePDLComposer::IPrintingStatusMonitor;
using TervanePDLComposer::PrintingStatusMonitor_Android;
using TervanePDLComposer::DataStream::JNI_OutputStream;
using TpcTest::LogCapture;

class HostStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = TpcTest::Env();
        ASSERT_NE(env, nullptr);
        env->PushLocalFrame(64);
        host = TpcTest::NewObject(env, "tpctest/RecordingOutputStream", "()V");
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override
    {
        EXPECT_FALSE(env->ExceptionCheck()) << "a JNI exception was left pending";
        env->PopLocalFrame(nullptr);
    }

    void SetInt(const char* field, int value)
    {
        jclass c = env->GetObjectClass(host);
        env->SetIntField(host, env->GetFieldID(c, field, "I"), value);
        env->DeleteLocalRef(c);
    }
    void SetBool(jobject obj, const char* field, bool value)
    {
        jclass c = env->GetObjectClass(obj);
        env->SetBooleanField(obj, env->GetFieldID(c, field, "Z"), value ? JNI_TRUE : JNI_FALSE);
        env->DeleteLocalRef(c);
    }
    std::string Calls()
    {
        jclass c = env->GetObjectClass(host);
        auto s = static_cast<jstring>(env->CallObjectMethod(host, env->GetMethodID(c, "callList", "()Ljava/lang/String;")));
        EXPECT_FALSE(env->ExceptionCheck());
        env->DeleteLocalRef(c);
        std::string text = TpcTest::ToUtf8(env, s);
        env->DeleteLocalRef(s);
        return text;
    }
    std::vector<unsigned char> Data()
    {
        jclass c = env->GetObjectClass(host);
        auto a = static_cast<jbyteArray>(env->CallObjectMethod(host, env->GetMethodID(c, "data", "()[B")));
        EXPECT_FALSE(env->ExceptionCheck());
        env->DeleteLocalRef(c);
        std::vector<unsigned char> bytes(static_cast<size_t>(env->GetArrayLength(a)));
        env->GetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
        env->DeleteLocalRef(a);
        return bytes;
    }
    static std::vector<unsigned char> Pattern(size_t n)
    {
        std::vector<unsigned char> b(n);
        for (size_t i = 0; i < n; ++i) {
            b[i] = static_cast<unsigned char>(i * 13 + 1);
        }
        return b;
    }

    JNIEnv* env = nullptr;
    jobject host = nullptr;
};

TEST_F(HostStream, HandsTheHostBlocksOfAtMost1024BytesInOrder)
{
    const auto data = Pattern(1025);
    {
        JNI_OutputStream stream(env, host);
        EXPECT_EQ(stream.Open(), 1);
        EXPECT_EQ(stream.Write(data.data(), 1024), 1);
        EXPECT_EQ(Calls(), "open");
        EXPECT_EQ(stream.Write(data.data() + 1024, 1), 1);
        EXPECT_EQ(Calls(), "open,write:1024");
        EXPECT_EQ(stream.Close(), 1);
        EXPECT_EQ(Calls(), "open,write:1024,write:1,close");
        EXPECT_EQ(stream.Close(), 1);  // let go of the host: no more calls
    }
    EXPECT_EQ(Calls(), "open,write:1024,write:1,close");
    EXPECT_EQ(Data(), data);
}

TEST_F(HostStream, RefusedWriteFailsAndTheBytesAreOfferedAgain)
{
    LogCapture log;
    const auto data = Pattern(2000);
    JNI_OutputStream stream(env, host);
    SetInt("refuseWrites", 1);
    EXPECT_EQ(stream.Write(data.data(), 2000), 0);
    EXPECT_TRUE(log.Contains("Return Value is False"));
    EXPECT_EQ(stream.Write(data.data() + 1024, 976), 1);
    EXPECT_EQ(stream.Close(), 1);
    EXPECT_EQ(Calls(), "write:1024,write:1024,write:976,close");
    EXPECT_EQ(Data(), data);
}

TEST_F(HostStream, ThrowingWriteIsClearedLoggedAndFails)
{
    LogCapture log;
    const auto data = Pattern(10);
    JNI_OutputStream stream(env, host);
    SetInt("throwWrites", 1);
    EXPECT_EQ(stream.Write(data.data(), 10), 1);
    EXPECT_EQ(stream.Flush(), 0);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_TRUE(log.Contains("Exception"));
    EXPECT_EQ(stream.Flush(), 1);
    EXPECT_EQ(Data(), data);
}

TEST_F(HostStream, FailedFinalFlushStillClosesTheHostOnceOnDestruction)
{
    const auto data = Pattern(10);
    {
        JNI_OutputStream stream(env, host);
        EXPECT_EQ(stream.Write(data.data(), 10), 1);
        SetInt("refuseWrites", 100);
        EXPECT_EQ(stream.Close(), 0);
        EXPECT_EQ(Calls(), "write:10");
    }
    EXPECT_EQ(Calls(), "write:10,write:10,close");
}

TEST_F(HostStream, ThrowingCloseFailsTheCloseOnce)
{
    SetBool(host, "throwOnClose", true);
    {
        JNI_OutputStream stream(env, host);
        EXPECT_EQ(stream.Close(), 0);
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(stream.Close(), 1);
    }
    EXPECT_EQ(Calls(), "close");
}

TEST_F(HostStream, ObjectThatIsNoOutputStreamFailsEveryCall)
{
    const unsigned char byte = 1;
    jobject notAStream = TpcTest::NewObject(env, "java/lang/Object", "()V");
    for (jobject obj : {notAStream, static_cast<jobject>(nullptr)}) {
        JNI_OutputStream stream(env, obj);
        EXPECT_EQ(stream.Open(), 0);
        EXPECT_EQ(stream.IsConnect(), 0);
        EXPECT_EQ(stream.Write(&byte, 1), 1);
        EXPECT_EQ(stream.Flush(), 0);
    }
}

TEST_F(HostStream, MonitorForwardsEveryStatusAndNotesAThrowingHost)
{
    jobject recorder = TpcTest::NewObject(env, "tpctest/RecordingMonitor", "()V");
    ASSERT_NE(recorder, nullptr);
    {
        PrintingStatusMonitor_Android monitor(env, recorder);
        for (int type = 0; type <= 7; ++type) {
            monitor.Notify(static_cast<IPrintingStatusMonitor::Enum_PrintingStatusType>(type), type * 10 + 1);
        }
        EXPECT_FALSE(monitor.HasFailed());

        jclass c = env->GetObjectClass(recorder);
        env->SetIntField(recorder, env->GetFieldID(c, "throwOnType", "I"), 7);
        monitor.Notify(IPrintingStatusMonitor::STATUS_ERROR, 99);
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_TRUE(monitor.HasFailed());

        auto text = static_cast<jstring>(
            env->CallObjectMethod(recorder, env->GetMethodID(c, "text", "()Ljava/lang/String;")));
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(TpcTest::ToUtf8(env, text), "(0,1) (1,11) (2,21) (3,31) (4,41) (5,51) (6,61) (7,71) (7,99)");
        env->DeleteLocalRef(c);
    }
    PrintingStatusMonitor_Android none(env, nullptr);
    none.Notify(IPrintingStatusMonitor::STATUS_JOB_STARTED, 0);
    PrintingStatusMonitor_Android foreign(env, host);
    foreign.Notify(IPrintingStatusMonitor::STATUS_JOB_STARTED, 0);
    EXPECT_EQ(Calls(), "");
}

} // namespace

namespace {

TEST_F(HostStream, MissingFieldsFailTheReadWithoutAPendingException)
{
    using namespace TervanePDLComposer::Bridge;
    jclass cls = env->GetObjectClass(host);
    int found = -1;
    EXPECT_EQ(ReadIntField(env, cls, host, "refuseWrites", found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ReadIntField(env, cls, host, "noSuchField", found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(ReadObjectField(env, cls, host, "calls", "Ljava/lang/String;", found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ReadLongField(env, cls, nullptr, "refuseWrites", found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(env->ExceptionCheck());

    // The exported helpers, called through the plain C signatures that a C caller uses.
    using IntReader = jint (*)(JNIEnv*, jclass, jobject, const char*);
    using BooleanReader = jboolean (*)(JNIEnv*, jclass, jobject, const char*);
    using LongReader = jlong (*)(JNIEnv*, jclass, jobject, const char*);
    using ShortReader = jshort (*)(JNIEnv*, jclass, jobject, const char*);
    using ObjectReader = jobject (*)(JNIEnv*, jclass, jobject, const char*, const char*);
    using StringReader = jstring (*)(JNIEnv*, jclass, jobject, const char*);
    const IntReader readInt = &getIntField;
    const BooleanReader readBoolean = &getBooleanField;
    const LongReader readLong = &getLongField;
    const ShortReader readShort = &getShortField;
    const ObjectReader readObject = &getObjectField;
    const StringReader readString = &getStringField;
    EXPECT_EQ(readInt(env, cls, host, "refuseWrites"), 0);
    EXPECT_EQ(readInt(env, cls, host, "noSuchField"), 0);
    EXPECT_EQ(readBoolean(env, cls, host, "connectAnswer"), JNI_TRUE);
    EXPECT_EQ(readLong(env, cls, host, "refuseWrites"), 0);
    EXPECT_EQ(readShort(env, cls, host, "refuseWrites"), 0);
    jobject calls = readObject(env, cls, host, "calls", "Ljava/util/List;");
    EXPECT_NE(calls, nullptr);
    env->DeleteLocalRef(calls);
    EXPECT_EQ(readString(env, cls, host, "calls"), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(getJavaArrayListCount(env, nullptr), 0);
    EXPECT_EQ(getJavaArrayListCount(env, host), 0);
    EXPECT_EQ(getStringBytes(env, nullptr), nullptr);

    jstring text = env->NewStringUTF("Fotos/\xC3\xA9t\xC3\xA9.jpg");
    char* bytes = getStringBytes(env, text);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "Fotos/\xC3\xA9t\xC3\xA9.jpg");
    std::free(bytes);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(cls);
}

} // namespace
