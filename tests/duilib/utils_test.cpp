/*
 * Checks the toolkit's string, pointer array, string-keyed map and event source as plain objects,
 * without creating a window. Each test builds its own objects and compares exact lengths, indexes
 * and return values, so the expected numbers follow from the literals above them. The event source
 * test also needs two kinds of handler: member functions that log into their object and a free
 * function that logs into a namespace-level string.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "duilib_test_util.h"

using namespace DuiLib;

namespace {

TEST(DuiString, GrowsPastTheInlineBufferAndKeepsItsText) {
    CDuiString s(L"start_install_btn");
    for (int i = 0; i < 20; ++i) s += L"_more";
    // The seed has 17 characters and each of the 20 appends adds 5, so 117 in all.
    EXPECT_EQ(s.GetLength(), 17 + 20 * 5);
    EXPECT_EQ(s.Left(17), L"start_install_btn");
    EXPECT_EQ(s.Right(5), L"_more");

    CDuiString copy(s);
    // The cast to an rvalue selects the move constructor, which takes the text and leaves the
    // source empty.
    CDuiString moved(static_cast<CDuiString&&>(copy));
    EXPECT_EQ(moved, s.GetData());
    EXPECT_TRUE(copy.IsEmpty());
    // Assigning a part of itself.
    s = s.GetData() + 12;
    // Index 12 is the second l of "install". The source pointer lies inside the string's own
    // buffer, so that buffer must not be overwritten or freed before the tail has been copied.
    EXPECT_EQ(s.Left(5), L"l_btn");
}

TEST(DuiString, EditingAndComparing) {
    CDuiString s;
    EXPECT_EQ(s.Format(L"%s\\Tavrine%d", L"D:\\Apps", 7), 16);
    EXPECT_EQ(s, L"D:\\Apps\\Tavrine7");
    EXPECT_EQ(s.Find(L'\\'), 2);
    EXPECT_EQ(s.ReverseFind(L'\\'), 7);
    EXPECT_EQ(s.Find(L"Tav"), 8);
    EXPECT_EQ(s.Find(L"Tav", 9), -1);
    EXPECT_EQ(s.Mid(3, 4), L"Apps");
    // 'e' sits at index 14 of 16, so a count of 50 is cut to the two characters left.
    EXPECT_EQ(s.Mid(14, 50), L"e7");
    EXPECT_EQ(s.Mid(99), L"");
    EXPECT_EQ(s.Replace(L"\\", L"/"), 2);
    EXPECT_EQ(s, L"D:/Apps/Tavrine7");
    EXPECT_EQ(s.CompareNoCase(L"d:/apps/TAVRINE7"), 0);
    EXPECT_NE(s.Compare(L"d:/apps/tavrine7"), 0);
    EXPECT_EQ(CDuiString().Compare(NULL), 0);
    s.MakeUpper();
    EXPECT_EQ(s, L"D:/APPS/TAVRINE7");
    EXPECT_EQ(s.GetAt(99), L'\0');

    CDuiString chinese(L"正在下载");
    // Format replaces the old text; appending would show the prefix twice.
    chinese.Format(L"正在下载%d%%", 42);
    EXPECT_EQ(chinese, L"正在下载42%");
}

TEST(StdPtrArray, InsertRemoveFindAndBounds) {
    int a = 1, b = 2, c = 3;
    CStdPtrArray arr;
    EXPECT_TRUE(arr.Add(&a));
    EXPECT_TRUE(arr.Add(&c));
    EXPECT_TRUE(arr.InsertAt(1, &b));
    EXPECT_FALSE(arr.InsertAt(5, &b));
    ASSERT_EQ(arr.GetSize(), 3);
    EXPECT_EQ(arr[1], &b);
    EXPECT_EQ(arr.Find(&c), 2);
    EXPECT_TRUE(arr.Remove(0));
    EXPECT_FALSE(arr.Remove(7));
    EXPECT_EQ(arr.GetAt(0), &b);
    EXPECT_EQ(arr.GetAt(-1), nullptr);
    // Two entries are left after the removal, so index 2 is one past the end.
    EXPECT_EQ(arr.GetAt(2), nullptr);
}

TEST(StdStringPtrMap, InsertKeepsTheFirstSetReplacesAndGetAtWalksEveryEntryOnce) {
    CStdStringPtrMap map(83);
    EXPECT_EQ(map.GetBucketCount(), 83);
    int v1 = 1, v2 = 2;
    EXPECT_TRUE(map.Insert(L"width", &v1));
    EXPECT_FALSE(map.Insert(L"width", &v2));
    EXPECT_EQ(map.Find(L"width"), &v1);
    EXPECT_EQ(map.Find(L"Width"), nullptr);
    EXPECT_EQ(map.Set(L"width", &v2), &v1);
    EXPECT_EQ(map.Set(L"height", &v1), nullptr);

    std::set<std::wstring> keys;
    for (int i = 0; i < 200; ++i) map.Insert(std::to_wstring(i).c_str(), &v1);
    for (int i = 0; i < map.GetSize(); ++i) keys.insert(map.GetAt(i));
    EXPECT_EQ(map.GetSize(), 202);
    // The set drops duplicates, so 202 distinct keys prove that no entry was visited twice or
    // missed. With 83 buckets some must hold several entries.
    EXPECT_EQ(keys.size(), 202u);
    EXPECT_EQ(map.GetAt(202), nullptr);

    EXPECT_TRUE(map.Remove(L"width"));
    EXPECT_FALSE(map.Remove(L"width"));
    map.RemoveAll();
    EXPECT_EQ(map.GetSize(), 0);
    EXPECT_EQ(map.GetBucketCount(), 83);
    EXPECT_EQ(map.Find(L"height"), nullptr);
}

class Listener {
public:
    bool OnA(void* param) {
        log += L"a";
        return *static_cast<int*>(param) != 0;
    }
    bool OnB(void*) {
        log += L"b";
        return true;
    }
    std::wstring log;
};

std::wstring g_staticLog;
bool StaticHandler(void*) {
    g_staticLog += L"s";
    return true;
}

TEST(EventSource, CallsEveryDelegateInOrderAndReportsAFalseAnswer) {
    Listener listener;
    CEventSource source;
    EXPECT_FALSE(source);
    source += MakeDelegate(&listener, &Listener::OnA);
    source += MakeDelegate(&listener, &Listener::OnB);
    source += StaticHandler;
    EXPECT_TRUE(source);

    int no = 0;
    EXPECT_FALSE(source(&no));  // OnA said no; the others still ran
    EXPECT_EQ(listener.log, L"ab");
    EXPECT_EQ(g_staticLog, L"s");

    // This delegate is a new object, so removal has to match by listener and method.
    source -= MakeDelegate(&listener, &Listener::OnA);
    int yes = 1;
    EXPECT_TRUE(source(&yes));
    EXPECT_EQ(listener.log, L"abb");
    source -= StaticHandler;
    source -= MakeDelegate(&listener, &Listener::OnB);
    EXPECT_FALSE(source);
}

}  // namespace
