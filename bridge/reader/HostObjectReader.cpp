// Field access on one host object for the host readers.
#include "bridge/reader/HostObjectReader.h"

#include "bridge/BridgeLog.h"
#include "bridge/JNIHelper.h"

#include <cstring>

namespace TervanePDLComposer::Bridge {

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : m_pEnv(env), m_bPushed(env->PushLocalFrame(capacity) == 0)
{
    if (!m_bPushed) {
        CheckAndClearHostException(env, "PushLocalFrame");
        BRIDGE_LOGE("ERROR : PushLocalFrame\n");
    }
}

LocalFrame::~LocalFrame()
{
    if (m_bPushed)
        m_pEnv->PopLocalFrame(nullptr);
}

HostObjectReader::HostObjectReader(JNIEnv* env, jobject obj, bool* cutText)
    : m_pEnv(env), m_obj(obj), m_class(env, obj != nullptr ? env->GetObjectClass(obj) : nullptr),
      m_pszMissing(nullptr), m_pCutText(cutText)
{
}

void HostObjectReader::Found(int found, const char* name)
{
    if (!found && m_pszMissing == nullptr)
        m_pszMissing = name;
}

int HostObjectReader::Int(const char* name)
{
    int found = 0;
    jint v = ReadIntField(m_pEnv, m_class.get(), m_obj, name, found);
    Found(found, name);
    return v;
}

bool HostObjectReader::Bool(const char* name)
{
    int found = 0;
    jboolean v = ReadBooleanField(m_pEnv, m_class.get(), m_obj, name, found);
    Found(found, name);
    return v == JNI_TRUE;
}

long long HostObjectReader::Long(const char* name)
{
    int found = 0;
    jlong v = ReadLongField(m_pEnv, m_class.get(), m_obj, name, found);
    Found(found, name);
    return static_cast<long long>(v);
}

HostText HostObjectReader::Text(const char* name)
{
    int found = 0;
    LocalRef s(m_pEnv, ReadStringField(m_pEnv, m_class.get(), m_obj, name, found));
    Found(found, name);
    size_t length = 0;
    HostText text(s ? ReadStringBytes(m_pEnv, s.get(), length) : nullptr, &std::free);
    if (text && std::strlen(text.get()) != length) {
        BRIDGE_LOGE("ERROR : the text %s holds U+0000\n", name);
        if (m_pCutText != nullptr)
            *m_pCutText = true;
    }
    if (s) {
        // A copy that failed leaves an OutOfMemoryError for the host; reading goes on.
        CheckAndClearHostException(m_pEnv, "getStringBytes");
    }
    return text;
}

jobject HostObjectReader::Object(const char* name, const char* signature)
{
    int found = 0;
    jobject o = ReadObjectField(m_pEnv, m_class.get(), m_obj, name, signature, found);
    Found(found, name);
    return o;
}

}  // namespace TervanePDLComposer::Bridge
