// A JNI local reference owned by a scope.
#pragma once

#include <jni.h>

namespace TervanePDLComposer::Bridge {

// Deletes the reference when the scope ends, on every exit; JNI allows the delete while an
// exception is pending, so the exception stays for the host.
template <typename Ref>
class LocalRef {
public:
    LocalRef(JNIEnv* env, Ref ref) : m_env(env), m_ref(ref) {}
    ~LocalRef()
    {
        if (m_ref) {
            m_env->DeleteLocalRef(m_ref);
        }
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;

    Ref get() const { return m_ref; }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    JNIEnv* m_env;
    Ref m_ref;
};

} // namespace TervanePDLComposer::Bridge
