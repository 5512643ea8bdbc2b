/*
 * Pins down the behaviour of the plain communication address and of the variant that switches
 * between two ports. The first tests cover defaults, comparison and copying; the later ones drive
 * MarkFailure and MarkSuccess and check the chosen port and the failure counts after each step.
 * The steps of one address build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "communication/CommunicationAddr.h"

namespace {

CCommunicationAddr Make(const char* ip, uint16_t port, const char* domain, uint8_t tagA,
                        uint8_t tagB) {
    CCommunicationAddr address;
    address.SetIp(ip);
    address.SetPort(port);
    address.SetDomain(domain);
    address.SetTagA(tagA);
    address.SetTagB(tagB);
    return address;
}

TEST(CommunicationAddr, StartsWithTheDefaults) {
    CCommunicationAddr address;
    EXPECT_EQ(address.GetPort(), 9600);
    EXPECT_EQ(address.GetTagA(), 0);
    EXPECT_EQ(address.GetTagB(), 4);
    EXPECT_STREQ(address.GetIp(), CCommunicationAddr::kDefaultIp);
    EXPECT_STREQ(address.GetDomain(), "");
}

TEST(CommunicationAddr, IsEqualComparesIpTextAndPortOnly) {
    struct Case {
        const char* name;
        CCommunicationAddr other;
        bool equal;
    };
    const CCommunicationAddr base = Make("10.1.2.3", 3800, "a.example", 1, 2);
    const Case kCases[] = {
        {"other domain and tags", Make("10.1.2.3", 3800, "b.example", 7, 9), true},
        {"other port", Make("10.1.2.3", 3850, "a.example", 1, 2), false},
        {"leading zero in the text", Make("10.1.2.03", 3800, "a.example", 1, 2), false},
        {"other case of nothing", Make("10.1.2.3 ", 3800, "a.example", 1, 2), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base.IsEqual(c.other), c.equal);
        // Asked the other way round as well, since equality must not depend on which side is
        // called.
        EXPECT_EQ(c.other.IsEqual(base), c.equal);
    }
}

TEST(CommunicationAddr, AssignCopiesEveryField) {
    CCommunicationAddr target;
    target.Assign(Make("192.0.2.7", 1234, "host.example", 5, 6));
    EXPECT_STREQ(target.GetIp(), "192.0.2.7");
    EXPECT_EQ(target.GetPort(), 1234);
    EXPECT_STREQ(target.GetDomain(), "host.example");
    EXPECT_EQ(target.GetTagA(), 5);
    EXPECT_EQ(target.GetTagB(), 6);
    // A null IP is accepted and clears the text rather than keeping the old one.
    target.SetIp(NULL);
    EXPECT_STREQ(target.GetIp(), "");
}

// Each failure after the first adds one to the active port's count and then picks the port again:
// B when A's count is greater than B's plus 3, otherwise A.
TEST(CommunicationAddrByMultiplePort, FailOverOfTheDispatchPorts) {
    CCommunicationAddrByMultiplePort address;
    EXPECT_TRUE(address.NeedsResolve());
    address.SetPort(3800);
    address.SetPortA(3800);
    address.SetPortB(3850);
    struct Step {
        uint16_t port;
        uint32_t failuresA;
        uint32_t failuresB;
        bool activeA;
    };
    // Each row is the state after one more MarkFailure.
    const Step kSteps[] = {
        {3800, 0, 0, true},  // the first only activates A
        {3800, 1, 0, true},  {3800, 2, 0, true},
        {3800, 3, 0, true},  {3850, 4, 0, false},  // 4 > 0 + 3
        {3800, 4, 1, true},                        // 4 > 1 + 3 is false
        {3850, 5, 1, false},
    };
    // Counted from 1 in the trace, so a failed check names the row of kSteps.
    int step = 0;
    for (const Step& s : kSteps) {
        SCOPED_TRACE(++step);
        address.MarkFailure();
        EXPECT_EQ(address.GetPort(), s.port);
        EXPECT_EQ(address.GetPortA().failures, s.failuresA);
        EXPECT_EQ(address.GetPortB().failures, s.failuresB);
        EXPECT_EQ(address.GetPortA().active, s.activeA ? 1 : 0);
        EXPECT_EQ(address.GetPortB().active, s.activeA ? 0 : 1);
    }
    // On B now: a success clears only B's count.
    address.MarkSuccess();
    EXPECT_EQ(address.GetPortA().failures, 5u);
    EXPECT_EQ(address.GetPortB().failures, 0u);
    EXPECT_EQ(address.GetPort(), 3850);
    // 5 > 1 + 3: a failure on B stays on B until A no longer leads by more than 3.
    address.MarkFailure();
    // B's count went from 0 to 1 here, and 5 > 1 + 3 still holds.
    EXPECT_EQ(address.GetPort(), 3850);
    address.MarkFailure();
    // B's count is now 2, and 5 > 2 + 3 is false, so A is chosen again.
    EXPECT_EQ(address.GetPort(), 3800);
}

// With one port set there is nothing to fail over to, so the lead of 3 that would switch ports has
// no effect. With none set, the default port 9600 stays.
TEST(CommunicationAddrByMultiplePort, OnePortOrNone) {
    struct Case {
        const char* name;
        uint16_t portA;
        uint16_t portB;
        uint16_t expectedPort;
    };
    const Case kCases[] = {
        {"neither set: nothing changes", 0, 0, 9600},
        {"only A: A however often it fails", 3800, 0, 3800},
        {"only B: B from the first failure", 0, 3850, 3850},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CCommunicationAddrByMultiplePort address;
        address.SetPortA(c.portA);
        address.SetPortB(c.portB);
        // Ten failures give a count of 9, because the first only activates the port. Ten also
        // takes A's count well past the lead of 3, which proves that an unset B is not chosen.
        for (int i = 0; i < 10; ++i) {
            address.MarkFailure();
            EXPECT_EQ(address.GetPort(), c.expectedPort);
        }
        EXPECT_STREQ(address.GetIp(), CCommunicationAddr::kDefaultIp);
        if (c.portA != 0) {
            EXPECT_EQ(address.GetPortA().failures, 9u);
        }
        if (c.portB != 0) {
            EXPECT_EQ(address.GetPortB().failures, 9u);
        }
        // With no port to activate, neither side may become active.
        if (c.portA == 0 && c.portB == 0) {
            EXPECT_EQ(address.GetPortA().active, 0);
            EXPECT_EQ(address.GetPortB().active, 0);
        }
    }
}

}  // namespace
