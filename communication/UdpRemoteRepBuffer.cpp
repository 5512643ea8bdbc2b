/*
 * Hands queued replies to the command action on a thread that runs until Next reports a stop.
 */
#include "communication/UdpRemoteRepBuffer.h"

#include "communication/CommandAction.h"
#include "communication/PackagePool.h"
#include "qrx_base_common/base_log.h"

bool CUdpRemoteRepBuffer::AddRepPackage(CBasePackage* package) {
    if (!Push(package)) BASE_LOG(kReleaseFailed);
    // True even after a failed release: the package is queued by then, and the caller must not
    // free it.
    return true;
}

void CUdpRemoteRepBuffer::Clear() {
    ReturnAll();
}

unsigned __stdcall CUdpRemoteRepBuffer::ThreadProc(void* argument) {
    CUdpRemoteRepBuffer* self = static_cast<CUdpRemoteRepBuffer*>(argument);
    if (self == NULL) return 0;
    CBasePackage* package = NULL;
    while (self->Next(&self->m_thread, &package)) {
        if (package == NULL) continue;
        CUdpCommandAction* action = self->m_pCommandAction;
        // When OnReply returns true, the package is no longer this thread's to free.
        if (action == NULL || !action->OnReply(package)) PackagePoolFree(package);
    }
    return 0;
}
