/*
 * Checks that the handle owner closes a valid handle once, at the right moment, and leaves invalid
 * ones alone. Most of the tests run on plain integers whose closes are recorded in g_closed, so
 * the order and number of closes can be compared exactly. The last test repeats the main cases
 * with real event objects and asks the kernel whether they are still open.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qrx_base_common/base_handle.h"
#include "qrx_base_common/base_thread.h"

namespace {

// Handles are numbers here: 0 is none, negative numbers are invalid values a
// creating function may return, and every close is recorded.
std::vector<int> g_closed;

struct CountedTraits {
    typedef int Handle;
    static int Invalid() { return 0; }
    // Negative values are invalid too but differ from Invalid(), as INVALID_HANDLE_VALUE differs
    // from NULL.
    static bool IsValid(int handle) { return handle > 0; }
    static void Close(int handle) { g_closed.push_back(handle); }
};
typedef CUniqueHandle<CountedTraits> CCounted;

class UniqueHandle : public ::testing::Test {
protected:
    // The list is global, so closes from an earlier test would otherwise be counted here.
    void SetUp() override { g_closed.clear(); }
};

TEST_F(UniqueHandle, ClosesAValidHandleExactlyOnce) {
    struct Case {
        const char* name;
        void (*use)(CCounted& owner);
    };
    const Case kCases[] = {
        {"destroyed", [](CCounted&) {}},
        {"closed, then destroyed", [](CCounted& owner) { owner.Close(); }},
        {"closed twice",
         [](CCounted& owner) {
             owner.Close();
             owner.Close();
         }},
        {"reset to none", [](CCounted& owner) { owner.Reset(); }},
        {"reset to itself", [](CCounted& owner) { owner.Reset(owner.Get()); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per case, so each case clears the list itself.
        g_closed.clear();
        {
            // The inner scope destroys the owner before the check, so a second close by the
            // destructor would show as {7, 7}.
            CCounted owner(7);
            c.use(owner);
        }
        EXPECT_EQ(g_closed, std::vector<int>{7});
    }
}

TEST_F(UniqueHandle, InvalidValuesAreNeverClosedAndStayAsTheyAre) {
    for (int value : {0, -1}) {
        SCOPED_TRACE(value);
        {
            CCounted owner(value);
            EXPECT_FALSE(owner.IsValid());
            owner.Close();
            // Close leaves an invalid value in place: -1 stays -1 and does not become 0.
            EXPECT_EQ(owner.Get(), value);
            // Replacing the invalid value records no close; the 3 expected below comes from the
            // destructor.
            owner.Reset(3);
            EXPECT_TRUE(owner.IsValid());
        }
        EXPECT_EQ(g_closed, std::vector<int>{3});
        g_closed.clear();
    }
    EXPECT_FALSE(CCounted::IsValid(-5));
    EXPECT_TRUE(CCounted::IsValid(5));
}

TEST_F(UniqueHandle, ResetClosesTheOldValueBeforeItIsForgotten) {
    CCounted owner(1);
    owner.Reset(2);
    EXPECT_EQ(g_closed, std::vector<int>{1});
    EXPECT_EQ(owner.Get(), 2);
    // Resetting to the value already held must not close it, or the owner would keep a dead
    // handle.
    owner.Reset(2);
    EXPECT_EQ(g_closed, std::vector<int>{1});
    owner.Reset();
    EXPECT_EQ(g_closed, (std::vector<int>{1, 2}));
    EXPECT_EQ(owner.Get(), 0);
}

TEST_F(UniqueHandle, ReleaseHandsTheHandleOverUnclosed) {
    int released = 0;
    {
        CCounted owner(4);
        released = owner.Release();
        EXPECT_EQ(owner.Get(), 0);
        EXPECT_FALSE(owner.IsValid());
    }
    EXPECT_EQ(released, 4);
    EXPECT_TRUE(g_closed.empty());
}

TEST_F(UniqueHandle, MovingHandsTheHandleOverAndClosesItOnce) {
    {
        CCounted first(5);
        CCounted second(std::move(first));
        EXPECT_EQ(first.Get(), 0);
        EXPECT_EQ(second.Get(), 5);

        CCounted third(6);
        third = std::move(second);
        // The handle the target held goes at once, the moved one stays.
        EXPECT_EQ(g_closed, std::vector<int>{6});
        EXPECT_EQ(second.Get(), 0);
        EXPECT_EQ(third.Get(), 5);

        // Through the alias, source and target are the same object; it must keep 5 and close
        // nothing.
        CCounted& alias = third;
        third = std::move(alias);
        EXPECT_EQ(third.Get(), 5);
        EXPECT_EQ(g_closed, std::vector<int>{6});
    }
    // At the scope's end third closes 5, while first and second hold 0 and add nothing.
    EXPECT_EQ(g_closed, (std::vector<int>{6, 5}));
}

// GetHandleInformation fails for a closed handle. Handle values can be reused, so ask right after
// the close, before anything else opens a handle.
bool IsOpenKernelHandle(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(KernelHandle, ClosesTheKernelObjectAndTakesBothNoneValues) {
    EXPECT_FALSE(CUniqueHandle<CKernelHandleTraits>::IsValid(NULL));
    EXPECT_FALSE(CUniqueHandle<CKernelHandleTraits>::IsValid(INVALID_HANDLE_VALUE));

    HANDLE raw = CreateEventW(NULL, TRUE, FALSE, NULL);
    ASSERT_TRUE(IsOpenKernelHandle(raw));
    {
        CBaseHandle owner(raw);
        CBaseHandle moved(std::move(owner));
        EXPECT_EQ(owner.Get(), nullptr);
        EXPECT_TRUE(IsOpenKernelHandle(raw));
    }
    EXPECT_FALSE(IsOpenKernelHandle(raw));

    HANDLE kept = CreateEventW(NULL, TRUE, FALSE, NULL);
    {
        CBaseHandle owner(kept);
        EXPECT_EQ(owner.Release(), kept);
    }
    EXPECT_TRUE(IsOpenKernelHandle(kept));
    CloseHandle(kept);
}

}  // namespace
