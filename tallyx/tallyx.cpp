#include "tallyx/tallyx.h"

// Placeholder until the client is built: every entry point does nothing and
// reports that nothing was started or queued.
void TXSetAppId(uint8_t) {}
void TXSetUnionID(uint16_t) {}
void TXSetVersion(uint64_t) {}
bool TXInit() { return false; }
int32_t TXSendEvent(uint32_t, const void*, uint32_t, uint8_t) { return 0; }
void TXUninit() {}
