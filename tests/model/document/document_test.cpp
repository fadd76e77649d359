#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document/DirectPrintDoc.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"

using namespace TervanePDLComposer::PageData;
using TervanePDLComposer::Common::Util::NPX_String;

namespace {

// An image item that counts how many of its kind are alive.
class CountedImage : public CopyableImageData<CountedImage> {
public:
    explicit CountedImage(int id) : CopyableImageData(IMAGEDATA_TYPE_CUSTOM, ROTATE_0), m_id(id) { ++s_alive; }
    CountedImage(const CountedImage& other) : CopyableImageData(other), m_id(other.m_id) { ++s_alive; }
    ~CountedImage() override { --s_alive; }
    NPX_String GetIDString() const override { return NPX_String("counted"); }
    int GetImageInfo(unsigned int&, unsigned int&, unsigned int&) const override { return 0; }
    int Id() const { return m_id; }
    static int s_alive;

private:
    int m_id;
};
int CountedImage::s_alive = 0;

std::vector<std::string> Paths(const DocumentSet& set)
{
    std::vector<std::string> out;
    DocumentSetIterator* it = set.CreateIterator();
    while (it->HasNext())
        out.push_back(static_cast<DirectPrintDoc*>(it->Next())->GetFileFullPath().GetString());
    DeleteIterator(it);
    return out;
}

DirectPrintDoc Doc(const char* path)
{
    return DirectPrintDoc(NPX_String(path), DirectPrintDoc::DIRECTPRINT_PDF, 1, 2);
}

}  // namespace

TEST(DocumentSet, CountCopyAndAssignment)
{
    DocumentSet three;
    three.Add(Doc("a"));
    three.Add(Doc("b"));
    three.Add(Doc("c"));
    EXPECT_EQ(three.GetTotalPageCnt(), 3);

    DocumentSet* copy = three.CopyAlloc();
    EXPECT_EQ(copy->GetTotalPageCnt(), 3);
    EXPECT_EQ(Paths(*copy), (std::vector<std::string>{"a", "b", "c"}));

    DocumentSet five;
    for (const char* p : {"1", "2", "3", "4", "5"})
        five.Add(Doc(p));
    five = three;
    EXPECT_EQ(five.GetTotalPageCnt(), 3);
    const DocumentSet& same = five;
    five = same;  // self-assignment keeps the pages
    EXPECT_EQ(Paths(five), (std::vector<std::string>{"a", "b", "c"}));

    // The copies are independent of the original.
    three.RemoveAll();
    EXPECT_EQ(three.GetTotalPageCnt(), 0);
    EXPECT_EQ(Paths(*copy), (std::vector<std::string>{"a", "b", "c"}));
    copy->ReleaseAlloc();
    DocumentSet::ReleaseAlloc(nullptr);
}

TEST(DocumentSet, IteratorsCopyAndEnd)
{
    DocumentSet set;
    set.Add(Doc("x"));
    set.Add(Doc("y"));
    DocumentSetIterator* it = set.CreateIterator();
    DocumentSetIterator copy(*it);
    EXPECT_EQ(static_cast<DirectPrintDoc*>(it->Next())->GetFileFullPath().CompareIgnore(NPX_String("X")), 1);
    EXPECT_TRUE(it->HasNext());
    it->Next();
    EXPECT_FALSE(it->HasNext());
    EXPECT_TRUE(copy.HasNext());  // its own cell, still at the first node
    copy = *it;
    EXPECT_FALSE(copy.HasNext());
    DeleteIterator(it);

    DocumentSet empty;
    DocumentSetIterator* none = empty.CreateIterator();
    EXPECT_FALSE(none->HasNext());
    DeleteIterator(none);
    DeleteIterator(static_cast<DocumentSetIterator*>(nullptr));
}

TEST(Page, ItemsAreCopiedAndReleasedOnce)
{
    {
        Page page;
        CountedImage first(1);
        page.Add(first);
        page.Add(CountedImage(2));
        page.Add(CountedImage(3));
        EXPECT_EQ(page.GetPageDataCount(), 3u);
        EXPECT_EQ(CountedImage::s_alive, 4);  // three copies and `first`

        DocumentSet set;
        set.Add(page);  // a deep copy of the page and its items
        EXPECT_EQ(CountedImage::s_alive, 7);

        std::vector<int> ids;
        PageIterator* it = page.CreateIterator();
        while (it->HasNext())
            ids.push_back(static_cast<CountedImage*>(it->Next())->Id());
        DeleteIterator(it);
        EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));

        Page other;
        other.Add(CountedImage(9));
        other = page;
        EXPECT_EQ(other.GetPageDataCount(), 3u);
        EXPECT_EQ(CountedImage::s_alive, 10);
    }
    EXPECT_EQ(CountedImage::s_alive, 0);
}

TEST(DirectPrintDoc, FieldsAndDefaults)
{
    DirectPrintDoc empty;
    EXPECT_EQ(empty.GetFileFullPath().GetLength(), 0);
    EXPECT_EQ(empty.GetStartRangePageNo(), 0u);
    EXPECT_EQ(empty.GetDirectPrintType(), DirectPrintDoc::DIRECTPRINT_PDF);
    EXPECT_EQ(empty.GetDocumentType(), IDocument::DOCUMENT_DIRECTPRINT);

    DirectPrintDoc doc(NPX_String("/d/file.tif"), DirectPrintDoc::DIRECTPRINT_TIFF, 2, 5);
    IDocument* copy = doc.CopyAlloc();
    doc.SetDirectPrintDoc(NPX_String("/other.png"), DirectPrintDoc::DIRECTPRINT_PNG, 1, 1);
    auto* held = static_cast<DirectPrintDoc*>(copy);
    EXPECT_STREQ(held->GetFileFullPath().GetString(), "/d/file.tif");
    EXPECT_EQ(held->GetEndRangePageNo(), 5u);
    EXPECT_EQ(held->GetDirectPrintType(), DirectPrintDoc::DIRECTPRINT_TIFF);
    copy->ReleaseAlloc();
}
