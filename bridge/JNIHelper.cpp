// Field, list and string access on host objects.
#include "bridge/JNIHelper.h"

#include "bridge/BridgeLog.h"
#include "bridge/LocalRef.h"

#include <cstdlib>
#include <cstring>

bool CheckAndClearHostException(JNIEnv* env, const char* what)
{
    if (!env->ExceptionCheck()) {
        return false;
    }
    BRIDGE_LOGD("Exception");
    BRIDGE_LOGD("%s", what);
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

namespace {

// The field's identifier, or null (logged, exception cleared) when it does not exist.
jfieldID FindField(JNIEnv* env, jclass cls, jobject obj, const char* name, const char* sig)
{
    if (!cls || !obj || !name) {
        return nullptr;
    }
    jfieldID id = env->GetFieldID(cls, name, sig);
    if (!id) {
        env->ExceptionClear();
        BRIDGE_LOGE("[PDLComposer] field %s (%s) not found", name, sig);
    }
    return id;
}

} // namespace

namespace TervanePDLComposer::Bridge {

jint ReadIntField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found)
{
    jfieldID id = FindField(env, cls, obj, name, "I");
    found = id != nullptr ? 1 : 0;
    return id ? env->GetIntField(obj, id) : 0;
}

jboolean ReadBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found)
{
    jfieldID id = FindField(env, cls, obj, name, "Z");
    found = id != nullptr ? 1 : 0;
    return id ? env->GetBooleanField(obj, id) : JNI_FALSE;
}

jlong ReadLongField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found)
{
    jfieldID id = FindField(env, cls, obj, name, "J");
    found = id != nullptr ? 1 : 0;
    return id ? env->GetLongField(obj, id) : 0;
}

jobject ReadObjectField(JNIEnv* env, jclass cls, jobject obj, const char* name, const char* sig, int& found)
{
    jfieldID id = FindField(env, cls, obj, name, sig);
    found = id != nullptr ? 1 : 0;
    return id ? env->GetObjectField(obj, id) : nullptr;
}

jstring ReadStringField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found)
{
    return static_cast<jstring>(ReadObjectField(env, cls, obj, name, "Ljava/lang/String;", found));
}

char* ReadStringBytes(JNIEnv* env, jstring str, size_t& length)
{
    length = 0;
    if (!str) {
        return nullptr;
    }
    LocalRef cls(env, env->FindClass("java/lang/String"));
    if (!cls) {
        env->ExceptionClear();
        return nullptr;
    }
    // UTF-8 whatever the platform's default charset is, so file paths keep every character.
    jmethodID getBytes = env->GetMethodID(cls.get(), "getBytes", "(Ljava/lang/String;)[B");
    LocalRef charset(env, getBytes ? env->NewStringUTF("UTF-8") : nullptr);
    if (!getBytes || !charset) {
        env->ExceptionClear();
        return nullptr;
    }
    LocalRef bytes(env, static_cast<jbyteArray>(env->CallObjectMethod(str, getBytes, charset.get())));
    if (CheckAndClearHostException(env, "String.getBytes") || !bytes) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(bytes.get());
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (!copy) {
        LocalRef oom(env, env->FindClass("java/lang/OutOfMemoryError"));
        if (oom) {
            env->ThrowNew(oom.get(), "getStringBytes");
        }
        return nullptr;
    }
    env->GetByteArrayRegion(bytes.get(), 0, count, reinterpret_cast<jbyte*>(copy));
    copy[count] = '\0';
    length = static_cast<size_t>(count);
    return copy;
}

} // namespace TervanePDLComposer::Bridge

using namespace TervanePDLComposer::Bridge;

extern "C" {

jint getIntField(JNIEnv* env, jclass cls, jobject obj, const char* name)
{
    int found = 0;
    return ReadIntField(env, cls, obj, name, found);
}

jboolean getBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name)
{
    int found = 0;
    return ReadBooleanField(env, cls, obj, name, found);
}

