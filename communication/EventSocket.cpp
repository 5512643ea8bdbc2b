/*
 * Runs a Windows socket whose network events are handled on a thread of its own, and turns them
 * into callback codes. The order is Create, then StartEventThread, which ties the socket to an
 * event object and starts the loop in EventThreadProc; the loop calls the On... handlers, and
 * CEventSocket's versions update the state and call Notify. Closing has two paths, chosen by
 * t_eventThreadOwner: a handler closes without waiting, while another thread closes, wakes the
 * event thread and joins it. The atomic m_socket decides which closer owns the handle.
 */
#include "communication/EventSocket.h"

#include <process.h>

#include <cstring>

namespace {

// The socket whose event thread this is, so a handler that closes its own
// socket does not wait for itself.
thread_local base_sock* t_eventThreadOwner = NULL;

}  // namespace

base_sock::base_sock()
    : m_stop(false), m_socket(INVALID_SOCKET), m_hEvent(NULL), m_hEventThread(NULL) {
    InitializeSRWLock(&m_closeLock);
    InitializeSRWLock(&m_sendLock);
}

base_sock::~base_sock() {
    CloseSocket();
}

bool base_sock::StartEventThread() {
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET) return false;
    // A thread that ended on its own (FD_CLOSE, or a handler that closed)
    // leaves its handle behind.
    AcquireSRWLockExclusive(&m_closeLock);
    JoinEventThread();
    ReleaseSRWLockExclusive(&m_closeLock);
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return false;
    // WSAEventSelect also makes the socket non-blocking, so later calls on it can fail with
    // WSAEWOULDBLOCK.
    if (WSAEventSelect(socket, event,
                       FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE) ==
        SOCKET_ERROR) {
        m_stop = true;
        WSACloseEvent(event);
        return false;
    }
    // The new thread reads m_hEvent and m_stop as soon as it runs, so both are set before it is
    // created.
    m_hEvent = event;
    m_stop = false;
    const uintptr_t thread = _beginthreadex(NULL, 0, EventThreadProc, this, 0, NULL);
    if (thread == 0) {
        m_stop = true;
        WSACloseEvent(event);
        m_hEvent = NULL;
        return false;
    }
    m_hEventThread = reinterpret_cast<HANDLE>(thread);
    return true;
}

unsigned __stdcall base_sock::EventThreadProc(void* argument) {
    base_sock* self = static_cast<base_sock*>(argument);
    t_eventThreadOwner = self;
    // Both stay valid until this thread has ended: a closer on another thread
    // waits for it before it closes the event object.
    const SOCKET socket = self->m_socket;
    WSAEVENT event = self->m_hEvent;
    // A handler that closes the socket leaves INVALID_SOCKET in m_socket, so the comparison ends
    // the loop before the closed event object is waited on again.
    while (!self->m_stop && self->m_socket == socket) {
        const DWORD woke = WSAWaitForMultipleEvents(1, &event, FALSE, kEventWaitMs, FALSE);
        if (woke == WSA_WAIT_FAILED || woke == WSA_WAIT_TIMEOUT) continue;
        WSANETWORKEVENTS events;
        memset(&events, 0, sizeof(events));
        // Events from WSACreateEvent are manual-reset; this call resets the event along with the
        // socket's event record, and without it the next wait would return at once. It fails once
        // a closer has closed the socket, and the loop condition then ends the thread.
        if (WSAEnumNetworkEvents(socket, event, &events) == SOCKET_ERROR) continue;
        // One event per wake-up, in this order; the others of the same
        // wake-up are not dispatched.
        const long reported = events.lNetworkEvents;
        if (reported & FD_ACCEPT) {
            self->OnAccept(events.iErrorCode[FD_ACCEPT_BIT]);
        } else if (reported & FD_READ) {
            self->OnReceive(events.iErrorCode[FD_READ_BIT]);
        } else if (reported & FD_CLOSE) {
            self->OnClose(events.iErrorCode[FD_CLOSE_BIT]);
            // CEventSocket's OnClose has closed the event object by now, so the local copy of its
            // handle must not be used again.
            break;
        } else if (reported & FD_CONNECT) {
            self->OnConnect(events.iErrorCode[FD_CONNECT_BIT]);
        } else if (reported & FD_WRITE) {
            self->OnSend(events.iErrorCode[FD_WRITE_BIT]);
        } else if (reported & FD_OOB) {
            self->OnOutOfBand(events.iErrorCode[FD_OOB_BIT]);
        }
    }
    t_eventThreadOwner = NULL;
    return 0;
}

