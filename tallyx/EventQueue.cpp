/*
 * Queues events and delivers them one at a time to an event server. AddEvent puts a time-stamped
 * record into a bounded list under a lock; Flush moves the front record into m_current and keeps
 * it there until the server answers, pausing for some calls after a failure. SendEventNow skips
 * the queue and tries once. Both paths fill an EventMessage from the owner's identity, serialise
 * it and run it as a request. Link has to supply the service and owner before anything can be
 * sent, though events may be queued earlier.
 */
#include "tallyx/EventQueue.h"

#include <cstring>
#include <new>

#include "tallyx/StatMessages.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"

CEventRecord::CEventRecord() {
    Clear();
    // Must follow Clear, which zeroes the time.
    m_time = TallyxTiming().getTime();
}

void CEventRecord::Clear() {
    // State 0 marks an empty record; Flush relies on it to know that m_current is free.
    m_state = 0;
    m_eventId = 0;
    m_time = 0;
    m_wait = 0;
    m_length = 0;
    memset(m_data, 0, sizeof(m_data));
}

// The old data is freed first, so data must not point into this message's own buffer. False means
// only that memory ran out, and the message is then left without data; null or zero-length input
// clears it and succeeds.
bool EventMessage::SetData(const void* data, uint16_t length) {
    delete[] m_data;
    m_data = NULL;
    m_dataLength = 0;
    if (data == NULL || length == 0) return true;
    m_data = new (std::nothrow) uint8_t[length];
    if (m_data == NULL) return false;
    memcpy(m_data, data, length);
    m_dataLength = length;
    return true;
}

uint32_t WriteEventData(const EventMessage& message, uint8_t* out, uint32_t room) {
    const uint32_t length = message.DataLength();
    // 0 means that it does not fit. An empty payload still writes its length field and returns 2,
    // so the two cases stay distinct.
    if (length + 2 > room) return 0;
    CByteWriter writer(out, room);
    writer.Put16(static_cast<uint16_t>(length));
    if (length != 0) writer.PutBytes(message.Data(), length);
    return length + 2;
}

uint32_t WriteEventMessage(const EventMessage& message, uint8_t* out, uint32_t room) {
    if (room < EventMessage::kFixedSize) return 0;
    CByteWriter writer(out, room);
    writer.Put8(message.command);
    writer.Put8(message.subCommand);
    writer.Put8(message.appId);
    writer.PutBytes(message.machineId, sizeof(message.machineId));
    writer.Put16(message.unionId);
    writer.Put64(message.version);
    writer.Put64(static_cast<uint64_t>(message.time));
    writer.Put32(message.eventId);
    // The payload is placed at kFixedSize, so the fields written above must add up to exactly
    // that; adding or resizing a field means changing the constant too.
    const uint32_t data =
        WriteEventData(message, out + EventMessage::kFixedSize, room - EventMessage::kFixedSize);
    return data != 0 ? EventMessage::kFixedSize + data : 0;
}

namespace {

RequestOutcome RunEventRequest(const EventMessage& message, CUdpSender* service,
                               const CCommunicationAddr& address, CGatheredAnswer* answer) {
    uint8_t bytes[EventMessage::kHeadSize + EVENT_DATA_MAX];
    const uint32_t length = WriteEventMessage(message, bytes, sizeof(bytes));
    // A message too long for the buffer fails here, before anything is sent.
    if (length == 0) return REQUEST_FAILED;
    return RunStatRequest(service, address, 0, bytes, length, answer);
}

}  // namespace

bool PostEventMessage(const EventMessage& message, CUdpSender* service,
                      const CCommunicationAddr& address) {
    // Without an answer object only the fact of an answer counts, not its content;
    // SendEventMessage also demands a usable answer of at least 2 bytes.
    return RunEventRequest(message, service, address, NULL) == REQUEST_ANSWERED;
}

bool SendEventMessage(const EventMessage& message, CUdpSender* service,
                      const CCommunicationAddr& address) {
    CGatheredAnswer answer;
    return RunEventRequest(message, service, address, &answer) == REQUEST_ANSWERED &&
           answer.usable && answer.length >= 2;
}

CEventQueue::CEventQueue() : m_pService(NULL), m_pOwner(NULL) {}

CEventQueue::~CEventQueue() {
    // Whatever is still pending or in flight is dropped, never stored.
    m_pendingLock.Enter();
    m_pending.clear();
    m_pendingLock.Leave();
}

