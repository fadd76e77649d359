#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "model/common/MemUtil.h"
#include "model/common/NativeLog.h"
#include "model/common/NPX_Types.h"
#include "model/common/PlatformDependent.h"
#include "model/common/SingleLinkedList.h"

using namespace TervanePDLComposer;
using Common::Util::NPX_String;
using Common::Util::LinkedList::ListNode;
using Common::Util::LinkedList::SingleLinkedList;

TEST(MemUtil, CopyOnlyWhenItFits)
{
    unsigned char dst[4] = {9, 9, 9, 9};
    const unsigned char src[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(Common::Util::MemCopy(dst, 4, src, 5), 0);
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(Common::Util::MemCopy(dst, 4, src, 4), 1);
    EXPECT_EQ(dst[3], 4);
    Common::Util::MemSet(dst, 0xAB, 3);
    EXPECT_EQ(dst[2], 0xAB);
    EXPECT_EQ(dst[3], 4);
    Common::Util::_MemCopy(dst, src + 1, 2);
    EXPECT_EQ(dst[0], 2);
    EXPECT_EQ(dst[1], 3);
}

static std::vector<int> Values(const SingleLinkedList<int>& list)
{
    std::vector<int> out;
    for (ListNode<int>* n = list.GetHead(); n != nullptr; n = n->next)
        out.push_back(n->value);
    return out;
}

TEST(SingleLinkedList, InsertPositions)
{
    SingleLinkedList<int> list;
    list.InsertNode(1, list.GetHead());  // empty list: position ignored
    list.InsertNode(2, nullptr);
    list.InsertNode(3, nullptr);
    ListNode<int>* third = list.GetHead()->next->next;
    list.InsertNode(9, third);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 9, 3}));
    list.InsertNode(0, list.GetHead());
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 9, 3}));
    EXPECT_EQ(list.GetTail()->value, 3);
    list.InsertNode(4, nullptr);
    EXPECT_EQ(list.GetTail()->value, 4);
    EXPECT_EQ(list.GetCount(), 6u);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTail(), nullptr);
}

TEST(PlatformDependent, SizeAndDelete)
{
    std::string path = ::testing::TempDir() + "npx_file_helpers.bin";
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(25000, 'q');
    }
    NPX_String p(path.c_str());
    EXPECT_EQ(PlatformDependent::GetFileSize_NPX(p), 25000u);
    EXPECT_EQ(PlatformDependent::DeleteFile_NPX(p), 1);
    EXPECT_EQ(PlatformDependent::DeleteFile_NPX(p), 0);
    EXPECT_EQ(PlatformDependent::GetFileSize_NPX(p), 0u);

    Common::Types::NPX_AREA a{1, 2, 3, 4};
    EXPECT_EQ(a.width, 3);
    static_assert(sizeof(Common::Types::NPX_MARGIN) == 16);
}

#include "model/datastream/IWriteStreamNotifier.h"
#include "model/datastream/IDataOutput.h"

namespace {

// Collects written bytes; fails the write with index failAt (from 0).
class RecordingOutput : public DataStream::IDataOutput {
public:
    int Open() override { return 1; }
    int IsConnect() const override { return 1; }
    int Close() override { return 1; }
    int Write(const unsigned char* data, unsigned int length) override
    {
        if (writes++ == failAt)
            return 0;
        bytes.insert(bytes.end(), data, data + length);
        return 1;
    }
    int Write(const char*) override { return 0; }
    int Write(unsigned char) override { return 0; }
    int Write(signed char) override { return 0; }
    int Write(short) override { return 0; }
    int Write(unsigned short) override { return 0; }
    int Write(int) override { return 0; }
    int Write(unsigned int) override { return 0; }
    int Write(float) override { return 0; }

    std::vector<unsigned char> bytes;
    int writes = 0;
    int failAt = -1;
};

class ChunkLog : public DataStream::IWriteStreamNotifier {
public:
    void NotifyWriteStatus(unsigned int n) override { chunks.push_back(n); }
    std::vector<unsigned int> chunks;
};

std::string MakeFile(const char* name, size_t size)
{
    std::string path = ::testing::TempDir() + name;
    std::ofstream f(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        f.put(static_cast<char>(i * 7));
    return path;
}

}  // namespace

TEST(PlatformDependent, FileToStreamInChunks)
{
    struct Case { size_t size; std::vector<unsigned int> chunks; };
    const Case cases[] = {
        {25000, {10240, 10240, 4520}},
        {20480, {10240, 10240, 0}},
        {0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = MakeFile("npx_copy.bin", c.size);
        RecordingOutput out;
        ChunkLog log;
        EXPECT_EQ(PlatformDependent::WriteFileToStream_Use_Notifier_NPX(out, NPX_String(path.c_str()), log), 1);
        EXPECT_EQ(log.chunks, c.chunks);
        ASSERT_EQ(out.bytes.size(), c.size);
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(out.bytes[i], static_cast<unsigned char>(i * 7));

        RecordingOutput plain;
        EXPECT_EQ(PlatformDependent::WriteFileToStream_NPX(plain, NPX_String(path.c_str())), 1);
        EXPECT_EQ(plain.bytes, out.bytes);
        std::remove(path.c_str());
    }
}

TEST(PlatformDependent, FileToStreamReportsFailures)
{
    std::string path = MakeFile("npx_fail.bin", 25000);
    RecordingOutput out;
    out.failAt = 1;
    ChunkLog log;
    EXPECT_EQ(PlatformDependent::WriteFileToStream_Use_Notifier_NPX(out, NPX_String(path.c_str()), log), 0);
    EXPECT_EQ(log.chunks, (std::vector<unsigned int>{10240}));  // no report for the failed chunk

    RecordingOutput plain;
    plain.failAt = 3;
    EXPECT_EQ(PlatformDependent::WriteFileToStream_NPX(plain, NPX_String(path.c_str())), 0);

    RecordingOutput none;
    EXPECT_EQ(PlatformDependent::WriteFileToStream_Use_Notifier_NPX(none, NPX_String("/no/such/file"), log), 0);
    EXPECT_EQ(PlatformDependent::WriteFileToStream_NPX(none, NPX_String("/no/such/file")), 0);
    // A folder opens but cannot be read.
    NPX_String folder(::testing::TempDir().c_str());
    EXPECT_EQ(PlatformDependent::WriteFileToStream_Use_Notifier_NPX(none, folder, log), 0);
    EXPECT_EQ(none.writes, 0);
    std::remove(path.c_str());
}

// Error lines go under the library's tag; a text is written as it is, a percent sign included.
TEST(NativeLog, TextAsItIsAndFormattedLinesUnderTheTag)
{
    struct Line {
        int prio;
        std::string tag, text;
    };
    std::vector<Line> lines;
    TpcLog_SetHook([](int prio, const char* tag, const char* text,
                      void* user) { static_cast<std::vector<Line>*>(user)->push_back({prio, tag, text}); },
                   &lines);
    LogError("100% of %d rows\n");
    LogErrorf("page %d x %u of %s\n", -1, 7u, "job");
    TpcLog_SetHook(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    for (const Line& line : lines) {
        EXPECT_EQ(line.prio, ANDROID_LOG_ERROR);
        EXPECT_EQ(line.tag, "PDLComposer_native");
    }
    EXPECT_EQ(lines[0].text, "100% of %d rows\n");
    EXPECT_EQ(lines[1].text, "page -1 x 7 of job\n");
}
