#pragma once

#include <cstdint>

// The statistics client's entry points. The installer calls them on its
// user-interface thread: the three setters and TXInit once its main window
// exists, TXSendEvent when the user confirms quitting, and TXUninit from the
// main window's final message.

enum {
    TX_EVENT_QUEUED = 0,     // queued and delivered by the client's worker
    TX_EVENT_IMMEDIATE = 1,  // sent at once on the caller's thread
};

void TXSetAppId(uint8_t appId);
void TXSetUnionID(uint16_t unionId);
void TXSetVersion(uint64_t version);
bool TXInit();
int32_t TXSendEvent(uint32_t eventId, const void* data, uint32_t length, uint8_t mode);
void TXUninit();
