#include "StreamTestUtil.h"

#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/TmpFileIOStream.h"
#include "support/NonRegularFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZephImgLib;

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

TEST(FileIOStream, ReadModeRefusesWritesAndUnknownModeTruncatesNothing)
{
    ScratchDir dir;
    const std::string path = dir.path() + "keep";
    WriteText(path, "precious");
    {
        FileIOStream reader(path, FileIOStream::ModeRead, true);
        EXPECT_FALSE(reader.write("x", 1));
        char buf[16];
        uint32_t got = 0;
        EXPECT_TRUE(reader.read(buf, sizeof buf, got));
        EXPECT_EQ(8u, got);
    }
    {
        FileIOStream odd(path, static_cast<FileIOStream::Mode>(7), true);
        EXPECT_FALSE(odd.isOpen());
        EXPECT_FALSE(odd.write("x", 1));
        uint64_t p;
        EXPECT_FALSE(odd.tell(p));
    }
    EXPECT_EQ("precious", ReadText(path));
}

TEST(FileIOStream, MissingFileFailsEverythingWithOneLogLine)
{
    ScratchDir dir;
    const std::string path = dir.path() + "absent";
    testing::internal::CaptureStderr();
    Init("", true);
    {
        FileIOStream s(path, FileIOStream::ModeRead, true);
        char b;
        uint32_t got;
        EXPECT_FALSE(s.read(&b, 1, got));
        EXPECT_FALSE(s.flush());
    }
    Deinit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("[DEBUG] FileIOStream: fopen(" + path + ", rb) failed\n")) << err;
}

TEST(TmpFileIOStream, ExistingFileIsNeitherOpenedNorDeleted)
{
    ScratchDir dir;
    const std::string path = dir.path() + "taken";
    WriteText(path, "someone else's");
    testing::internal::CaptureStderr();
    Init("", true);
    {
        TmpFileIOStream s(path, FileIOStream::ModeReadWrite, true);
        EXPECT_FALSE(s.isOpen());
        EXPECT_FALSE(s.write("x", 1));
        EXPECT_TRUE(s.path().empty());
    }
    Deinit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("[DEBUG] FileIOStream: fopen(" + path + ", w+b) failed\n")) << err;
    EXPECT_EQ("someone else's", ReadText(path));
}

TEST(TmpFileIOStream, CreatedFileIsPrivateAndRemovedOnDestruction)
{
    ScratchDir dir;
    const std::string path = dir.path() + "mine";
    {
        TmpFileIOStream s(path, FileIOStream::ModeReadWrite, true);
        ASSERT_TRUE(s.isOpen());
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);
        EXPECT_TRUE(s.write("abc", 3));
    }
    EXPECT_FALSE(Exists(path));
}

TEST(TmpFileIOStream, NumberedNameSkipsTakenNamesAndLinks)
{
    ScratchDir dir;
    const std::string victim = dir.path() + "victim";
    WriteText(victim, "untouched");
    WriteText(dir.path() + "img3", "taken");
    ASSERT_EQ(0, symlink(victim.c_str(), (dir.path() + "img4").c_str()));
    uint32_t counter = 3;
    {
        TmpFileIOStream s(dir.path(), "img", counter, FileIOStream::ModeReadWrite, true);
        ASSERT_TRUE(s.isOpen());
        EXPECT_EQ(dir.path() + "img5", s.path());
        EXPECT_EQ(6u, counter);
        EXPECT_TRUE(s.write("data", 4));
    }
    EXPECT_FALSE(Exists(dir.path() + "img5"));
    EXPECT_EQ("taken", ReadText(dir.path() + "img3"));
    EXPECT_TRUE(Exists(dir.path() + "img4"));
    EXPECT_EQ("untouched", ReadText(victim));
}

TEST(TmpFileIOStream, PrefixThatLeavesTheFolderIsRefused)
{
    ScratchDir dir;
    for (const char* prefix : {"../x", "sub/x", ".."}) {
        uint32_t counter = 0;
        TmpFileIOStream s(dir.path(), prefix, counter, FileIOStream::ModeReadWrite, true);
        EXPECT_FALSE(s.isOpen()) << prefix;
        EXPECT_EQ(0u, counter) << prefix;
    }
}

