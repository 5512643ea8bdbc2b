/*
 * Holds an endpoint's address and, in the derived class, steers it between two ports. MarkFailure
 * and MarkSuccess work on the count of the port marked active, and Use copies the chosen port into
 * the base class, where GetPort reads it. No port is marked active until MarkFailure has run once,
 * so that first call counts nothing and just chooses.
 */
#include "communication/CommunicationAddr.h"

#ifndef TAVRINE_DEFAULT_SERVER_IP
#define TAVRINE_DEFAULT_SERVER_IP "192.0.2.1"
#endif

// A constant initialiser, so the pointer is set before any static constructor can read it.
const char* const CCommunicationAddr::kDefaultIp = TAVRINE_DEFAULT_SERVER_IP;

CCommunicationAddr::CCommunicationAddr()
    : m_tagA(kDefaultTagA), m_tagB(kDefaultTagB), m_port(kDefaultPort), m_ip(kDefaultIp) {}

CCommunicationAddr::~CCommunicationAddr() {}

bool CCommunicationAddr::IsEqual(const CCommunicationAddr& other) const {
    return m_ip == other.m_ip && m_port == other.m_port;
}

CCommunicationAddr& CCommunicationAddr::Assign(const CCommunicationAddr& other) {
    if (&other == this) return *this;
    m_tagB = other.m_tagB;
    m_tagA = other.m_tagA;
    m_port = other.m_port;
    m_ip = other.m_ip;
    m_domain = other.m_domain;
    return *this;
}

void CCommunicationAddr::SetPort(uint16_t port) {
    m_port = port;
}
void CCommunicationAddr::SetTagA(uint8_t value) {
    m_tagA = value;
}
void CCommunicationAddr::SetTagB(uint8_t value) {
    m_tagB = value;
}
void CCommunicationAddr::SetIp(const char* ip) {
    m_ip.assign(ip != NULL ? ip : "");
}

void CCommunicationAddr::SetDomain(const char* domain) {
    m_domain.assign(domain != NULL ? domain : "");
}

uint16_t CCommunicationAddr::GetPort() const {
    return m_port;
}
uint8_t CCommunicationAddr::GetTagA() const {
    return m_tagA;
}
uint8_t CCommunicationAddr::GetTagB() const {
    return m_tagB;
}
const char* CCommunicationAddr::GetIp() const {
    // Points into m_ip, so it holds only until the next SetIp or Assign, or the object's end.
    return m_ip.c_str();
}
const char* CCommunicationAddr::GetDomain() const {
    return m_domain.c_str();
}

CCommunicationAddrByMultiplePort::CCommunicationAddrByMultiplePort() : m_needsResolve(1) {
    m_portA.port = 0;
    m_portA.active = 0;
    m_portA.failures = 0;
    m_portB = m_portA;
}

CCommunicationAddrByMultiplePort::~CCommunicationAddrByMultiplePort() {}

void CCommunicationAddrByMultiplePort::Use(PortRecord* chosen, PortRecord* other) {
    SetPort(chosen->port);
    chosen->active = 1;
    other->active = 0;
}

void CCommunicationAddrByMultiplePort::MarkFailure() {
    if (m_portA.port != 0 && m_portA.active == 1) ++m_portA.failures;
    if (m_portB.port != 0 && m_portB.active == 1) ++m_portB.failures;

    // Unsigned 32-bit comparison: A moves to B only once it has failed more
    // than three times as often.
    const bool preferB = m_portA.failures > m_portB.failures + 3u;
    // With B at 0, A at 3 keeps A (3 > 3 is false) and A at 4 gives B; one failure on B then makes
    // it 4 > 4, which returns to A.
    PortRecord* first = preferB ? &m_portB : &m_portA;
    PortRecord* second = preferB ? &m_portA : &m_portB;
    if (first->port != 0) {
        Use(first, second);
    } else if (second->port != 0) {
        // The preferred port is unset, so the other serves whatever its count; with neither set,
        // the port stays as it was.
        Use(second, first);
    }
}

void CCommunicationAddrByMultiplePort::MarkSuccess() {
    if (m_portA.port != 0 && m_portA.active == 1) m_portA.failures = 0;
    if (m_portB.port != 0 && m_portB.active == 1) m_portB.failures = 0;
}
