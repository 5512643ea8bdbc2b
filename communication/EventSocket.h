#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

// One Windows socket and the thread that waits for its network events
// (WSAEventSelect) and turns each into a virtual call. The handlers run on
// the event thread; CloseSocket may be called from any thread, and when it
// returns on another thread no handler runs any more. Derived classes close
// the socket in their own destructors, before their parts are gone.
class base_sock {
public:
    base_sock();
    virtual ~base_sock();
    virtual void OnReceive(int error) {}
    virtual void OnSend(int error) {}
    virtual void OnAccept(int error) {}
    virtual void OnClose(int error) {}
    virtual void OnConnect(int error) {}
    virtual void OnOutOfBand(int error) {}

    // Selects all six network events and starts the event thread.
    bool StartEventThread();
    // Closes the socket, ends the event thread and closes the event object.
    void CloseSocket();

    // For a connected socket; -1 without a socket.
    int Send(const void* bytes, int length);
    int Recv(void* buffer, int size);
    // sendto the IPv4 dotted text and port; the result of sendto.
    int SendToAddr(const char* ip, const void* bytes, int length, uint16_t port);
    // recvfrom into 1500 bytes; the sender's IP text (16 bytes) and port are
    // written to the outs given when the result is above 0.
    int RecvFromAddr(void* buffer, char* outIp, uint16_t* outPort);
    // The local port and address as getsockname reports them; 0 and
    // "0.0.0.0" while the socket has none.
    uint16_t GetSockPort();
    std::string GetSockIp();

    SOCKET GetSocket() const { return m_socket; }
    bool HasEventThread() const { return m_hEventThread != NULL; }

    static unsigned __stdcall EventThreadProc(void* self);

    enum { kDatagramSize = 1500, kIpTextSize = 16, kEventWaitMs = 1000 };

protected:
    // The socket handle is taken with an exchange, so a handler that closes
    // and the owner that closes never both close it. Joins under the close
    // lock.
    void JoinEventThread();
    // A handler closing its own socket: the loop ends when it returns.
    void CloseFromEventThread();
    // False while the socket has no local address.
    bool GetLocalAddress(sockaddr_in* local);

    std::atomic<bool> m_stop;
    std::atomic<SOCKET> m_socket;
    WSAEVENT m_hEvent;
    HANDLE m_hEventThread;
    // Closers on threads other than the event thread take turns, so one of
    // them joins the thread and releases its handle, and the other returns
    // only after that. The event thread never takes it.
    SRWLOCK m_closeLock;
    // Datagram sends take turns: Wine answers a send on a non-blocking socket
    // that meets another thread's send under way with WSAEWOULDBLOCK, and the
    // datagram is lost.
    SRWLOCK m_sendLock;
};

class CEventSocket;

// Told of every event with a small code (SOCKET_EVENT_...); runs on the
// event thread.
typedef void (*EventSocketCallback)(CEventSocket* socket, uint8_t code, void* userData);

enum {
    SOCKET_STATE_CREATING = 1,
    SOCKET_STATE_CREATED = 2,
    SOCKET_STATE_CONNECTING = 5,
    SOCKET_STATE_CONNECTED = 6,
    SOCKET_STATE_CONNECT_FAILED = 7,
    SOCKET_STATE_CLOSED = 8,
};

enum {
    SOCKET_EVENT_READ = 1,
    SOCKET_EVENT_WRITE = 2,
    SOCKET_EVENT_OUT_OF_BAND = 3,
    SOCKET_EVENT_ACCEPT = 4,
    SOCKET_EVENT_CONNECTED = 6,
    SOCKET_EVENT_CONNECT_FAILED = 7,
    SOCKET_EVENT_CLOSED = 8,
};

// Turns the socket's events into callback codes and keeps a connection state.
class CEventSocket : public base_sock {
public:
    CEventSocket();
    ~CEventSocket() override;

    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnAccept(int error) override;
    void OnClose(int error) override;
    void OnConnect(int error) override;
    void OnOutOfBand(int error) override;

    // A fresh Internet socket: stream for protocol 6, datagram otherwise.
    bool Create(int protocol);
    bool Connect(const sockaddr_in* address);
    void Close();

    // Set before the socket is created.
    void SetCallback(EventSocketCallback callback, void* userData) {
        m_callback = callback;
        m_userData = userData;
    }
    uint8_t GetState() const { return m_state; }

private:
    friend struct CommunicationTestAccess;
    void Notify(uint8_t code);
    void NotifyUnlessFailed(int error, uint8_t code);

    EventSocketCallback m_callback;
    std::atomic<uint8_t> m_state;
    void* m_userData;  // not owned; handed to the callback
};
