#include <gtest/gtest.h>

#include <cstring>

#include "tallyx/MachineId.h"

namespace {

TEST(MachineIdReal, SameIdTwice) {
    unsigned char first[16];
    unsigned char second[16];
    ASSERT_EQ(ComputeMachineId(first), 16);
    ASSERT_EQ(ComputeMachineId(second), 16);
    EXPECT_EQ(memcmp(first, second, 16), 0);
    unsigned char input[kMachineIdInputSize];
    size_t n = BuildMachineIdInput(input);
    printf("input %u:", (unsigned)n);
    for (size_t i = 0; i < n; ++i) printf("%02x", input[i]);
    printf("\n");
}

}  // namespace
