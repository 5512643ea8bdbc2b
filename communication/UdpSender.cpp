/*
 * Runs a UDP service that sorts received packages onto a request queue or a reply queue, each with
 * its own thread, and sends bytes or packages through one socket. Start brings up the queues and
 * their threads before the socket, so an arriving package already has somewhere to go. Stop works
 * from the socket inwards. Senders test the shared m_pSocket pointer, which is set once WinSock
 * has started and cleared by Stop.
 */
#include "communication/UdpSender.h"

#include <cstring>

#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "qrx_base_common/base_log.h"

// Null stands for WSAStartup, so the pointer is constant initialised.
int(WSAAPI* CUdpSender::s_wsaStartup)(WORD, LPWSADATA) = NULL;

namespace {

const char kNotCreated[] = "udp service is not created";
const char kNotCreatedLine[] = "udp service is not created\n";

}  // namespace

// Hands the package on exactly once, to a queue or back to the pool. A package the classifier
// picks still goes to the reply queue when no request queue is set.
int32_t CUdpReciverProcessor::OnPackage(CBasePackage* package, const CCommunicationAddr&) {
    if (m_classifier != NULL && m_classifier(package->GetCommand()) && m_pRequestQueue != NULL) {
        m_pRequestQueue->AddReqPackage(package);
    } else if (m_pReplyQueue != NULL) {
        m_pReplyQueue->AddRepPackage(package);
    } else {
        PackagePoolFree(package);
    }
    return 0;
}

CUdpSender::CUdpSender() : m_pSocket(NULL) {}

CUdpSender::~CUdpSender() {
    Stop();
}

// Wires socket, service and receiver together before CreateUdpService, because that call starts
// the event thread that uses the callback. If creation fails, the pointers and the WinSock flag
// stay set, and Stop undoes them.
bool StartUdpService(CUdpSocketHolder* holder, CUdpSender* service, CUdpReciver* receiver) {
    WSADATA data;
    int(WSAAPI * start)(WORD, LPWSADATA) = CUdpSender::s_wsaStartup;
    if (start == NULL) start = WSAStartup;
    // On failure nothing has been wired yet, so sends keep returning -1 and Stop has no WSAStartup
    // to balance.
    if (start(MAKEWORD(2, 2), &data) != 0) return false;
    CUdpSocket* socket = &holder->m_socket;
    socket->SetWinsockStarted(true);
    holder->m_pService = service;
    holder->m_pReceiver = receiver;
    service->m_pSocket = socket;
    receiver->SetSocket(socket);
    socket->SetCallback(CUdpReciver::SocketEventProc, receiver);
    return socket->CreateUdpService();
}

bool CUdpSender::Start() {
    PackagePoolCreate();
    m_commandAction.SetService(this);
    m_replyQueue.SetCommandAction(&m_commandAction);
    m_replyQueue.GetThread().Start(CUdpRemoteRepBuffer::ThreadProc, &m_replyQueue);
    m_requestQueue.GetThread().Start(CUdpRemoteReqBuffer::ThreadProc, &m_requestQueue);
    // Must precede the socket: without queues OnPackage would drop packages into the pool.
    m_processor.SetQueues(&m_requestQueue, &m_replyQueue);
    return StartUdpService(&m_holder, this, &m_processor);
}

void CUdpSender::Stop() {
    // The producer first: once the socket is closed no datagram is handed on.
    m_holder.m_socket.Close();
    // Still NULL when WinSock never started. From here on new sends find no socket and return -1.
    if (m_holder.m_pService != NULL) m_holder.m_pService->m_pSocket = NULL;
    if (m_holder.m_pReceiver != NULL) m_holder.m_pReceiver->SetSocket(NULL);
    m_holder.m_socket.CleanupWinsock();
    m_replyQueue.GetThread().Stop();
    m_requestQueue.GetThread().Stop();
    // Both threads have been joined by now, so neither can be working on a queue while it is
    // emptied.
    m_replyQueue.Clear();
    m_requestQueue.Clear();
    m_commandAction.ClearPending();
    // The destructor also brings a never started service here, when there may be no pool.
    if (PackagePoolExists()) PackagePoolClear();
}

