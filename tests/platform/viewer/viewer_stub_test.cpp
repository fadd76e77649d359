// The stand-in viewer engine answers the seven engine calls for registered documents only.
#include "platform/viewer/LumoViewerEngine.h"
#include "platform/viewer/LumoViewerStub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace TervanePDLComposer::Viewer;

class ViewerStub : public ::testing::Test {
protected:
    void SetUp() override
    {
        const LumoStubPage pages[] = {{2480, 3508}, {300, 150}};
        doc = LumoStub_OpenDocument(pages, 2);
    }
    void TearDown() override { LumoStub_CloseDocument(doc); }
    void* doc = nullptr;
};

TEST_F(ViewerStub, HandlesAreRegistryKeysBeyond32Bits)
{
    EXPECT_GT(reinterpret_cast<uintptr_t>(doc), uintptr_t{0xFFFFFFFFu});
    int error = -1;
    void* unknown = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(doc) & 0xFFFFFFFFu);
    _SetPortrait(unknown, 1, &error);
    EXPECT_EQ(error, LUMO_STUB_ERR_UNKNOWN_HANDLE);
    EXPECT_EQ(_PageTotalCount(unknown), 0);
}

TEST_F(ViewerStub, PageSizeFollowsTheResolution)
{
    int error = -1;
    int w = 0;
    int h = 0;
    _PageImageSize(doc, 1, LUMO_ZOOM, &w, &h, &error);
    EXPECT_EQ(error, LUMO_ERR_OK);
    EXPECT_EQ(w, 2480);
    EXPECT_EQ(h, 3508);
    _SetDisplayDPI(doc, 600, &error);
    _PageImageSize(doc, 2, LUMO_ZOOM, &w, &h, &error);
    EXPECT_EQ(error, LUMO_ERR_OK);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 300);
    _PageImageSize(doc, 3, LUMO_ZOOM, &w, &h, &error);
    EXPECT_EQ(error, LUMO_STUB_ERR_BAD_PAGE);
    EXPECT_EQ(_PageTotalCount(doc), 2);
    LumoStub_SetPageCounts(doc, 0, 5);
    EXPECT_EQ(_PageTotalCount(doc), 0);
    EXPECT_EQ(_PageCount(doc), 5);
}

TEST_F(ViewerStub, RendersTheWindowInTheColourTypeWithPaddedRows)
{
    const struct {
        int colorType;
        int channels;
        bool bgr;
    } cases[] = {{LUMO_COLOR_GRAY8, 1, false}, {LUMO_COLOR_RGB24, 3, false}, {LUMO_COLOR_BGR24, 3, true}};
    for (const auto& c : cases) {
        int error = -1;
        _SetColorType(doc, c.colorType, &error);
        ASSERT_EQ(error, LUMO_ERR_OK);
        const int x = 10, y = 20, w = 5, h = 3;
        const int rowBytes = (w * c.channels + 3) / 4 * 4;
        std::vector<unsigned char> buffer(static_cast<size_t>(rowBytes * h), 0xEE);
        _Create_PageImage2(doc, 2, LUMO_ZOOM, x, y, w, h, rowBytes, buffer.data(), &error);
        ASSERT_EQ(error, LUMO_ERR_OK);
        for (int r = 0; r < h; ++r) {
            for (int col = 0; col < w; ++col) {
                for (int ch = 0; ch < c.channels; ++ch) {
                    const int source = c.bgr ? 2 - ch : ch;
                    EXPECT_EQ(buffer[static_cast<size_t>(r * rowBytes + col * c.channels + ch)],
                              LumoStub_PixelValue(2, source, x + col, y + r));
                }
            }
            for (int pad = w * c.channels; pad < rowBytes; ++pad) {
                EXPECT_EQ(buffer[static_cast<size_t>(r * rowBytes + pad)], 0xEE) << "padding stays untouched";
            }
        }
    }
    int error = 0;
    unsigned char one[4];
    _Create_PageImage2(doc, 2, LUMO_ZOOM, 299, 0, 2, 1, 8, one, &error);
    EXPECT_EQ(error, LUMO_STUB_ERR_BAD_WINDOW);
    _SetColorType(doc, 7, &error);
    EXPECT_EQ(error, LUMO_STUB_ERR_BAD_ARGUMENT);
}

TEST_F(ViewerStub, InjectedErrorsAndCallCountsAreSeen)
{
    LumoStub_SetError(doc, LUMO_STUB_PAGE_IMAGE_SIZE, 9);
    int error = 0;
    int w = -1;
    int h = -1;
    _PageImageSize(doc, 1, LUMO_ZOOM, &w, &h, &error);
    EXPECT_EQ(error, 9);
    EXPECT_EQ(w, -1);
    LumoStub_SetError(doc, LUMO_STUB_PAGE_IMAGE_SIZE, 0);
    _PageImageSize(doc, 1, LUMO_ZOOM, &w, &h, &error);
    EXPECT_EQ(error, LUMO_ERR_OK);
    _SetPortrait(doc, 1, &error);

    LumoStubState state{};
    ASSERT_EQ(LumoStub_GetState(doc, &state), 1);
    EXPECT_EQ(state.calls[LUMO_STUB_PAGE_IMAGE_SIZE], 2);
    EXPECT_EQ(state.portrait, 1);
    EXPECT_EQ(state.dpi, 300);
}

} // namespace
