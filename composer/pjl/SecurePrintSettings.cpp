// Loading of the secure-print settings file and the seed index generator.
#include "composer/pjl/SecurePrintSettings.h"

#include "compress/aes/crypto_util.h"
#include "model/common/NativeLog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#ifndef TPC_SECURE_PRINT_SETTINGS
#define TPC_SECURE_PRINT_SETTINGS ""
#endif

namespace TervanePDLComposer {
namespace PDLComposer {

namespace {

// A settings file is a few kilobytes; anything much larger is not one.
constexpr long kMaxSettingsFileBytes = 64 * 1024;

struct Material {
    bool loaded = false;  // the file was looked at (successfully or not)
    bool tableValid = false;
    bool passwordValid = false;
    uint8_t table[kSeedTableRows][kSeedRowBytes] = {};
    char password[kMaxSecureClearText + 1] = {};

    void wipe()
    {
        crypto_memset(table, 0, sizeof(table));
        crypto_memset(password, 0, sizeof(password));
        tableValid = false;
        passwordValid = false;
    }
};

std::mutex g_mutex;
Material g_material;
std::string g_overridePath;
bool g_useOverride = false;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses one line into m; false for a line that is not understood.
bool parseLine(const char* line, size_t len, Material& m, bool rowSeen[kSeedTableRows], bool& passwordSeen)
{
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == ' ' || line[len - 1] == '\t')) {
        --len;
    }
    size_t start = 0;
    while (start < len && (line[start] == ' ' || line[start] == '\t')) {
        ++start;
    }
    if (start == len || line[start] == '#') {
        return true;
    }
    const char* s = line + start;
    len -= start;
    const char* eq = static_cast<const char*>(std::memchr(s, '=', len));
    if (eq == nullptr) {
        return false;
    }
    const std::string key(s, static_cast<size_t>(eq - s));
    const char* value = eq + 1;
    const size_t valueLen = len - static_cast<size_t>(eq - s) - 1;

    if (key == "release_password") {
        if (passwordSeen || valueLen == 0 || valueLen > kMaxSecureClearText) {
            return false;
        }
        for (size_t i = 0; i < valueLen; ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            if (c < 0x20 || c >= 0x7F || c == '"') {
                return false;
            }
        }
        std::memcpy(m.password, value, valueLen);
        m.password[valueLen] = '\0';
        passwordSeen = true;
        return true;
    }
    if (key.rfind("seed.", 0) != 0 || key.size() < 6 || key.size() > 7) {
        return false;
    }
    unsigned row = 0;
    for (size_t i = 5; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return false;
        }
        row = row * 10 + static_cast<unsigned>(key[i] - '0');
    }
    if (row >= kSeedTableRows || rowSeen[row] || valueLen != 2 * kSeedRowBytes) {
        return false;
    }
    for (unsigned i = 0; i < kSeedRowBytes; ++i) {
        const int hi = hexDigit(value[2 * i]);
        const int lo = hexDigit(value[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        m.table[row][i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    rowSeen[row] = true;
    return true;
}

// Reads the file into g_material. Returns whether it was read without fault.
bool loadLocked(const char* path)
{
    g_material.wipe();
    g_material.loaded = true;
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        LogErrorf("Error - secure print settings file %s cannot be opened\n", path);
        return false;
    }
    std::vector<char> bytes(kMaxSettingsFileBytes + 1);
    char* buf = bytes.data();
    const size_t n = std::fread(buf, 1, bytes.size(), f);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    bool ok = !readError && n <= static_cast<size_t>(kMaxSettingsFileBytes);
    bool rowSeen[kSeedTableRows] = {};
    bool passwordSeen = false;
    size_t lineNo = 0;
    for (size_t pos = 0; ok && pos < n;) {
        const char* nl = static_cast<const char*>(std::memchr(buf + pos, '\n', n - pos));
        const size_t end = nl == nullptr ? n : static_cast<size_t>(nl - buf);
        ++lineNo;
        ok = parseLine(buf + pos, end - pos, g_material, rowSeen, passwordSeen);
        pos = end + 1;
    }
    crypto_memset(buf, 0, n);
    if (!ok) {
        g_material.wipe();
        LogErrorf("Error - secure print settings file %s is invalid (line %zu)\n", path, lineNo);
        return false;
    }
    bool allRows = true;
    for (bool seen : rowSeen) {
        allRows = allRows && seen;
    }
    if (!allRows) {
        crypto_memset(g_material.table, 0, sizeof(g_material.table));
    }
    g_material.tableValid = allRows;
    g_material.passwordValid = passwordSeen;
    return true;
}

const char* activePathLocked()
{
    return g_useOverride ? g_overridePath.c_str() : TPC_SECURE_PRINT_SETTINGS;
}

void ensureLoadedLocked()
{
    if (!g_material.loaded) {
        loadLocked(activePathLocked());
    }
}

std::mutex g_rngMutex;
std::minstd_rand g_rng;
bool g_rngSeeded = false;

} // namespace

bool SecurePrintSettings::SeedRow(unsigned row, uint8_t out[kSeedRowBytes])
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoadedLocked();
    if (!g_material.tableValid || row >= kSeedTableRows || out == nullptr) {
        if (!g_material.tableValid) {
            LogError("Error - secure print seed table is not set\n");
        }
        return false;
    }
    std::memcpy(out, g_material.table[row], kSeedRowBytes);
    return true;
}

bool SecurePrintSettings::ReleasePassword(char* out, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureLoadedLocked();
    if (!g_material.passwordValid) {
        LogError("Error - secure release password is not set\n");
        return false;
    }
    const size_t len = std::strlen(g_material.password);
    if (out == nullptr || size <= len) {
        return false;
    }
    std::memcpy(out, g_material.password, len + 1);
    return true;
}

bool SecurePrintSettings::UseFile(const char* path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_useOverride = path != nullptr;
    g_overridePath = path != nullptr ? path : "";
    return loadLocked(activePathLocked());
}

const char* SecurePrintSettings::ConfiguredPath()
{
    return TPC_SECURE_PRINT_SETTINGS;
}

unsigned NextSeedTableIndex()
{
    std::lock_guard<std::mutex> lock(g_rngMutex);
    if (!g_rngSeeded) {
        std::random_device rd;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        g_rng.seed(static_cast<uint32_t>(rd() ^ now ^ (now >> 32)));
        g_rngSeeded = true;
    }
    return static_cast<unsigned>(g_rng() % kSeedTableRows);
}

void SeedSeedTableIndexGenerator(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(g_rngMutex);
    g_rng.seed(seed);
    g_rngSeeded = true;
}

} // namespace PDLComposer
} // namespace TervanePDLComposer
