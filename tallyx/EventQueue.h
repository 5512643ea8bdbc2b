#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>

#include "communication/CommunicationAddr.h"
#include "qrx_base_common/base_critical.h"

class CUdpSender;
class CUserCharacteristic;

enum {
    EVENT_DATA_MAX = 1024,
    EVENT_QUEUE_LIMIT = 100,
    EVENT_RETRY_CYCLES = 3,
};

// One event held by the client.
struct CEventRecord {
    CEventRecord();
    void Clear();

    uint8_t m_state;  // 1 while it holds an event to deliver
    uint32_t m_eventId;
    int64_t m_time;     // when it was queued, seconds since 1970 UTC
    uint16_t m_wait;    // worker cycles to skip before the next attempt
    uint16_t m_length;  // data bytes, 0 to 1024
    uint8_t m_data[EVENT_DATA_MAX];
};

// The payload of one event datagram: 41 fixed bytes, the data length and the
// data. It owns a copy of the data.
class EventMessage {
public:
    enum { kFixedSize = 41, kHeadSize = 43 };

    EventMessage() = default;
    ~EventMessage() { delete[] m_data; }

    // Keeps a copy of length bytes; false when the copy could not be made.
    bool SetData(const void* data, uint16_t length);
    uint16_t DataLength() const { return m_dataLength; }
    const uint8_t* Data() const { return m_data; }

    uint8_t command = 6;
    uint8_t subCommand = 1;
    uint8_t appId = 0;
    uint8_t machineId[16] = {};
    uint16_t unionId = 0;
    uint64_t version = 0;
    int64_t time = 0;
    uint32_t eventId = 0;

private:
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;

    uint16_t m_dataLength = 0;
    uint8_t* m_data = NULL;
};

// The written count, 0 when the message does not fit the room.
uint32_t WriteEventMessage(const EventMessage& message, uint8_t* out, uint32_t room);
// The data length field and the data: length + 2, or 0 when they do not fit.
uint32_t WriteEventData(const EventMessage& message, uint8_t* out, uint32_t room);
// Send only; true when the datagram was handed to the socket.
bool PostEventMessage(const EventMessage& message, CUdpSender* service,
                      const CCommunicationAddr& address);
// Send and wait; true when an answer of 2 bytes or more came.
bool SendEventMessage(const EventMessage& message, CUdpSender* service,
                      const CCommunicationAddr& address);

// The client's events: at most 100 pending behind the one in flight,
// delivered one at a time in queue order. AddEvent and SendEventNow run on
// any thread; Flush and everything it does to the in-flight record run on the
// worker thread only. The links are set by the client's Start before the
// worker thread starts and cleared by its Stop after the worker has ended.
class CEventQueue {
public:
    CEventQueue();
    ~CEventQueue();

    // length + 4, or 0 for more than 1024 bytes; a full queue drops the event
    // and still gives length + 4.
    int32_t AddEvent(uint32_t eventId, const void* data, uint32_t length);
    // length + 4 when sent, 0 when not, -2 while the event server is unknown.
    int32_t SendEventNow(uint32_t eventId, const void* data, uint32_t length);
    // 1 delivered, 0 nothing sent or the attempt failed, -2 event server unknown.
    int32_t Flush();
    bool PopPending(CEventRecord* into);
    int32_t SendCurrent();

    void Link(CUdpSender* service, CUserCharacteristic* owner);
    size_t PendingCount();
    const CEventRecord& Current() const { return m_current; }

private:
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    // The message with the owner's fields.
    void BuildMessage(EventMessage* message, uint32_t eventId, int64_t time) const;

    CUdpSender* m_pService;         // not owned
    CUserCharacteristic* m_pOwner;  // not owned
    CEventRecord m_current;
    std::deque<CEventRecord> m_pending;
    CBaseCriticalSection m_pendingLock;
};
