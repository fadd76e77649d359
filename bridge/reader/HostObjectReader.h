// Field access on one host object for the host readers: remembers the first field that
// the object lacks, so that the caller can skip the whole element.
#pragma once

#include "bridge/LocalRef.h"

#include <jni.h>

#include <cstdlib>
#include <memory>

namespace TervanePDLComposer::Bridge {

// A byte copy of a host text (UTF-8), freed with free(); null for a null text.
using HostText = std::unique_ptr<char, decltype(&std::free)>;

// A JNI local frame for the references of one element: popped when the scope ends.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

    // False when the frame could not be pushed (the exception is cleared and logged).
    bool Ok() const { return m_bPushed; }

private:
    JNIEnv* m_pEnv;
    bool m_bPushed;
};

class HostObjectReader {
public:
    // Reads fields of obj, looked up on the object's own class. A text that holds U+0000,
    // which no C string can carry, sets *cutText when it is given.
    HostObjectReader(JNIEnv* env, jobject obj, bool* cutText = nullptr);
    HostObjectReader(const HostObjectReader&) = delete;
    HostObjectReader& operator=(const HostObjectReader&) = delete;

    int Int(const char* name);
    bool Bool(const char* name);
    long long Long(const char* name);
    HostText Text(const char* name);
    // A local reference, or null.
    jobject Object(const char* name, const char* signature);

    // True while every field read so far existed.
    bool Complete() const { return m_pszMissing == nullptr; }
    const char* MissingField() const { return m_pszMissing; }
    // The flag given at construction, for the readers of objects inside this one.
    bool* CutTextFlag() const { return m_pCutText; }

private:
    void Found(int found, const char* name);

    JNIEnv* m_pEnv;
    jobject m_obj;
    LocalRef<jclass> m_class;
    const char* m_pszMissing;
    bool* m_pCutText;
};

// The text for a log line: an empty text for null.
inline const char* LogText(const HostText& text)
{
    return text ? text.get() : "";
}

}  // namespace TervanePDLComposer::Bridge
