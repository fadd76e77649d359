// Every fuzz target's entry on a few small inputs and on the inputs kept in its folder here
// (inputs that once made a target fail): none may crash, hang or trip a sanitizer.
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tpcfuzz::Target;

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzRegress : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegress, SmallAndKeptInputs)
{
    const Target& target = GetParam();
    // The empty input comes with size 0 and possibly a null data pointer, which each entry must
    // accept.
    std::vector<std::vector<std::uint8_t>> inputs = {
        {}, {0}, std::vector<std::uint8_t>(16, 0xFF), std::vector<std::uint8_t>(300, 0x00)};
    std::vector<std::uint8_t> ramp(700);
    // The values wrap at 256 (index 37 gives 259, stored as 3), and as 7 is odd, all 256 byte
    // values occur.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint8_t(i * 7);
    inputs.push_back(ramp);

    const std::filesystem::path kept = std::filesystem::path(TPC_FUZZ_REGRESS_DIR) / target.name;
    std::vector<std::filesystem::path> files;
    // A target without a folder just runs the built-in inputs.
    if (std::filesystem::is_directory(kept))
        for (const auto& entry : std::filesystem::directory_iterator(kept))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // Adds the file's path to a failed expectation's message.
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = ReadFile(file);
        EXPECT_EQ(0, target.entry(bytes.data(), bytes.size()));
    }
    for (const auto& input : inputs)
        EXPECT_EQ(0, target.entry(input.data(), input.size())) << input.size() << " bytes";
}

// Target names become test name suffixes, so they must be unique and use only characters
// GoogleTest accepts there; they also name the folders of kept inputs.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegress, ::testing::ValuesIn(tpcfuzz::kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
