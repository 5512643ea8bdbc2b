/*
 * Holds the shared section's single definition, constructed during static initialization.
 */
#include "base_critical.h"

CBaseCriticalSection g_baseCriticalSection;
