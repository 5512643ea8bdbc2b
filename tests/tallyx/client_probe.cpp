// A program with the statistics client linked in, run by the tests in a
// folder of its own: its static set-up opens the log there before main, and
// the client below is created and deleted without ever being started.
#include "tallyx/tallyx.h"

int main() {
    TXSetAppId(68);
    TXUninit();
    return 0;
}
