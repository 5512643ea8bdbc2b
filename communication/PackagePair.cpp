/*
 * Pairs a request with its reply parts and lets a thread wait until all have come. AddReply stores
 * a part, marks its bit and signals the event; Wait wakes for it, and CheckComplete compares the
 * bits with the expected count. DropReplies readies the pair for another round. Events are
 * borrowed from a small cache shared by all pairs.
 */
#include "communication/PackagePair.h"

#include <cstring>

#include "communication/Optex.h"
#include "communication/PackagePool.h"
#include "qrx_base_common/base_critical.h"

namespace {

// Every request makes a pair and releases it. Creating and closing its event
// costs two kernel calls (two round trips to the server under Wine), so up to
// 16 released events are kept, reset, for the next pairs.
class CPairEventCache {
public:
    CPairEventCache() : m_count(0) {}

    HANDLE Take() {
        m_lock.Enter();
        HANDLE event = m_count != 0 ? m_events[--m_count] : NULL;
        m_lock.Leave();
        return event != NULL ? event : CreateEventW(NULL, FALSE, FALSE, NULL);
    }

    // The event must not be signalled when it is kept; known says it is
    // already clear, which spares a kernel call.
    void Give(HANDLE event, bool knownClear) {
        if (event == NULL) return;
        // Reset while the caller still owns the event; once it is in the cache, another pair could
        // take it and lose a signal to a late reset.
        if (!knownClear) ResetEvent(event);
        m_lock.Enter();
        const bool kept = m_count < kMaxKept;
        if (kept) m_events[m_count++] = event;
        m_lock.Leave();
        if (!kept) CloseHandle(event);
    }

private:
    enum { kMaxKept = 16 };
    CBaseCriticalSection m_lock;
    HANDLE m_events[kMaxKept];
    unsigned m_count;
};

// Never destroyed: pairs may be released until the process ends.
CPairEventCache& EventCache() {
    static CPairEventCache* cache = new CPairEventCache();
    return *cache;
}

}  // namespace

CPackagePair::CPackagePair(uint8_t state, uint8_t retryLimit, uint32_t timeoutSeconds)
    : m_state(state),
      m_retryLimit(retryLimit),
      m_expectedParts(1),
      m_timeout(timeoutSeconds * 1000u),
      m_hEvent(EventCache().Take()),
      m_signals(0),
      m_wakes(0),
      m_pRequest(PackagePoolExists() ? PackagePoolAlloc(0, 1, 0, 0) : NULL) {
    memset(m_received, 0, sizeof(m_received));
}

CPackagePair::~CPackagePair() {
    PackagePoolFree(m_pRequest);
    // Signals and wake-ups alternate when no two signals merged: equal counts
    // mean the last wake-up took the last signal.
    EventCache().Give(m_hEvent, m_signals == m_wakes);
    ReleaseReplies();
}

uint32_t CPackagePair::Hash(uint32_t buckets) const {
    return buckets != 0 ? GetKey() % buckets : 0;
}

uint32_t CPackagePair::GetKey() const {
    // The request is NULL when the package pool did not exist at construction; such a pair has key
    // 0.
    return m_pRequest != NULL ? m_pRequest->GetKey() : 0;
}

void CPackagePair::ClearReplies() {
    if (m_hEvent != NULL) ResetEvent(m_hEvent);
    m_signals = m_wakes = 0;
    m_expectedParts = 1;
    memset(m_received, 0, sizeof(m_received));
    if (m_pRequest != NULL) m_pRequest->Clear();
}

void CPackagePair::ReleaseReplies() {
    for (CBasePackage* reply : m_replies) PackagePoolFree(reply);
    m_replies.clear();
}

void CPackagePair::DropReplies() {
    if (m_hEvent != NULL) ResetEvent(m_hEvent);
    m_signals = m_wakes = 0;
    m_expectedParts = 1;
    memset(m_received, 0, sizeof(m_received));
    ReleaseReplies();
}

bool CPackagePair::AddReply(CBasePackage* reply) {
    const uint8_t index = reply->GetPartIndex();
    // A refused duplicate is not stored, so it remains the caller's to release.
    if (HasPart(index)) return false;
    m_replies.push_back(reply);
    const uint8_t count = reply->GetPartCount();
    m_expectedParts = count > 1 ? count : 1;
    // Part 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
    m_received[index >> 5] |= 1u << (index & 31);
    // Two parts stored before the waiter runs merge into one wake-up: m_signals is 2 and m_wakes
    // 1, so the destructor has the event reset.
    ++m_signals;
    SetEvent(m_hEvent);
    return true;
}

void CPackagePair::CheckComplete() {
    for (unsigned i = 0; i < m_expectedParts; ++i) {
        // Looks for each index rather than counting replies: with three parts expected and 0 and 2
        // present, it returns at 1.
        if (!HasPart(static_cast<uint8_t>(i))) return;
    }
    m_state = PAIR_STATE_COMPLETE;
}

uint8_t CPackagePair::Wait(HANDLE stopEvent, COptex* replyLock) {
    // When both are signalled, the wait reports the lower index, so a stored part is handled
    // before a stop.
    const HANDLE handles[2] = {m_hEvent, stopEvent};
    const DWORD count = stopEvent != NULL ? 2 : 1;
    for (;;) {
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, m_timeout);
        uint8_t state;
        if (result == WAIT_OBJECT_0) {
            if (replyLock != NULL) replyLock->Enter();
            ++m_wakes;
            CheckComplete();
            state = m_state;
            if (replyLock != NULL) replyLock->Leave();
            if (state == PAIR_STATE_COMPLETE) return state;
            // Parts are still missing; the next wait gets the full time-out again.
            continue;
        }
        if (result == WAIT_TIMEOUT) {
            state = PAIR_STATE_TIMEOUT;
        } else if (count == 2 && result == WAIT_OBJECT_0 + 1) {
            state = PAIR_STATE_STOPPED;
        } else {
            state = PAIR_STATE_ERROR;
        }
        if (replyLock != NULL) replyLock->Enter();
        m_state = state;
        if (replyLock != NULL) replyLock->Leave();
        return state;
    }
}

uint8_t CPackagePair::GetReplyPartCount() const {
    if (m_replies.empty()) return 0;
    const uint8_t count = m_replies.front()->GetPartCount();
    return count != 0 ? count : 1;
}

CBasePackage* CPackagePair::GetReplyPart(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_replies.size()) return NULL;
    return m_replies[static_cast<size_t>(index)];
}

CBasePackage* CPackagePair::FindReplyPart(uint8_t partIndex) const {
    if (!HasPart(partIndex)) return NULL;
    for (CBasePackage* reply : m_replies) {
        if (reply->GetPartIndex() == partIndex) return reply;
    }
    // ReleaseReplies empties the list but leaves the received bits, so a set bit alone does not
    // promise a match.
    return NULL;
}