// Only the pointers are kept and the destructor frees neither, so both objects must outlive any
// sending.
void CEventQueue::Link(CUdpSender* service, CUserCharacteristic* owner) {
    m_pService = service;
    m_pOwner = owner;
}

int32_t CEventQueue::AddEvent(uint32_t eventId, const void* data, uint32_t length) {
    if (length > EVENT_DATA_MAX) return 0;
    CEventRecord record;
    record.m_state = 1;
    record.m_wait = 0;
    record.m_eventId = eventId;
    if (length >= 1 && data != NULL) {
        record.m_length = static_cast<uint16_t>(length);
        memcpy(record.m_data, data, length);
    }
    m_pendingLock.Enter();
    if (m_pending.size() < EVENT_QUEUE_LIMIT) {
        // Catching here also makes sure that the lock is left below.
        try {
            m_pending.push_back(record);
        } catch (...) {
            // Out of memory: the event is dropped like one over the limit.
        }
    }
    m_pendingLock.Leave();
    // Reports the size, not whether the event was stored: 10 bytes give 14 even when the queue was
    // full. 0 is returned only for data over the limit.
    return static_cast<int32_t>(length + 4);
}

size_t CEventQueue::PendingCount() {
    m_pendingLock.Enter();
    const size_t count = m_pending.size();
    m_pendingLock.Leave();
    return count;
}

// Uses m_pOwner unchecked; SendEventNow and Flush test it before they get here.
void CEventQueue::BuildMessage(EventMessage* message, uint32_t eventId, int64_t time) const {
    message->appId = CUserCharacteristic::GetAppIdByte();
    m_pOwner->GetMachineId(message->machineId);
    message->unionId = m_pOwner->GetUnionId();
    message->version = m_pOwner->GetVersion();
    message->time = time;
    message->eventId = eventId;
}

int32_t CEventQueue::SendEventNow(uint32_t eventId, const void* data, uint32_t length) {
    if (length > EVENT_DATA_MAX) return 0;
    if (m_pService == NULL || m_pOwner == NULL) return 0;
    CCommunicationAddr address;
    // -2 tells the caller that the owner supplied no server address, as opposed to 0 for other
    // failures.
    if (!m_pOwner->CopyEventServer(&address)) return -2;
    EventMessage message;
    BuildMessage(&message, eventId, TallyxTiming().getTime());
    if (length >= 1 && data != NULL && !message.SetData(data, static_cast<uint16_t>(length))) {
        return 0;
    }
    return PostEventMessage(message, m_pService, address) ? static_cast<int32_t>(length + 4) : 0;
}

bool CEventQueue::PopPending(CEventRecord* into) {
    // Copying and removing under one hold of the lock keeps two callers from taking the same
    // record.
    m_pendingLock.Enter();
    const bool any = !m_pending.empty();
    if (any) {
        *into = m_pending.front();
        m_pending.pop_front();
    }
    m_pendingLock.Leave();
    return any;
}

// Returns 1 when a record was delivered, -2 without a server address and 0 otherwise. m_current is
// used outside the lock, so calls must not overlap.
int32_t CEventQueue::Flush() {
    if (m_pService == NULL || m_pOwner == NULL) return 0;
    if (m_current.m_state == 0 && !PopPending(&m_current)) return 0;
    // A wait of 3 makes the next three calls return 0 while counting down, and the fourth sends
    // again.
    if (m_current.m_wait != 0) {
        --m_current.m_wait;
        return 0;
    }
    const int32_t result = SendCurrent();
    if (result == 0) {
        m_current.m_wait = EVENT_RETRY_CYCLES;
        return 0;
    }
    // No wait is set here, so the record stays in m_current and the next call tries it at once.
    if (result == -2) return -2;
    m_current.Clear();
    return 1;
}

int32_t CEventQueue::SendCurrent() {
    CCommunicationAddr address;
    if (!m_pOwner->CopyEventServer(&address)) return -2;
    EventMessage message;
    // The time of queueing, not of sending, on every attempt.
    BuildMessage(&message, m_current.m_eventId, m_current.m_time);
    // Running out of memory counts as a failed send, so Flush keeps the record and retries it
    // after the wait.
    if (m_current.m_length > 0 && !message.SetData(m_current.m_data, m_current.m_length)) {
        return 0;
    }
    return SendEventMessage(message, m_pService, address) ? 1 : 0;
}
