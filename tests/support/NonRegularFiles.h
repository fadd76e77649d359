// Paths that name something other than a regular file, made in a test's folder: opening one
// for reading must fail at once, never block or read without end.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TpcTest {

struct SpecialFile {
    const char* what;
    std::string path;
};

// folder ends with '/'. A FIFO without a writer (a plain open blocks on it), a link to the
// endless device /dev/zero, a link to that FIFO, and a folder.
inline std::vector<SpecialFile> MakeSpecialFiles(const std::string& folder)
{
    std::vector<SpecialFile> files = {
        {"FIFO", folder + "fifo.jpg"},
        {"symlink to a device", folder + "zero.jpg"},
        {"symlink to a FIFO", folder + "fifolink.jpg"},
        {"directory", folder + "folder.jpg"},
    };
    const bool made = ::mkfifo(files[0].path.c_str(), 0600) == 0 &&
                      ::symlink("/dev/zero", files[1].path.c_str()) == 0 &&
                      ::symlink(files[0].path.c_str(), files[2].path.c_str()) == 0 &&
                      ::mkdir(files[3].path.c_str(), 0700) == 0;
    return made ? files : std::vector<SpecialFile>();
}

} // namespace TpcTest
