#pragma once

#include <windows.h>

#include <cstdint>
#include <list>

#include "communication/BasePackage.h"
#include "communication/Optex.h"
#include "communication/PackagePair.h"
#include "qrx_base_common/base_critical.h"

class CUdpSender;

// One entry of a hash bucket: a pointer to the object it files.
template <class K>
class base_hash_obj {
public:
    constexpr base_hash_obj() : m_pObject(NULL) {}
    explicit base_hash_obj(base_hash_value<K>* object) : m_pObject(object) {}

    virtual bool IsEqualKey(const base_hash_obj& other) const {
        return m_pObject != NULL && other.m_pObject != NULL &&
               m_pObject->GetKey() == other.m_pObject->GetKey();
    }
    virtual void SetObject(base_hash_value<K>* object) { m_pObject = object; }
    virtual void Assign(const base_hash_obj& other) { m_pObject = other.m_pObject; }
    virtual base_hash_value<K>* GetObject() const { return m_pObject; }

private:
    base_hash_value<K>* m_pObject;  // not owned
};

// What a bucket search yields when no entry matches; constant data.
extern const base_hash_obj<uint32_t> g_emptyHashObj;

// Bits of the flags of CUdpCommandAction::Send.
enum {
    UDP_CMD_SEND = 1,        // send the request to the request's peer
    UDP_CMD_REGISTER = 2,    // file the pair so replies with its sequence reach it
    UDP_CMD_UNREGISTER = 4,  // take the pair out of the pending table
    UDP_CMD_WAIT = 8,        // register, send as asked, wait with retries, unregister
};

// Hands out sequences and pairs. The destructor is not virtual: command
// actions live by value inside their service.
class CCommandAction {
public:
    CCommandAction();
    ~CCommandAction();

    virtual bool Send(CPackagePair* pair, uint32_t flags) = 0;
    virtual bool SendReplies(CPackagePair* pair) = 0;
    virtual CPackagePair* CreatePair(uint8_t state, uint8_t retryLimit, uint32_t timeoutSeconds);
    // Readies a pair for a new request.
    virtual void ClearPair(CPackagePair* pair, uint8_t state, uint8_t retryLimit,
                           uint32_t timeoutSeconds);
    // The pair must be out of the pending table.
    virtual void ReleasePair(CPackagePair* pair);
    virtual CBasePackage* AllocPackage(uint8_t partCount, uint8_t partIndex, uint8_t flags);
    virtual void FreePackage(CBasePackage* package);
    // 1, 2, 3, ... wrapping at 2^32.
    virtual uint32_t NextSequence();
    virtual void ClearPending() {}

    // Manual-reset; set once when the owner stops, never reset. Every wait
    // ends at once with PAIR_STATE_STOPPED from then on.
    HANDLE GetStopEvent() const { return m_hStopEvent; }

private:
    CCommandAction(const CCommandAction&) = delete;
    CCommandAction& operator=(const CCommandAction&) = delete;

    uint32_t m_sequence;
    CBaseCriticalSection m_sequenceLock;
    HANDLE m_hStopEvent;
};

// Pairs requests with their replies for the UDP service. Requesting threads
// call CreatePair, Send and ReleasePair for their own pairs; the service's
// reply thread calls OnReply; the service's start and stop call SetService and
// ClearPending. The pending lock is never held while a thread sends or waits.
class CUdpCommandAction : public CCommandAction {
public:
    enum { kBucketCount = 10, kRetryTimeoutMs = 2000 };

    CUdpCommandAction();
    ~CUdpCommandAction();

    bool Send(CPackagePair* pair, uint32_t flags) override;
    bool SendReplies(CPackagePair* pair) override;
    void ClearPending() override;

    // True when a pending pair took the reply; otherwise the caller still
    // owns it.
    bool OnReply(CBasePackage* reply);

    void SetService(CUdpSender* service) { m_pService = service; }
    CUdpSender* GetService() const { return m_pService; }
    size_t GetPendingCount();

private:
    friend struct CommunicationTestAccess;
    typedef std::list<base_hash_obj<uint32_t> > Bucket;

    void Register(CPackagePair* pair);
    void Unregister(CPackagePair* pair);
    bool SendRequest(CPackagePair* pair);
    const base_hash_obj<uint32_t>& Find(uint32_t key) const;

    COptex m_pendingLock;
    CUdpSender* m_pService;  // not owned; the service owns this action
    Bucket m_buckets[kBucketCount];
};
