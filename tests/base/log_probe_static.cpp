// Opens the log from a static initialiser, before main runs, as the
// statistics client does in the program.
#include "qrx_base_common/base_log.h"

namespace {

struct StaticLogOpener {
    StaticLogOpener() {
        CBaseLog* log = CBaseLog::GetInstance();
        log->LogInit(__FILE__, log->MakeLogPath("stat.log", GetModuleHandleA("tallyx.dll")));
        BASE_LOG("static initialiser");
    }
    ~StaticLogOpener() { CBaseLog::ReleaseInstance(); }
};

StaticLogOpener g_opener;

}  // namespace
