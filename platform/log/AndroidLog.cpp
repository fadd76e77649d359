// Formats log lines and hands them to the installed hook or to standard error.
#include "platform/log/AndroidLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_logMutex;
TpcLogHook g_hook = nullptr;
void* g_hookUser = nullptr;

char PriorityLetter(int prio)
{
    static const char letters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

} // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int written = __android_log_vprint(prio, tag, fmt, args);
    va_end(args);
    return written;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(static_cast<size_t>(needed));
    }

    const char* safeTag = tag ? tag : "";
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_hook) {
        g_hook(prio, safeTag, text.c_str(), g_hookUser);
    } else {
        std::fprintf(stderr, "%c/%s: %s\n", PriorityLetter(prio), safeTag, text.c_str());
    }
    return static_cast<int>(text.size());
}

extern "C" void TpcLog_SetHook(TpcLogHook hook, void* user)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_hook = hook;
    g_hookUser = user;
}
