#include "model/datastream/IWriteStreamNotifier.h"
#include "imglib/SendToBuffer_IOStream.h"
#include "model/datastream/IDataOutput.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZephImgLib;

namespace {

class RecordingOutput : public TervanePDLComposer::DataStream::IDataOutput {
public:
    std::vector<unsigned char> bytes;
    int result = 1;

    int Open() override { return 1; }
    int IsConnect() const override { return 1; }
    int Close() override { return 1; }
    int Write(const unsigned char* data, unsigned int length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return result;
    }
    int Write(const char*) override { return 0; }
    int Write(unsigned char) override { return 0; }
    int Write(signed char) override { return 0; }
    int Write(short) override { return 0; }
    int Write(unsigned short) override { return 0; }
    int Write(int) override { return 0; }
    int Write(unsigned int) override { return 0; }
    int Write(float) override { return 0; }
};

class RecordingNotifier : public TervanePDLComposer::DataStream::IWriteStreamNotifier {
public:
    std::vector<unsigned int> reports;
    void NotifyWriteStatus(unsigned int bytes) override { reports.push_back(bytes); }
};

} // namespace

TEST(SendToBuffer_IOStream, ForwardsBytesAndReportsEveryWrite)
{
    RecordingOutput out;
    RecordingNotifier notifier;
    SendToBuffer_IOStream s(out, notifier);
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(s.write(data, 3));
    out.result = 0;
    EXPECT_FALSE(s.write(data + 3, 2)) << "a refused write is a failure";
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5}), out.bytes);
    EXPECT_EQ((std::vector<unsigned int>{3, 2}), notifier.reports);

    uint64_t v;
    uint32_t got;
    unsigned char b;
    EXPECT_FALSE(s.read(&b, 1, got));
    EXPECT_FALSE(s.seek(SeekBegin, 0));
    EXPECT_FALSE(s.tell(v));
    EXPECT_FALSE(s.size(v));
}
