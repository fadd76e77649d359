#include "imglib/SharedPtr.h"

#include <gtest/gtest.h>

using ZephImgLib::SharedPtr;

namespace {

struct Base {
    explicit Base(int* deaths) : m_pDeaths(deaths) {}
    virtual ~Base() { ++*m_pDeaths; }
    int* m_pDeaths;
};

struct Derived : Base {
    using Base::Base;
};

} // namespace

TEST(SharedPtr, LastCopyDeletesObjectOnceAndCopiesNeverEarly)
{
    int deaths = 0;
    {
        SharedPtr<Derived> first(new Derived(&deaths));
        SharedPtr<Base> asBase(first);
        EXPECT_EQ(first.get(), asBase.get());
        EXPECT_EQ(2u, first.useCount());
        {
            SharedPtr<Base> third;
            third = asBase;
            const SharedPtr<Base>& same = third;
            third = same;  // self-assignment keeps the count
            EXPECT_EQ(3u, first.useCount());
        }
        first = SharedPtr<Derived>();
        EXPECT_EQ(0, deaths);
        EXPECT_EQ(1u, asBase.useCount());
    }
    EXPECT_EQ(1, deaths);
}

TEST(SharedPtr, TestsAsBooleanByObjectPointer)
{
    int deaths = 0;
    SharedPtr<Base> empty;
    SharedPtr<Base> full(new Base(&deaths));
    EXPECT_FALSE(empty);
    EXPECT_TRUE(!empty);
    EXPECT_TRUE(full);
    EXPECT_EQ(0u, empty.useCount());
    SharedPtr<Base> nullOwned(static_cast<Base*>(nullptr));
    EXPECT_FALSE(nullOwned);
}
