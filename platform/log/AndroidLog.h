// Stand-in for the Android log: the same call and priorities, written to standard
// error, or to a hook that tests install to capture lines.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT = 1,
    ANDROID_LOG_VERBOSE = 2,
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
    ANDROID_LOG_FATAL = 7,
    ANDROID_LOG_SILENT = 8
};

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The same, with the arguments in a va_list.
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// Receives every formatted line instead of standard error while installed.
typedef void (*TpcLogHook)(int prio, const char* tag, const char* text, void* user);

// Installs (or, with a null hook, removes) the capture hook. Thread-safe.
void TpcLog_SetHook(TpcLogHook hook, void* user);

#ifdef __cplusplus
}
#endif