void base_sock::JoinEventThread() {
    // A thread waiting for itself would never wake. The handle is then left for a later join from
    // another thread.
    if (m_hEventThread == NULL || t_eventThreadOwner == this) return;
    WaitForSingleObject(m_hEventThread, INFINITE);
    CloseHandle(m_hEventThread);
    m_hEventThread = NULL;
}

void base_sock::CloseFromEventThread() {
    // The exchange gives the live handle to one closer; a later one gets INVALID_SOCKET and leaves
    // the socket alone.
    const SOCKET socket = m_socket.exchange(INVALID_SOCKET);
    if (socket == INVALID_SOCKET) return;
    closesocket(socket);
    m_stop = true;
    // No other closer touches the event object once this thread has taken
    // the socket: they only join the thread.
    if (m_hEvent != NULL) {
        WSACloseEvent(m_hEvent);
        m_hEvent = NULL;
    }
}

void base_sock::CloseSocket() {
    if (t_eventThreadOwner == this) {
        // The close lock must not be taken here: another closer may hold it while it waits for
        // this very thread, and both would hang.
        CloseFromEventThread();
        return;
    }
    AcquireSRWLockExclusive(&m_closeLock);
    const SOCKET socket = m_socket.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET) {
        closesocket(socket);
        // Set before the event is signalled, so that the woken thread finds the flag and leaves
        // its loop.
        m_stop = true;
        // Wakes the thread now rather than at the end of its wait.
        if (m_hEventThread != NULL && m_hEvent != NULL) WSASetEvent(m_hEvent);
    }
    // Closed before, perhaps by a handler on the event thread, which then
    // closed the event object itself before it ended: only the thread's
    // handle may be left.
    JoinEventThread();
    // Closed only after the join, because the event thread may be waiting on it until then.
    if (m_hEvent != NULL) {
        WSACloseEvent(m_hEvent);
        m_hEvent = NULL;
    }
    ReleaseSRWLockExclusive(&m_closeLock);
}

int base_sock::Send(const void* bytes, int length) {
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET) return -1;
    // SOCKET_ERROR is also -1, so the result alone does not tell a failed send from a missing
    // socket. A stream socket may take fewer bytes than length.
    return send(socket, static_cast<const char*>(bytes), length, 0);
}

int base_sock::Recv(void* buffer, int size) {
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET) return -1;
    return recv(socket, static_cast<char*>(buffer), size, 0);
}

int base_sock::SendToAddr(const char* ip, const void* bytes, int length, uint16_t port) {
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET || ip == NULL) return -1;
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    // inet_addr already returns network byte order; only the port needs converting.
    to.sin_addr.s_addr = inet_addr(ip);
    to.sin_port = htons(port);
    AcquireSRWLockExclusive(&m_sendLock);
    const int sent = sendto(socket, static_cast<const char*>(bytes), length, 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // Read before the lock is released and put back afterwards, so the caller's WSAGetLastError
    // still reports on sendto.
    const int error = WSAGetLastError();
    ReleaseSRWLockExclusive(&m_sendLock);
    WSASetLastError(error);
    return sent;
}

int base_sock::RecvFromAddr(void* buffer, char* outIp, uint16_t* outPort) {
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET) return -1;
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    int fromLength = sizeof(from);
    // No size is passed in, so the buffer must hold at least kDatagramSize (1500) bytes. A longer
    // datagram makes recvfrom fail with WSAEMSGSIZE.
    const int got = recvfrom(socket, static_cast<char*>(buffer), kDatagramSize, 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got > 0) {
        if (outIp != NULL) {
            const char* text = inet_ntoa(from.sin_addr);
            memset(outIp, 0, kIpTextSize);
            if (text != NULL) strncpy(outIp, text, kIpTextSize - 1);
        }
        if (outPort != NULL) *outPort = ntohs(from.sin_port);
    }
    return got;
}