jlong getLongField(JNIEnv* env, jclass cls, jobject obj, const char* name)
{
    int found = 0;
    return ReadLongField(env, cls, obj, name, found);
}

jshort getShortField(JNIEnv* env, jclass cls, jobject obj, const char* name)
{
    jfieldID id = FindField(env, cls, obj, name, "S");
    return id ? env->GetShortField(obj, id) : 0;
}

jobject getObjectField(JNIEnv* env, jclass cls, jobject obj, const char* name, const char* sig)
{
    int found = 0;
    return ReadObjectField(env, cls, obj, name, sig, found);
}

jstring getStringField(JNIEnv* env, jclass cls, jobject obj, const char* name)
{
    int found = 0;
    return ReadStringField(env, cls, obj, name, found);
}

void setBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name, jboolean value)
{
    if (jfieldID id = FindField(env, cls, obj, name, "Z")) {
        env->SetBooleanField(obj, id, value);
    }
}

void setIntField(JNIEnv* env, jclass cls, jobject obj, const char* name, jint value)
{
    if (jfieldID id = FindField(env, cls, obj, name, "I")) {
        env->SetIntField(obj, id, value);
    }
}

void setShortField(JNIEnv* env, jclass cls, jobject obj, const char* name, jshort value)
{
    if (jfieldID id = FindField(env, cls, obj, name, "S")) {
        env->SetShortField(obj, id, value);
    }
}

void setLongField(JNIEnv* env, jclass cls, jobject obj, const char* name, jlong value)
{
    if (jfieldID id = FindField(env, cls, obj, name, "J")) {
        env->SetLongField(obj, id, value);
    }
}

jint getJavaArrayListCount(JNIEnv* env, jobject list)
{
    if (!list) {
        return 0;
    }
    jclass cls = env->FindClass("java/util/ArrayList");
    if (!cls) {
        env->ExceptionClear();
        BRIDGE_LOGD("java/util/ArrayList not found");
        return 0;
    }
    jint count = 0;
    jmethodID size = env->GetMethodID(cls, "size", "()I");
    if (!size) {
        env->ExceptionClear();
        BRIDGE_LOGD("ArrayList_size_ID not found");
    } else if (env->IsInstanceOf(list, cls)) {
        BRIDGE_LOGD("Now Getting result");
        count = env->CallIntMethod(list, size);
        if (CheckAndClearHostException(env, "ArrayList.size") || count < 0) {
            count = 0;
        }
    }
    env->DeleteLocalRef(cls);
    return count;
}

jobject getJavaArrayListElement(JNIEnv* env, jobject list, jint index)
{
    if (!list) {
        return nullptr;
    }
    jclass cls = env->FindClass("java/util/ArrayList");
    if (!cls) {
        env->ExceptionClear();
        BRIDGE_LOGD("java/util/ArrayList not found");
        return nullptr;
    }
    jobject element = nullptr;
    jmethodID get = env->GetMethodID(cls, "get", "(I)Ljava/lang/Object;");
    if (!get) {
        env->ExceptionClear();
        BRIDGE_LOGD("ArrayList_get_ID not found");
    } else if (env->IsInstanceOf(list, cls)) {
        element = env->CallObjectMethod(list, get, index);
        if (CheckAndClearHostException(env, "ArrayList.get")) {
            element = nullptr;
        }
    }
    env->DeleteLocalRef(cls);
    return element;
}

char* getStringBytes(JNIEnv* env, jstring str)
{
    size_t length = 0;
    return ReadStringBytes(env, str, length);
}

const jchar* getStringChars(JNIEnv* env, jstring str)
{
    return str ? env->GetStringChars(str, nullptr) : nullptr;
}

void releaseStringChars(JNIEnv* env, jstring str, const jchar* chars)
{
    if (str && chars) {
        env->ReleaseStringChars(str, chars);
    }
}

jstring newString(JNIEnv* env, const jchar* chars, jsize length)
{
    return chars ? env->NewString(chars, length) : nullptr;
}

} // extern "C"
