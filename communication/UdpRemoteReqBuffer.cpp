/*
 * Offers queued requests to the handlers on a thread that runs until Next reports a stop.
 */
#include "communication/UdpRemoteReqBuffer.h"

#include "communication/PackagePool.h"
#include "qrx_base_common/base_log.h"

bool CUdpRemoteReqBuffer::AddHandler(CUdpRequestHandler* handler) {
    m_handlers.push_back(handler);
    return true;
}

bool CUdpRemoteReqBuffer::AddReqPackage(CBasePackage* package) {
    if (!Push(package)) BASE_LOG(kReleaseFailed);
    // The package is queued even when the release failed, so the caller has given it up in both
    // cases.
    return true;
}

void CUdpRemoteReqBuffer::Clear() {
    ReturnAll();
}

unsigned __stdcall CUdpRemoteReqBuffer::ThreadProc(void* argument) {
    CUdpRemoteReqBuffer* self = static_cast<CUdpRemoteReqBuffer*>(argument);
    if (self == NULL) return 0;
    CBasePackage* package = NULL;
    while (self->Next(&self->m_thread, &package)) {
        if (package == NULL) continue;
        for (CUdpRequestHandler* handler : self->m_handlers) {
            // Only the exact value 1 ends the search; after 0, 2 or a negative result the next
            // handler gets the same package.
            if (handler != NULL && handler->HandleRequest(package) == 1) break;
        }
        PackagePoolFree(package);
    }
    return 0;
}