TEST(FileIOStream, PositionsPastThe32BitLimitDoNotWrap)
{
    ScratchDir dir;
    uint32_t counter = 0;
    TmpFileIOStream s(dir.path(), "big", counter, FileIOStream::ModeReadWrite, true);
    ASSERT_TRUE(s.isOpen());
    const std::vector<uint8_t> data = Pattern(32);
    ASSERT_TRUE(s.seek(SeekBegin, 0xFFFFFFF0));  // sparse: nothing is written before
    ASSERT_TRUE(s.write(data.data(), 32));
    uint64_t pos = 0, size = 0;
    ASSERT_TRUE(s.tell(pos));
    EXPECT_EQ(0x100000010ull, pos);
    ASSERT_TRUE(s.size(size));
    EXPECT_EQ(0x100000010ull, size);
    ASSERT_TRUE(s.seek(SeekBegin, 0x100000000));
    uint8_t b = 0;
    uint32_t got = 0;
    ASSERT_TRUE(s.read(&b, 1, got));
    EXPECT_EQ(data[16], b);
    ASSERT_TRUE(s.seek(SeekBegin, 0));
    ASSERT_TRUE(s.read(&b, 1, got));
    EXPECT_EQ(0, b) << "the start of the file was not overwritten";
}

// Scattered writes, reads across the buffer's edges and seeks from every pivot give the same
// bytes, results and positions as a memory stream.
TEST(FileIOStream, ScatteredAccessMatchesAMemoryStream)
{
    ScratchDir dir;
    uint32_t counter = 0;
    TmpFileIOStream file(dir.path(), "mixed", counter, FileIOStream::ModeReadWrite, true);
    ASSERT_TRUE(file.isOpen());
    MemoryIOStream memory(true, true, true);
    IOStream* both[2] = {&file, &memory};

    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const std::vector<uint8_t> data = Pattern(70000, 3);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t op = next(6);
        // Short accesses mostly, with some past the buffer size.
        const uint32_t length = next(10) == 0 ? 17000 + next(40000) : 1 + next(40);
        if (op <= 1) {
            const uint32_t from = next(uint32_t(data.size()) - length);
            for (IOStream* s : both)
                ASSERT_TRUE(s->write(data.data() + from, length)) << step;
        } else if (op == 2) {
            // (A memory stream refuses reads from past its end; a file reads nothing there.)
            uint64_t size = 0, pos = 0;
            ASSERT_TRUE(memory.size(size));
            ASSERT_TRUE(memory.tell(pos));
            if (pos > size)
                continue;
            std::vector<uint8_t> got[2];
            for (int i = 0; i < 2; ++i) {
                got[i].assign(length, 0);
                uint32_t n = 0;
                ASSERT_TRUE(both[i]->read(got[i].data(), length, n)) << step;
                got[i].resize(n);
            }
            ASSERT_EQ(got[1], got[0]) << step;
        } else {
            uint64_t size = 0, pos = 0;
            ASSERT_TRUE(memory.size(size));
            ASSERT_TRUE(memory.tell(pos));
            const int64_t target = int64_t(next(uint32_t(size) + 200));
            const SeekPivot pivot = SeekPivot(next(3));
            const int64_t offset = pivot == SeekBegin ? target : pivot == SeekCurrent ? target - int64_t(pos)
                                                                                      : target - int64_t(size);
            for (IOStream* s : both)
                ASSERT_TRUE(s->seek(pivot, offset)) << step;
        }
        uint64_t filePos = 0, memoryPos = 0;
        ASSERT_TRUE(file.tell(filePos));
        ASSERT_TRUE(memory.tell(memoryPos));
        ASSERT_EQ(memoryPos, filePos) << step;
    }
    ASSERT_TRUE(file.flush());
    uint64_t size = 0;
    ASSERT_TRUE(file.size(size));
    ASSERT_EQ(memory.getSize(), size);
    const std::string onDisk = ReadText(file.path());
    EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), memory.getData(), memory.getData() + memory.getSize(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

TEST(FileIOStream, SeekBeforeTheStartFailsAndKeepsThePosition)
{
    ScratchDir dir;
    FileIOStream s(dir.path() + "f", FileIOStream::ModeReadWrite, true);
    ASSERT_TRUE(s.write("abcdef", 6));
    EXPECT_FALSE(s.seek(SeekCurrent, -7));
    EXPECT_FALSE(s.seek(SeekEnd, -7));
    EXPECT_FALSE(s.seek(SeekBegin, -1));
    uint64_t pos = 0;
    ASSERT_TRUE(s.tell(pos));
    EXPECT_EQ(6u, pos);
}

// A caller's file is used from its position, and handed back at the stream's position with
// every byte written.
TEST(FileIOStream, WrappedFileContinuesWhereTheStreamLeftIt)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    std::fputs("abc", f);  // still in the stdio buffer
    {
        FileIOStream s(f, true, true, true);
        uint64_t pos = 0;
        ASSERT_TRUE(s.tell(pos));
        EXPECT_EQ(3u, pos);
        ASSERT_TRUE(s.write("xyz", 3));
        ASSERT_TRUE(s.seek(SeekBegin, 1));
        char two[2] = {};
        uint32_t got = 0;
        ASSERT_TRUE(s.read(two, 2, got));
        EXPECT_EQ("bc", std::string(two, got));
        ASSERT_TRUE(s.seek(SeekEnd, 0));
    }
    std::fputs("!", f);
    std::rewind(f);
    char all[16] = {};
    EXPECT_EQ(7u, std::fread(all, 1, sizeof all, f));
    EXPECT_EQ("abcxyz!", std::string(all));
    std::fclose(f);
}

