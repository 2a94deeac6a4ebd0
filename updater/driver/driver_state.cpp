/* The run state shared by the updater's steps. */
#include "updt/driver.h"

constinit char gszVolume[32] = UPDT_DEFAULT_VOLUME;
constinit char gszWorkDir[256] = "";
constinit int gfSingleDisk = 0;
constinit int gfNoInitrd = 0;
constinit int gfGroupUpdate = 0;
constinit int gfNewKernel = 1;
constinit char gszSavedEth0Mtu[16] = "";
