#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "communication/BasePackage.h"
#include "communication/CommunicationAddr.h"

class COptex;

enum {
    PAIR_STATE_NEW = 1,
    PAIR_STATE_ERROR = 2,
    PAIR_STATE_SENT = 5,
    PAIR_STATE_TIMEOUT = 6,
    PAIR_STATE_COMPLETE = 7,
    PAIR_STATE_STOPPED = 8,
};

// One request and the reply parts that carry its sequence, filed under the
// request's sequence. The thread that made the request creates, waits on and
// releases the pair; while the pair is pending, the UDP service's reply thread
// adds parts under the command action's pending lock.
class CPackagePair final : public base_hash_value<uint32_t> {
public:
    CPackagePair(uint8_t state, uint8_t retryLimit, uint32_t timeoutSeconds);
    ~CPackagePair();

    uint32_t Hash(uint32_t buckets) const override;
    uint32_t GetKey() const override;

    // Resets the event, expects one part, forgets the received set and empties
    // the request; the stored replies stay.
    void ClearReplies();
    // Returns every stored reply to the package pool.
    void ReleaseReplies();
    // Forgets the parts received so far for a resend: event reset, one part
    // expected, received set cleared, replies back to the pool; the request
    // stays as it is.
    void DropReplies();
    // Takes the reply unless its part index was received before.
    bool AddReply(CBasePackage* reply);
    void CheckComplete();
    // Waits for the parts, the stop event or the time-out, which every stored
    // part restarts; replyLock, when given, is the lock AddReply runs under.
    uint8_t Wait(HANDLE stopEvent, COptex* replyLock = NULL);
    // The part count of the first stored reply; a stored reply whose header
    // says 0 counts as one part, as on the wire. 0 when none is stored.
    uint8_t GetReplyPartCount() const;
    // The reply at that position in arrival order; the pair keeps it.
    CBasePackage* GetReplyPart(int32_t index) const;
    // The stored reply with that part index, NULL when none came; the pair
    // keeps it. Datagrams keep no order, so an answer is joined by this.
    CBasePackage* FindReplyPart(uint8_t partIndex) const;

    CBasePackage* GetRequest() const { return m_pRequest; }
    uint8_t GetState() const { return m_state; }
    void SetState(uint8_t state) { m_state = state; }
    uint8_t GetRetryLimit() const { return m_retryLimit; }
    void SetRetryLimit(uint8_t limit) { m_retryLimit = limit; }
    uint8_t GetExpectedParts() const { return m_expectedParts; }
    uint32_t GetTimeout() const { return m_timeout; }
    void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    CCommunicationAddr& GetReplyAddr() { return m_replyAddr; }
    HANDLE GetEvent() const { return m_hEvent; }
    size_t GetReplyCount() const { return m_replies.size(); }
    bool HasPart(uint8_t index) const { return (m_received[index >> 5] >> (index & 31)) & 1; }

private:
    CPackagePair(const CPackagePair&) = delete;
    CPackagePair& operator=(const CPackagePair&) = delete;

    uint8_t m_state;
    uint8_t m_retryLimit;
    uint8_t m_expectedParts;
    uint32_t m_timeout;  // milliseconds
    CCommunicationAddr m_replyAddr;
    HANDLE m_hEvent;  // auto-reset, signalled once per stored part
    // Signals given and wake-ups taken since the event was last reset: when
    // they are equal, every signal was taken and the event is clear.
    uint32_t m_signals;
    uint32_t m_wakes;
    CBasePackage* m_pRequest;
    uint32_t m_received[8];  // 256 bits, one per part index
    std::vector<CBasePackage*> m_replies;
};
