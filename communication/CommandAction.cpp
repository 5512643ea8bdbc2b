#include "communication/CommandAction.h"

#include <new>

#include "communication/PackagePool.h"
#include "communication/UdpSender.h"

constexpr base_hash_obj<uint32_t> g_emptyHashObj;

CCommandAction::CCommandAction()
    : m_sequence(0), m_hStopEvent(CreateEventW(NULL, TRUE, FALSE, NULL)) {}

CCommandAction::~CCommandAction() {
    if (m_hStopEvent != NULL) CloseHandle(m_hStopEvent);
}

CPackagePair* CCommandAction::CreatePair(uint8_t state, uint8_t retryLimit,
                                         uint32_t timeoutSeconds) {
    return new (std::nothrow) CPackagePair(state, retryLimit, timeoutSeconds);
}

void CCommandAction::ClearPair(CPackagePair* pair, uint8_t state, uint8_t retryLimit,
                               uint32_t timeoutSeconds) {
    if (pair == NULL) return;
    pair->ClearReplies();
    pair->ReleaseReplies();
    pair->SetState(state);
    pair->SetRetryLimit(retryLimit);
    pair->SetTimeout(timeoutSeconds * 1000u);
}

void CCommandAction::ReleasePair(CPackagePair* pair) {
    if (pair == NULL) return;
    // Clearing the pair before it goes would only reset an event that the
    // destructor resets for reuse anyway.
    pair->ReleaseReplies();
    delete pair;
}

CBasePackage* CCommandAction::AllocPackage(uint8_t partCount, uint8_t partIndex, uint8_t flags) {
    if (!PackagePoolExists()) return NULL;
    return PackagePoolAlloc(NextSequence(), partCount, partIndex, flags);
}

void CCommandAction::FreePackage(CBasePackage* package) {
    if (PackagePoolExists()) PackagePoolFree(package);
}

uint32_t CCommandAction::NextSequence() {
    m_sequenceLock.Enter();
    const uint32_t sequence = ++m_sequence;
    m_sequenceLock.Leave();
    return sequence;
}

CUdpCommandAction::CUdpCommandAction() : m_pService(NULL) {}

CUdpCommandAction::~CUdpCommandAction() {}

void CUdpCommandAction::Register(CPackagePair* pair) {
    COptexGuard guard(m_pendingLock);
    m_buckets[pair->Hash(kBucketCount)].push_back(base_hash_obj<uint32_t>(pair));
}

// Removes the first entry that holds this very pair. Two pairs that share a
// sequence each take out their own entry, and a pair whose sequence changed
// while it was filed is still found, so no entry is left to point at a
// released pair.
void CUdpCommandAction::Unregister(CPackagePair* pair) {
    COptexGuard guard(m_pendingLock);
    const unsigned home = pair->Hash(kBucketCount);
    for (unsigned n = 0; n < kBucketCount; ++n) {
        Bucket& bucket = m_buckets[(home + n) % kBucketCount];
        for (Bucket::iterator it = bucket.begin(); it != bucket.end(); ++it) {
            if (it->GetObject() == pair) {
                bucket.erase(it);
                return;
            }
        }
    }
}

const base_hash_obj<uint32_t>& CUdpCommandAction::Find(uint32_t key) const {
    const Bucket& bucket = m_buckets[key % kBucketCount];
    for (const base_hash_obj<uint32_t>& entry : bucket) {
        if (entry.GetObject() != NULL && entry.GetObject()->GetKey() == key) return entry;
    }
    return g_emptyHashObj;
}

bool CUdpCommandAction::SendRequest(CPackagePair* pair) {
    CBasePackage* request = pair->GetRequest();
    if (m_pService == NULL || request == NULL) return false;
    // Marked sent before the datagram leaves, so the reply thread, which may
    // hold the lock for the answer by then, is not waited for.
    m_pendingLock.Enter();
    const uint8_t before = pair->GetState();
    pair->SetState(PAIR_STATE_SENT);
    m_pendingLock.Leave();
    if (m_pService->Send(request, request->GetPeer()) >= 0) return true;
    COptexGuard guard(m_pendingLock);
    pair->SetState(before);
    return false;
}

bool CUdpCommandAction::Send(CPackagePair* pair, uint32_t flags) {
    if (pair == NULL) return false;
    const bool wait = (flags & UDP_CMD_WAIT) != 0;
    const bool registered = wait || (flags & UDP_CMD_REGISTER) != 0;

    // Registered before the send, so a reply that comes at once finds the pair.
    if (registered) Register(pair);
    bool ok = true;
    if (flags & UDP_CMD_SEND) {
        ok = SendRequest(pair);
        if (!ok && registered) Unregister(pair);
    }
    if (ok && (flags & UDP_CMD_UNREGISTER)) Unregister(pair);
    if (!ok) {
        if (wait) Unregister(pair);
        return false;
    }
    if (!wait) return true;

    uint8_t state = pair->Wait(GetStopEvent(), &m_pendingLock);
    unsigned retries = 0;
    while (state == PAIR_STATE_TIMEOUT && retries < pair->GetRetryLimit()) {
        {
            // Under the lock, so a part stored meanwhile is not half counted.
            COptexGuard guard(m_pendingLock);
            pair->DropReplies();
            pair->SetTimeout(kRetryTimeoutMs);
        }
        if (!SendRequest(pair)) break;
        state = pair->Wait(GetStopEvent(), &m_pendingLock);
        ++retries;
    }
    Unregister(pair);
    return state == PAIR_STATE_COMPLETE;
}

bool CUdpCommandAction::SendReplies(CPackagePair* pair) {
    if (pair == NULL) return true;
    if (m_pService == NULL) return false;
    bool ok = true;
    for (size_t i = 0; i < pair->GetReplyCount(); ++i) {
        CBasePackage* reply = pair->GetReplyPart(static_cast<int32_t>(i));
        if (m_pService->Send(reply, pair->GetReplyAddr()) < 0) ok = false;
    }
    return ok;
}

bool CUdpCommandAction::OnReply(CBasePackage* reply) {
    if (reply == NULL) return false;
    COptexGuard guard(m_pendingLock);
    const base_hash_obj<uint32_t>& entry = Find(reply->GetKey());
    CPackagePair* pair = static_cast<CPackagePair*>(entry.GetObject());
    if (pair == NULL || pair->GetState() == PAIR_STATE_COMPLETE) return false;
    CBasePackage* request = pair->GetRequest();
    if (request == NULL || !request->IsSameSequence(*reply)) return false;
    if (!reply->GetPeer().IsEqual(request->GetPeer())) return false;
    return pair->AddReply(reply);
}

void CUdpCommandAction::ClearPending() {
    COptexGuard guard(m_pendingLock);
    for (unsigned i = 0; i < kBucketCount; ++i) m_buckets[i].clear();
}

size_t CUdpCommandAction::GetPendingCount() {
    COptexGuard guard(m_pendingLock);
    size_t count = 0;
    for (unsigned i = 0; i < kBucketCount; ++i) count += m_buckets[i].size();
    return count;
}
