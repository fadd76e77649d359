// Host-access helpers: field reads, ArrayList access, host strings to bytes, and the
// exception check that follows every call into the host.
#pragma once

#include <jni.h>

#include <cstddef>

// Describes a pending Java exception to the log, clears it and answers true; false when none
// was pending. what names the call for the log.
bool CheckAndClearHostException(JNIEnv* env, const char* what);

// Each field reader answers 0 (null for objects) when the class, the object or the field is
// missing; the lookup's exception is cleared and logged.
extern "C" {
jint getIntField(JNIEnv* env, jclass cls, jobject obj, const char* name);
jboolean getBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name);
jlong getLongField(JNIEnv* env, jclass cls, jobject obj, const char* name);
jshort getShortField(JNIEnv* env, jclass cls, jobject obj, const char* name);
// A local reference, or null.
jobject getObjectField(JNIEnv* env, jclass cls, jobject obj, const char* name, const char* sig);
jstring getStringField(JNIEnv* env, jclass cls, jobject obj, const char* name);

void setBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name, jboolean value);
void setIntField(JNIEnv* env, jclass cls, jobject obj, const char* name, jint value);
void setShortField(JNIEnv* env, jclass cls, jobject obj, const char* name, jshort value);
void setLongField(JNIEnv* env, jclass cls, jobject obj, const char* name, jlong value);

// size() of a java/util/ArrayList; 0 for a null list or when the call fails.
jint getJavaArrayListCount(JNIEnv* env, jobject list);
// get(index) of a java/util/ArrayList as a local reference; null for a null list or on failure.
jobject getJavaArrayListElement(JNIEnv* env, jobject list, jint index);

// A malloc'ed NUL-terminated UTF-8 copy of the string (the caller frees it); null for a null
// string or on failure.
char* getStringBytes(JNIEnv* env, jstring str);

const jchar* getStringChars(JNIEnv* env, jstring str);
void releaseStringChars(JNIEnv* env, jstring str, const jchar* chars);
jstring newString(JNIEnv* env, const jchar* chars, jsize length);
}

// The readers behind the exported helpers, for callers that must know whether the field
// exists: found receives 1 for a field that was read and 0 otherwise.
namespace TervanePDLComposer::Bridge {
#define TPC_BRIDGE_INTERNAL __attribute__((visibility("hidden")))
TPC_BRIDGE_INTERNAL jint ReadIntField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found);
TPC_BRIDGE_INTERNAL jboolean ReadBooleanField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found);
TPC_BRIDGE_INTERNAL jlong ReadLongField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found);
TPC_BRIDGE_INTERNAL jobject ReadObjectField(JNIEnv* env, jclass cls, jobject obj, const char* name, const char* sig,
                                            int& found);
TPC_BRIDGE_INTERNAL jstring ReadStringField(JNIEnv* env, jclass cls, jobject obj, const char* name, int& found);
// getStringBytes that also gives the number of bytes the text has (a U+0000 in the text makes
// it longer than the C string).
TPC_BRIDGE_INTERNAL char* ReadStringBytes(JNIEnv* env, jstring str, size_t& length);
#undef TPC_BRIDGE_INTERNAL
} // namespace TervanePDLComposer::Bridge
