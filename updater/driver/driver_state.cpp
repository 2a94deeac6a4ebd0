/* The run state shared by the updater's steps. */
#include "updt/driver.h"

#include "driver_internal.h"

constinit char gszVolume[32] = UPDT_DEFAULT_VOLUME;
constinit char gszWorkDir[256] = "";
constinit int gfSingleDisk = 0;
constinit int gfNoInitrd = 0;
constinit int gfGroupUpdate = 0;
constinit int gfNewKernel = 1;
constinit char gszSavedEth0Mtu[16] = "";

/* Written by the stop signals' handler only (UPDTCatchStopSignals). */
constinit volatile sig_atomic_t updt::g_stop_signal = 0;