TEST(FileIOStream, PipeIsReadThroughStdio)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(5, ::write(fds[1], "hello", 5));
    ::close(fds[1]);
    FILE* f = fdopen(fds[0], "rb");
    ASSERT_NE(nullptr, f);
    {
        FileIOStream s(f, true, false, false);
        char buf[10] = {};
        uint32_t got = 0;
        ASSERT_TRUE(s.read(buf, 10, got));
        EXPECT_EQ("hello", std::string(buf, got));
        ASSERT_TRUE(s.read(buf, 10, got));
        EXPECT_EQ(0u, got);
    }
    std::fclose(f);
}

TEST(FileIOStream, ReadModeOpensOnlyRegularFilesAndNeverBlocks)
{
    char folder[] = "/tmp/tpc_special_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string dir = std::string(folder) + "/";
    const auto special = TpcTest::MakeSpecialFiles(dir);
    ASSERT_FALSE(special.empty());
    for (const auto& f : special) {
        FileIOStream s(f.path, FileIOStream::ModeRead, true);
        EXPECT_FALSE(s.isOpen()) << f.what;
        char buf[4];
        uint32_t got = 0;
        EXPECT_FALSE(s.read(buf, sizeof buf, got)) << f.what;
    }
    WriteText(dir + "plain.jpg", "abc");
    FileIOStream plain(dir + "plain.jpg", FileIOStream::ModeRead, true);
    EXPECT_TRUE(plain.isOpen());
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A file opened for reading, and constant bytes in memory, are read at offsets on several
// threads at once without a lock, each read getting its own bytes; the stream's position and
// its own reads are untouched. A pipe cannot be.
TEST(FileIOStream, ReadOnlyFormsAreReadAtOffsetsOnSeveralThreadsAtOnce)
{
    ScratchDir dir;
    const std::vector<uint8_t> data = Pattern(300000, 3);
    {
        std::ofstream(dir.path() + "data", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    FileIOStream file(dir.path() + "data", FileIOStream::ModeRead, true);
    MemoryIOStream memory(data.data(), data.size(), true);
    FileIOStream written(dir.path() + "other", FileIOStream::ModeReadWrite, true);
    EXPECT_FALSE(written.readsAtOnce());
    for (IOStream* stream : {static_cast<IOStream*>(&file), static_cast<IOStream*>(&memory)}) {
        ASSERT_TRUE(stream->readsAtOnce());
        ASSERT_TRUE(stream->seek(SeekBegin, 1000));
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                std::vector<uint8_t> out(5000);
                for (uint64_t offset = t * 997; offset < data.size(); offset += 8 * 997) {
                    uint32_t got = 0;
                    const uint32_t want = uint32_t(std::min<uint64_t>(out.size(), data.size() - offset));
                    if (!stream->readAt(offset, out.data(), uint32_t(out.size()), got) || got != want ||
                        !std::equal(out.begin(), out.begin() + got, data.begin() + std::ptrdiff_t(offset)))
                        ++wrong;
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0);
        std::vector<uint8_t> next(10);
        uint32_t got = 0;
        ASSERT_TRUE(stream->read(next.data(), 10, got));
        EXPECT_EQ(got, 10u);
        EXPECT_TRUE(std::equal(next.begin(), next.end(), data.begin() + 1000));
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* end = fdopen(fds[0], "rb");
    ASSERT_NE(end, nullptr);
    {
        FileIOStream pipeStream(end, true, false, false);
        EXPECT_FALSE(pipeStream.readsAtOnce());
        uint32_t got = 0;
        uint8_t byte = 0;
        EXPECT_FALSE(pipeStream.readAt(0, &byte, 1, got));
    }
    fclose(end);
    close(fds[1]);
}