bool base_sock::GetLocalAddress(sockaddr_in* local) {
    memset(local, 0, sizeof(*local));
    int length = sizeof(*local);
    const SOCKET socket = m_socket;
    return socket != INVALID_SOCKET &&
           getsockname(socket, reinterpret_cast<sockaddr*>(local), &length) == 0;
}

uint16_t base_sock::GetSockPort() {
    sockaddr_in local;
    return GetLocalAddress(&local) ? ntohs(local.sin_port) : 0;
}

std::string base_sock::GetSockIp() {
    sockaddr_in local;
    const char* text = GetLocalAddress(&local) ? inet_ntoa(local.sin_addr) : NULL;
    return text != NULL ? text : "0.0.0.0";
}

CEventSocket::CEventSocket() : m_callback(NULL), m_state(0), m_userData(NULL) {}

CEventSocket::~CEventSocket() {
    Close();
}

void CEventSocket::Notify(uint8_t code) {
    if (m_callback != NULL) m_callback(this, code, m_userData);
}

bool CEventSocket::Create(int protocol) {
    m_state = SOCKET_STATE_CREATING;
    // Close leaves the state at CLOSED, so if socket() fails below, the state is CLOSED and
    // Connect refuses.
    Close();
    const bool stream = protocol == IPPROTO_TCP;
    const SOCKET created = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, protocol);
    if (created == INVALID_SOCKET) return false;
    m_socket = created;
    m_state = SOCKET_STATE_CREATED;
    return true;
}

bool CEventSocket::Connect(const sockaddr_in* address) {
    const uint8_t state = m_state;
    if (state == SOCKET_STATE_CREATING || state == SOCKET_STATE_CLOSED) return false;
    m_state = SOCKET_STATE_CONNECTING;
    const SOCKET socket = m_socket;
    if (socket == INVALID_SOCKET || address == NULL) {
        m_state = SOCKET_STATE_CONNECT_FAILED;
        return false;
    }
    // On a non-blocking socket WSAEWOULDBLOCK means the connection is under way. It counts as
    // success here; OnConnect later confirms the state or changes it to failed.
    if (connect(socket, reinterpret_cast<const sockaddr*>(address), sizeof(sockaddr_in)) == 0 ||
        WSAGetLastError() == WSAEWOULDBLOCK) {
        m_state = SOCKET_STATE_CONNECTED;
        return true;
    }
    m_state = SOCKET_STATE_CONNECT_FAILED;
    return false;
}

void CEventSocket::Close() {
    CloseSocket();
    m_state = SOCKET_STATE_CLOSED;
}

// A read, write or out-of-band event with an error means the socket is gone.
void CEventSocket::NotifyUnlessFailed(int error, uint8_t code) {
    if (error != 0) {
        // Closing comes first, so the callback already sees the closed state. A read event (1)
        // with an error thus reaches it as code 8.
        Close();
        code = SOCKET_EVENT_CLOSED;
    }
    Notify(code);
}

void CEventSocket::OnReceive(int error) {
    NotifyUnlessFailed(error, SOCKET_EVENT_READ);
}
void CEventSocket::OnSend(int error) {
    NotifyUnlessFailed(error, SOCKET_EVENT_WRITE);
}
void CEventSocket::OnOutOfBand(int error) {
    NotifyUnlessFailed(error, SOCKET_EVENT_OUT_OF_BAND);
}

void CEventSocket::OnAccept(int error) {
    // Nothing here accepts the connection; that is left to the callback. An error is dropped and
    // the socket stays open.
    if (error == 0) Notify(SOCKET_EVENT_ACCEPT);
}

void CEventSocket::OnClose(int error) {
    Close();
    Notify(SOCKET_EVENT_CLOSED);
}

void CEventSocket::OnConnect(int error) {
    if (error == 0) {
        m_state = SOCKET_STATE_CONNECTED;
        Notify(SOCKET_EVENT_CONNECTED);
    } else {
        // The socket is not closed on this path; its owner still has to do that.
        m_state = SOCKET_STATE_CONNECT_FAILED;
        Notify(SOCKET_EVENT_CONNECT_FAILED);
    }
}
