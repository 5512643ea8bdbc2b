#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The address of one endpoint: IPv4 dotted text, port (host order), the
// domain the IP was or will be resolved from, and two tags that are only
// stored and copied. A plain value; it has no lock.
class CCommunicationAddr {
public:
    CCommunicationAddr();
    ~CCommunicationAddr();

    // Same IP text (exact) and same port; domain and tags are not compared.
    virtual bool IsEqual(const CCommunicationAddr& other) const;
    virtual CCommunicationAddr& Assign(const CCommunicationAddr& other);
    virtual void SetPort(uint16_t port);
    virtual void SetTagA(uint8_t value);
    virtual void SetTagB(uint8_t value);
    virtual void SetIp(const char* ip);
    virtual void SetDomain(const char* domain);
    virtual uint16_t GetPort() const;
    virtual uint8_t GetTagA() const;
    virtual uint8_t GetTagB() const;
    virtual const char* GetIp() const;
    virtual const char* GetDomain() const;

    // The statistics service's address that a new address starts with.
    static const char* const kDefaultIp;
    enum { kDefaultPort = 9600, kDefaultTagA = 0, kDefaultTagB = 4 };

private:
    uint8_t m_tagA;
    uint8_t m_tagB;
    uint16_t m_port;
    std::string m_ip;
    std::string m_domain;
};

// A server address with two alternative ports and a failure count for each;
// after failures it moves to the port that has failed less.
class CCommunicationAddrByMultiplePort : public CCommunicationAddr {
public:
    struct PortRecord {
        uint16_t port;  // 0: not set
        uint8_t active;
        uint32_t failures;
    };

    CCommunicationAddrByMultiplePort();
    ~CCommunicationAddrByMultiplePort();

    // Counts a failure on the port in use and chooses the port for the next
    // exchange.
    void MarkFailure();
    // Clears the failure count of the port in use; the port stays.
    void MarkSuccess();

    bool NeedsResolve() const { return m_needsResolve != 0; }
    void SetNeedsResolve(bool needs) { m_needsResolve = needs ? 1 : 0; }
    // Set the alternative ports; failure counts and active flags stay.
    void SetPortA(uint16_t port) { m_portA.port = port; }
    void SetPortB(uint16_t port) { m_portB.port = port; }
    const PortRecord& GetPortA() const { return m_portA; }
    const PortRecord& GetPortB() const { return m_portB; }

private:
    void Use(PortRecord* chosen, PortRecord* other);

    uint8_t m_needsResolve;
    PortRecord m_portA;
    PortRecord m_portB;
};
