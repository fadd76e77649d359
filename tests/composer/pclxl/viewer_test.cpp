// PCL XL banded rows of a viewer-engine page: the engine delivers its page unscaled, so the
// image is sent at the page's size even when the drawn size is smaller.
#include "compress/common/RowDecoders.h"
#include "model/document/LumoMImageData.h"
#include "pclxl_job.h"
#include "platform/viewer/LumoViewerStub.h"

#include <gtest/gtest.h>

using namespace pclxl_test;

namespace {

TEST(PCL6ComposerViewer, ShrunkViewerPageIsSentAtPageSize)
{
    LumoStubPage pages[] = {{200, 150}};
    void* handle = LumoStub_OpenDocument(pages, 1);
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    LumoMImageData image(handle, 1);
    job.documents.Add(OnePage(image, Placed({200, 150}, {100, 75}, {0, 0, 100, 75})));
    ASSERT_EQ(1, job.run());
    LumoStub_CloseDocument(handle);
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE).at(0);
    EXPECT_EQ(200, begin.num(A_SOURCEWIDTH));
    EXPECT_EQ(150, begin.num(A_SOURCEHEIGHT));
    EXPECT_EQ(100, begin.num(A_DESTINATIONSIZE, 0));
    size_t rows = 0;
    Bytes seed(200, 0);  // kept from block to block, as interpreters read delta rows
    for (const Op* read : Find(parsed->ops, OP_READIMAGE)) {
        const auto band = compress_test::DecodeDeltaRow(ToBytes(read->data), 200, seed);
        ASSERT_TRUE(band.has_value());
        ASSERT_GE(band->size(), 200u);
        seed.assign(band->end() - 200, band->end());
        EXPECT_EQ(size_t(read->num(A_BLOCKHEIGHT)) * 200, band->size());
        rows += size_t(read->num(A_BLOCKHEIGHT));
    }
    EXPECT_EQ(150u, rows);
}

} // namespace
