// The colour engine's parameter strings: a creation string, a conversion string (split at
// the first NUL bytes) and one band with the rest of the input as pixels. Slashes become
// underscores, so any file the strings name stays in the working folder.
#include "EngineBand.h"
#include "FuzzTargets.h"

#include <string>

namespace tpcfuzz {

namespace {

// The text up to the next NUL (or the end), past it.
std::string Take(const std::uint8_t*& p, const std::uint8_t* end)
{
    std::string text;
    for (; p < end && *p != 0; ++p)
        text.push_back(*p == '/' ? '_' : char(*p));
    if (p < end)
        ++p;
    return text;
}

}  // namespace

int EngineStrings(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const std::string creation = Take(p, end);
    const std::string conversion = Take(p, end);
    std::uint8_t geometry[3] = {13, 3, 0};
    for (std::uint8_t& g : geometry)
        if (p < end)
            g = *p++;

    ZOLT::CInterfaceManager engine;
    if (engine.CreateHandle(creation.c_str()) != 1)
        return 0;
    ZOLT::TZOLTReturnInfo info{};
    if (engine.InitializeConversion(conversion.c_str(), &info) == 1)
        RunBand(engine, geometry[0], geometry[1], geometry[2], p, std::size_t(end - p));
    // The same handle set up a second time, as each page of a job does.
    ZOLT::TZOLTReturnInfo again{};
    if (engine.InitializeConversion(conversion.c_str(), &again) == 1)
        RunBand(engine, geometry[1], geometry[0], geometry[2] + 1, p, std::size_t(end - p));
    engine.ReleaseHandle();
    return 0;
}

}  // namespace tpcfuzz
