// The library's error lines, all under its one log tag.
#pragma once

#include "platform/log/AndroidLog.h"

#include <cstdarg>

namespace TervanePDLComposer {

inline constexpr const char* kLogTag = "PDLComposer_native";

// Writes text as it is, as one error line.
inline void LogError(const char* text)
{
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "%s", text);
}

// Writes one error line formatted as printf does.
__attribute__((format(printf, 1, 2))) inline void LogErrorf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    __android_log_vprint(ANDROID_LOG_ERROR, kLogTag, format, args);
    va_end(args);
}

} // namespace TervanePDLComposer
