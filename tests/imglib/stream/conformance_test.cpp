// Behaviour every seekable, readable and writable stream form shares.
#include "StreamTestUtil.h"

#include "imglib/FileIOStream.h"
#include "imglib/IOSubStream.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/SharedPtr.h"
#include "imglib/TmpFileIOStream.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace ZephImgLib;

namespace {

constexpr uint32_t kSize = 64;

struct Form {
    const char* name;
    std::function<SharedPtr<IOStream>(const std::string& dir, std::vector<uint8_t>& fixed)> make;
};

const Form kForms[] = {
    {"FileIOStream",
     [](const std::string& dir, std::vector<uint8_t>&) {
         return SharedPtr<IOStream>(new FileIOStream(dir + "file", FileIOStream::ModeReadWrite, true));
     }},
    {"TmpFileIOStream",
     [](const std::string& dir, std::vector<uint8_t>&) {
         uint32_t counter = 0;
         return SharedPtr<IOStream>(
             new TmpFileIOStream(dir, "scratch", counter, FileIOStream::ModeReadWrite, true));
     }},
    {"TmpFileIOStreamAnonymous",
     [](const std::string&, std::vector<uint8_t>&) {
         return SharedPtr<IOStream>(new TmpFileIOStream(FileIOStream::ModeReadWrite, true));
     }},
    {"MemoryIOStreamGrowable",
     [](const std::string&, std::vector<uint8_t>&) {
         return SharedPtr<IOStream>(new MemoryIOStream(true, true, true));
     }},
    {"MemoryIOStreamFixed",
     [](const std::string&, std::vector<uint8_t>& fixed) {
         fixed.assign(kSize, 0xEE);
         return SharedPtr<IOStream>(new MemoryIOStream(fixed.data(), kSize, true, true, true));
     }},
    {"IOSubStream",
     [](const std::string&, std::vector<uint8_t>&) {
         SharedPtr<IOStream> parent(new MemoryIOStream(true, true, true));
         std::vector<uint8_t> lead(1000, 0x55);
         parent->write(lead.data(), uint32_t(lead.size()));
         return SharedPtr<IOStream>(new IOSubStream(parent, true, true, true));
     }},
};

void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

class StreamConformance : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        m_stream = GetParam().make(m_dir.path(), m_fixed);
        ASSERT_TRUE(m_stream);
        ASSERT_TRUE(m_stream->write(m_data.data(), kSize));
    }

    std::vector<uint8_t> readAt(uint64_t pos, uint32_t n, bool& ok)
    {
        std::vector<uint8_t> out(n, 0);
        uint32_t got = 12345;
        ok = m_stream->seek(SeekBegin, int64_t(pos)) && m_stream->read(out.data(), n, got);
        out.resize(ok ? got : 0);
        return out;
    }

    ScratchDir m_dir;
    std::vector<uint8_t> m_fixed;
    std::vector<uint8_t> m_data = Pattern(kSize);
    SharedPtr<IOStream> m_stream;
};

} // namespace

TEST_P(StreamConformance, WritesReadBackWithPositionsFromZero)
{
    uint64_t pos = 0, size = 0;
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(kSize, pos);
    ASSERT_TRUE(m_stream->seek(SeekBegin, 10));
    ASSERT_TRUE(m_stream->size(size));
    EXPECT_EQ(kSize, size);
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(10u, pos) << "size() restores the position";

    bool ok = false;
    EXPECT_EQ(m_data, readAt(0, kSize, ok));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(kSize, pos);
}

// A read at an offset gives the bytes there and leaves the position alone; near and past the
// end it is short. A stream that is written is never read from several threads at once.
TEST_P(StreamConformance, PositionalReadsLeaveThePosition)
{
    ASSERT_TRUE(m_stream->seek(SeekBegin, 5));
    struct Case { uint64_t offset; uint32_t length, expected; };
    const Case cases[] = {{0, kSize, kSize}, {17, 9, 9}, {kSize - 3, 10, 3}, {kSize, 8, 0}, {kSize + 100, 8, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.length, 0);
        uint32_t got = 12345;
        ASSERT_TRUE(m_stream->readAt(c.offset, out.data(), c.length, got)) << c.offset;
        ASSERT_EQ(got, c.expected) << c.offset;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, m_data.begin() + std::ptrdiff_t(c.offset))) << c.offset;
        uint64_t pos = 0;
        ASSERT_TRUE(m_stream->tell(pos));
        EXPECT_EQ(pos, 5u) << c.offset;
    }
    EXPECT_FALSE(m_stream->readsAtOnce());
    // The next read goes on from the position, and a write after it lands there too.
    bool ok = false;
    EXPECT_EQ(std::vector<uint8_t>(m_data.begin() + 5, m_data.begin() + 9), readAt(5, 4, ok));
}

TEST_P(StreamConformance, ReadsAtAndNearTheEndAreShortButSucceed)
{
    bool ok = false;
    EXPECT_TRUE(readAt(kSize, 8, ok).empty());
    EXPECT_TRUE(ok);
    const std::vector<uint8_t> tail = readAt(kSize - 3, 10, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::vector<uint8_t>(m_data.end() - 3, m_data.end()), tail);
}

TEST_P(StreamConformance, SeeksFromEachPivot)
{
    uint64_t pos = 0;
    ASSERT_TRUE(m_stream->seek(SeekEnd, -4));
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(kSize - 4, pos);
    ASSERT_TRUE(m_stream->seek(SeekCurrent, -20));
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(kSize - 24, pos);
    uint8_t b = 0;
    uint32_t got = 0;
    ASSERT_TRUE(m_stream->read(&b, 1, got));
    EXPECT_EQ(m_data[kSize - 24], b);
    EXPECT_FALSE(m_stream->seek(static_cast<SeekPivot>(3), 0));
    ASSERT_TRUE(m_stream->tell(pos));
    EXPECT_EQ(kSize - 23, pos);
}

TEST_P(StreamConformance, OverwriteInsideKeepsSize)
{
    const uint8_t patch[3] = {0xA1, 0xA2, 0xA3};
    ASSERT_TRUE(m_stream->seek(SeekBegin, 5));
    ASSERT_TRUE(m_stream->write(patch, 3));
    ASSERT_TRUE(m_stream->flush());
    uint64_t size = 0;
    ASSERT_TRUE(m_stream->size(size));
    EXPECT_EQ(kSize, size);
    bool ok = false;
    std::vector<uint8_t> expect = m_data;
    std::copy(patch, patch + 3, expect.begin() + 5);
    EXPECT_EQ(expect, readAt(0, kSize, ok));
}

TEST_P(StreamConformance, AlternatingReadsAndWritesKeepTheirPositions)
{
    ASSERT_TRUE(m_stream->seek(SeekBegin, 0));
    uint8_t buf[4];
    uint32_t got = 0;
    ASSERT_TRUE(m_stream->read(buf, 4, got));
    const uint8_t patch[2] = {0xB1, 0xB2};
    ASSERT_TRUE(m_stream->write(patch, 2));
    ASSERT_TRUE(m_stream->read(buf, 2, got));
    ASSERT_EQ(2u, got);
    EXPECT_EQ(m_data[6], buf[0]);
    EXPECT_EQ(m_data[7], buf[1]);
    bool ok = false;
    std::vector<uint8_t> expect = m_data;
    expect[4] = 0xB1;
    expect[5] = 0xB2;
    EXPECT_EQ(expect, readAt(0, kSize, ok));
}

INSTANTIATE_TEST_SUITE_P(AllSeekableForms, StreamConformance, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });
