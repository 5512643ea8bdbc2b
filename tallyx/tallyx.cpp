/*
 * Forwards the entry points to the process's one client, which the first call creates, and answers
 * with false, 0 or no action when it could not be created.
 */
#include "tallyx/tallyx.h"

#include "tallyx/UserCharacteristic.h"
#include "tallyx/project/common/base_log.h"

void TXSetAppId(uint8_t appId) {
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    if (client != NULL) client->SetAppId(appId);
}

void TXSetUnionID(uint16_t unionId) {
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    if (client != NULL) client->SetUnionID(unionId);
}

void TXSetVersion(uint64_t version) {
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    if (client != NULL) client->SetVersion(version);
}

bool TXInit() {
    CLogInOut scope("TXInit");
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    return client != NULL && client->Start();
}

int32_t TXSendEvent(uint32_t eventId, const void* data, uint32_t length, uint8_t mode) {
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    return client != NULL ? client->SendEvent(eventId, data, length, mode) : 0;
}

// Stop has to come first, as it ends the threads that use the client before DeleteInstance frees
// it. An entry point called later would create a new client with default settings.
void TXUninit() {
    CUserCharacteristic* client = CUserCharacteristic::GetInstance();
    if (client == NULL) return;
    client->Stop();
    CUserCharacteristic::DeleteInstance();
}
