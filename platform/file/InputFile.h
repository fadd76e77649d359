// Opening of input files that never blocks: only regular files are read.
#pragma once

#include <cstdio>

namespace TervanePlatform {

// Opens path for binary reading without blocking on open (O_NONBLOCK, then fstat), so a FIFO,
// a device or a stalled special file fails at once instead of holding the caller. Null, with
// errno set, for anything that is not a regular file or cannot be opened.
std::FILE* OpenInputFile(const char* path);

} // namespace TervanePlatform
