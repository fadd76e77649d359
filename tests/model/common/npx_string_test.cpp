#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "model/common/NPX_String.h"

using TervanePDLComposer::Common::Util::NPX_String;

TEST(NPXString, NullTextIsEmptyAndCopiesAreDeep)
{
    NPX_String empty(static_cast<const char*>(nullptr));
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_STREQ(empty.GetString(), "");

    NPX_String a("path/one");
    NPX_String b(a);
    EXPECT_NE(a.GetString(), b.GetString());
    b = "other";
    EXPECT_STREQ(a.GetString(), "path/one");

    const NPX_String& same = a;
    a = same;  // self-assignment keeps the text
    a.SetString(a.GetString());
    EXPECT_STREQ(a.GetString(), "path/one");
    a.SetString(a.GetString() + 5);  // a tail of its own buffer
    EXPECT_STREQ(a.GetString(), "one");
    a = static_cast<const char*>(nullptr);
    EXPECT_EQ(a.GetLength(), 0);
}

TEST(NPXString, AttachCompareAndSearch)
{
    NPX_String s("Page");
    EXPECT_EQ(s.AttachIntegerValue(12), 1);
    EXPECT_STREQ(s.GetString(), "Page12");
    EXPECT_EQ(s.AttachIntegerValue(4000000000u), 1);
    EXPECT_STREQ(s.GetString(), "Page124000000000");

    NPX_String self("ab");
    EXPECT_EQ(self.AttachString(self), 1);
    EXPECT_STREQ(self.GetString(), "abab");
    EXPECT_EQ(self.GetLength(), 4);

    EXPECT_EQ(NPX_String("a4").CompareIgnore(NPX_String("A4")), 1);
    EXPECT_EQ(NPX_String("A4").CompareIgnore(NPX_String("A4 ")), 0);
    EXPECT_EQ(NPX_String("a[").CompareIgnore(NPX_String("A{")), 0);

    NPX_String hay("abcabc");
    EXPECT_EQ(hay.FindContainFirstPos(NPX_String("ca")), 2);
    EXPECT_EQ(hay.FindContainFirstPos(NPX_String("x")), -1);
    EXPECT_EQ(NPX_String("").FindContainFirstPos(NPX_String("")), -1);
    EXPECT_EQ(NPX_String("ab").FindContainFirstPos(NPX_String("abc")), -1);
    EXPECT_EQ(hay.Contains(NPX_String("bca")), 1);

    EXPECT_EQ(hay.Replace(NPX_String("bc"), NPX_String("XYZ")), 1);
    EXPECT_STREQ(hay.GetString(), "aXYZabc");
    EXPECT_EQ(hay.Replace(NPX_String("q"), NPX_String("r")), 0);
    EXPECT_EQ(hay.Replace(NPX_String(""), NPX_String("r")), 0);

    NPX_String padded("  a b  ");
    EXPECT_EQ(padded.TrimAll(), 1);
    EXPECT_STREQ(padded.GetString(), "a b");
    NPX_String blanks("   ");
    blanks.TrimAll();
    EXPECT_EQ(blanks.GetLength(), 0);

    NPX_String path("/tmp/dir\\name.tar.gz");
    EXPECT_EQ(path.FindFileName(), 9);
    EXPECT_EQ(NPX_String::FindExtensionNamePos(path), 18);
    EXPECT_EQ(path.FindNextPosBack('q'), 0);
    EXPECT_EQ(NPX_String("plain").FindFileName(), 0);
}

struct IntCase {
    long long value;  // a value outside int range is passed as unsigned
    int size;
    int offset;       // -1: refused
    const char* text;
};

TEST(NPXString, IntegerToStringTable)
{
    const IntCase cases[] = {
        {-405, 11, 6, "-405"},
        {0, 11, 9, "0"},
        {INT_MIN, 12, 0, "-2147483648"},
        {INT_MIN, 11, -1, nullptr},
        {4294967295LL, 11, 0, "4294967295"},
        {2147483648LL, 12, 1, "2147483648"},
        {12345, 5, -1, nullptr},
        {1234, 5, 0, "1234"},
        {7, 0, -1, nullptr},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.value);
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        int got = c.value > INT_MAX
                      ? NPX_String::IntegerToString(static_cast<unsigned int>(c.value), buf, c.size)
                      : NPX_String::IntegerToString(static_cast<int>(c.value), buf, c.size);
        EXPECT_EQ(got, c.offset);
        if (c.offset >= 0) {
            EXPECT_EQ(buf[c.size - 1], '\0');
            EXPECT_STREQ(buf + c.offset, c.text);
        } else {
            EXPECT_EQ(buf[0], 'x');  // nothing written
        }
    }
    EXPECT_EQ(NPX_String::IntegerToString(1, nullptr, 11), -1);

    char buf[11];
    EXPECT_EQ(NPX_String::IntegerToACharString(-405, buf, 11), 0);
    EXPECT_STREQ(buf, "-405");
    EXPECT_EQ(NPX_String::IntegerToACharString(3000000000u, buf, 11), 0);
    EXPECT_STREQ(buf, "3000000000");
    EXPECT_EQ(NPX_String::IntegerToACharString(3000000000u, buf, 5), -1);
}

TEST(NPXString, CopiesReportWhetherTheyFit)
{
    char dst[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(NPX_String::CopyString(dst, 4, "abcd"), 0);
    EXPECT_EQ(dst[0], 'x');
    EXPECT_EQ(NPX_String::CopyString(dst, 4, "abc"), 1);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(NPX_String::GetACharString("toolong", dst, 4), 0);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(NPX_String::GetACharString("ok", dst, 4), 1);
    EXPECT_STREQ(dst, "ok");
    EXPECT_EQ(NPX_String::CopyTChar(dst, 4, "12345", 5), 0);
    EXPECT_EQ(NPX_String::CopyTChar(dst, 4, "1234", 4), 1);
    EXPECT_EQ(std::string(dst, 4), "1234");

    wchar_t wdst[3];
    EXPECT_EQ(NPX_String::CopyString(wdst, 3, L"abc"), 0);
    EXPECT_EQ(NPX_String::CopyString(wdst, 3, L"ab"), 1);
    EXPECT_EQ(NPX_String::GetLength(wdst), 2);
    EXPECT_EQ(NPX_String::ToUpper('z'), 'Z');
    EXPECT_EQ(NPX_String::ToUpper('\xe9'), '\xe9');
}