CUdpCommandAction* CUdpSender::GetCommandAction() {
    return m_commandAction.GetService() != NULL ? &m_commandAction : NULL;
}

void CUdpSender::SetRequestClassifier(RequestClassifier classifier) {
    m_processor.SetClassifier(classifier);
}

bool CUdpSender::AddRequestHandler(CUdpRequestHandler* handler) {
    return m_requestQueue.AddHandler(handler);
}

size_t CUdpSender::GetQueuedCount() {
    // The counts are read one after the other, so the sum is only a snapshot while the threads
    // run.
    return m_replyQueue.GetCount() + m_requestQueue.GetCount();
}

bool CUdpSender::IsSocketBeingCreated() {
    CUdpSocket* socket = m_pSocket;
    return socket != NULL && socket->GetState() == SOCKET_STATE_CREATING;
}

int32_t CUdpSender::SendDatagram(const void* bytes, uint32_t length, const char* ip,
                                 uint16_t port) {
    // Read once into a local: Stop may clear the member between the test and the use.
    CUdpSocket* socket = m_pSocket;
    if (socket == NULL) return -1;
    return socket->SendTo(ip, bytes, static_cast<int>(length), port);
}

int32_t CUdpSender::SendPackage(CBasePackage* package, const char* ip, uint16_t port) {
    if (package == NULL) return -1;
    const int32_t length = package->GetDataLength(0);
    // Also bounds the memcpy into the stack copy below.
    if (length < 0 || length > CBasePackage::kCapacity) return -1;
    const uint8_t* datagram = package->GetBuffer(0);
    if ((package->GetFlags() & CBasePackage::kFlagScramble) == 0) {
        return SendDatagram(datagram, static_cast<uint32_t>(length), ip, port);
    }
    // A copy, so the package stays plain and a resend scrambles afresh.
    uint8_t copy[CBasePackage::kCapacity];
    memcpy(copy, datagram, static_cast<size_t>(length));
    // The header goes out plain.
    XorPayload(copy + CBasePackage::kHeaderSize, length - CBasePackage::kHeaderSize);
    return SendDatagram(copy, static_cast<uint32_t>(length), ip, port);
}

// A stopped service fails silently; a socket still being created also logs a line.
int32_t CUdpSender::Send(const void* bytes, uint32_t length, const char* ip, uint16_t port) {
    if (m_pSocket == NULL) return -1;
    if (IsSocketBeingCreated()) {
        BASE_LOG(kNotCreatedLine);
        return -1;
    }
    return SendDatagram(bytes, length, ip, port);
}

int32_t CUdpSender::Send(const void* bytes, uint32_t length, const CCommunicationAddr& address) {
    if (m_pSocket == NULL) return -1;
    if (IsSocketBeingCreated()) {
        BASE_LOG(kNotCreatedLine);
        return -1;
    }
    return SendDatagram(bytes, length, address.GetIp(), address.GetPort());
}

// A null package gives -1 as well, from SendPackage.
int32_t CUdpSender::Send(CBasePackage* package, const char* ip, uint16_t port) {
    if (m_pSocket == NULL) return -1;
    if (IsSocketBeingCreated()) {
        BASE_LOG(kNotCreatedLine);
        return -1;
    }
    return SendPackage(package, ip, port);
}

int32_t CUdpSender::Send(CBasePackage* package, const CCommunicationAddr& address) {
    if (m_pSocket == NULL) return -1;
    if (IsSocketBeingCreated()) {
        BASE_LOG(kNotCreated);
        return -1;
    }
    return SendPackage(package, address.GetIp(), address.GetPort());
}
