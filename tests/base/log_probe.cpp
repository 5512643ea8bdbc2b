/*
 * Logs the access flags of a registry reader before and after SetWow64View, so that a test can
 * read them back from the file.
 */
#include "qrx_base_common/base_log.h"
#include "qrx_base_common/base_reg.h"

int main() {
    CBaseLog* log = CBaseLog::GetInstance();
    log->LogInit(__FILE__, log->MakeLogPath("inst.log", NULL));
    BASE_LOG("main");
    CBaseReg first;
    const REGSAM fresh = first.GetAccess();
    first.SetWow64View(true);
    const REGSAM wide = first.GetAccess();
    CBaseReg second;
    CBaseReg third;
    BASE_LOG("access %d then %d", static_cast<int>(fresh), static_cast<int>(wide));
    return 0;
}
