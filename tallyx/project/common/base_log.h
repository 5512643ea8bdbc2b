#pragma once

#include <windows.h>

#include <cstring>

#include "qrx_base_common/base_log.h"
#include "tallyx/TallyxTiming.h"

// Logs the entry and, when the scope ends, the exit of a scope with the time
// it took. Its records carry this header's file name and the names of its
// constructor and destructor.
class CLogInOut {
public:
    explicit CLogInOut(const char* name) : m_tick(TallyxTiming().getTickCount()) {
        memset(m_name, 0, sizeof(m_name));
        if (name != NULL) lstrcpynA(m_name, name, kNameSize);
        BASE_LOG("%s in.", m_name);
    }

    ~CLogInOut() {
        // Unsigned, so a tick count that wrapped in between still gives the
        // elapsed time.
        const DWORD elapsed = TallyxTiming().getTickCount() - m_tick;
        if (elapsed >= 1000) {
            BASE_LOG("%s out and tick %d s %d ms.", m_name, static_cast<int>(elapsed / 1000),
                     static_cast<int>(elapsed % 1000));
        } else {
            BASE_LOG("%s out and tick %d ms.", m_name, static_cast<int>(elapsed));
        }
    }

private:
    CLogInOut(const CLogInOut&) = delete;
    CLogInOut& operator=(const CLogInOut&) = delete;

    enum { kNameSize = 260 };
    char m_name[kNameSize];
    DWORD m_tick;
};
