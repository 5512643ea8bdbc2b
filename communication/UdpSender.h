#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "communication/BasePackage.h"
#include "communication/CommandAction.h"
#include "communication/CommunicationAddr.h"
#include "communication/UdpReciver.h"
#include "communication/UdpRemoteRepBuffer.h"
#include "communication/UdpRemoteReqBuffer.h"
#include "communication/UdpSocket.h"

class CUdpSender;

// Holds the service's socket and, once the service is up, the service and
// the receiver the socket reports to.
class CUdpSocketHolder {
public:
    CUdpSocketHolder() : m_pService(NULL), m_pReceiver(NULL) {}

    CUdpSocket m_socket;
    CUdpSender* m_pService;    // not owned
    CUdpReciver* m_pReceiver;  // not owned
};

// Decides from its command byte whether a received package is a request.
typedef bool (*RequestClassifier)(uint8_t command);

// Passes every received package to the request queue when the classifier
// says it is a request, and to the reply queue otherwise.
class CUdpReciverProcessor : public CUdpReciver {
public:
    CUdpReciverProcessor() : m_classifier(NULL), m_pReplyQueue(NULL), m_pRequestQueue(NULL) {}

    int32_t OnPackage(CBasePackage* package, const CCommunicationAddr& sender) override;

    void SetQueues(CUdpRemoteReqBuffer* requests, CUdpRemoteRepBuffer* replies) {
        m_pRequestQueue = requests;
        m_pReplyQueue = replies;
    }
    // Set while the service is stopped.
    void SetClassifier(RequestClassifier classifier) { m_classifier = classifier; }

private:
    RequestClassifier m_classifier;
    CUdpRemoteRepBuffer* m_pReplyQueue;    // not owned
    CUdpRemoteReqBuffer* m_pRequestQueue;  // not owned
};

// The UDP service: one unbound UDP socket with its event thread, the command
// action that pairs requests with replies, and the request and reply queues
// with a thread each.
//
// Start and Stop belong to the owner's thread; GetCommandAction and Send may
// be called from any thread while the service is started. The owner stops
// the threads that send through the service before it calls Stop.
class CUdpSender {
public:
    CUdpSender();
    // Stops the service when the owner has not: its threads must not outlive
    // the queues and the socket they use.
    ~CUdpSender();

    // The bytes the system took for sending, or -1. Packages flagged
    // kFlagScramble go out with their payload scrambled on a copy; raw bytes
    // go out as they are.
    virtual int32_t Send(const void* bytes, uint32_t length, const char* ip, uint16_t port);
    virtual int32_t Send(const void* bytes, uint32_t length, const CCommunicationAddr& address);
    virtual int32_t Send(CBasePackage* package, const char* ip, uint16_t port);
    virtual int32_t Send(CBasePackage* package, const CCommunicationAddr& address);

    // True when the socket was created and its event thread runs. Call Stop
    // afterwards whatever it returned.
    bool Start();
    // Safe after a failed start, and twice.
    void Stop();
    // NULL before the first start; the action stays attached after Stop.
    CUdpCommandAction* GetCommandAction();

    // Requests are those the classifier picks; without one every package is
    // a reply. Set both while the service is stopped.
    void SetRequestClassifier(RequestClassifier classifier);
    bool AddRequestHandler(CUdpRequestHandler* handler);
    // Packages waiting in the two queues.
    size_t GetQueuedCount();

    // Tests replace WinSock's start to make it fail; NULL is WSAStartup.
    static int(WSAAPI* s_wsaStartup)(WORD version, LPWSADATA data);

private:
    CUdpSender(const CUdpSender&) = delete;
    CUdpSender& operator=(const CUdpSender&) = delete;
    friend bool StartUdpService(CUdpSocketHolder* holder, CUdpSender* service,
                                CUdpReciver* receiver);
    friend struct CommunicationTestAccess;

    bool IsSocketBeingCreated();
    int32_t SendDatagram(const void* bytes, uint32_t length, const char* ip, uint16_t port);
    int32_t SendPackage(CBasePackage* package, const char* ip, uint16_t port);

    std::atomic<CUdpSocket*> m_pSocket;  // the holder's socket while WinSock is started
    CUdpSocketHolder m_holder;
    CUdpCommandAction m_commandAction;
    CUdpReciverProcessor m_processor;
    CUdpRemoteReqBuffer m_requestQueue;
    CUdpRemoteRepBuffer m_replyQueue;
};

// WinSock start and socket creation for the service.
bool StartUdpService(CUdpSocketHolder* holder, CUdpSender* service, CUdpReciver* receiver);
