#include "updt/driver.h"

#include "driver_internal.h"

int UPDTStopSignal(void) noexcept
{
	return updt::g_stop_signal;
}
