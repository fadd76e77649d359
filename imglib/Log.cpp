// Start counter, log file and standard-error copy of the image library.
#include "imglib/Log.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <mutex>

namespace ZephImgLib {

namespace {

std::ofstream& LogFile()
{
    static std::ofstream s_log;
    return s_log;
}

// Readers may log from a producer thread while the job's thread starts or ends the library.
std::mutex g_logMutex;
bool g_stderr_log = false;
uint32_t g_nStartCount = 0;

const char* LevelTag(LogLevel level)
{
    switch (level) {
    case LogError: return "[ERROR] ";
    case LogWarn: return "[WARN] ";
    case LogDebug: return "[DEBUG] ";
    case LogTrace: return "[TRACE] ";
    }
    return "[DEBUG] ";
}

void WriteLine(std::ostream& out, LogLevel level, const char* operation, const std::string& message)
{
    out << LevelTag(level) << operation << ": " << message << '\n';
    out.flush();
}

void LogLocked(LogLevel level, const char* operation, const std::string& message)
{
    std::ofstream& log = LogFile();
    if (log.is_open() && log.good())
        WriteLine(log, level, operation, message);
    if (g_stderr_log)
        WriteLine(std::cerr, level, operation, message);
}

} // namespace

bool Init(const std::string& logPath, bool copyToStderr)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (++g_nStartCount > 1)
        return true;
    std::ofstream& log = LogFile();
    if (log.is_open())
        log.close();
    log.clear();
    if (!logPath.empty())
        log.open(logPath, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!log.is_open())
        log.setstate(std::ios::failbit);
    g_stderr_log = copyToStderr;
    LogLocked(LogDebug, "Init", "Initialized");
    return true;
}

void Deinit()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_nStartCount == 0 || --g_nStartCount > 0)
        return;
    LogLocked(LogDebug, "Deinit", "Deinitialized");
    std::ofstream& log = LogFile();
    if (log.is_open())
        log.close();
    g_stderr_log = false;
}

void Log(LogLevel level, const char* operation, const std::string& message)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    LogLocked(level, operation, message);
}

} // namespace ZephImgLib
