/* The step failures counted so far. */
#include "updt/status.h"

#include "status_internal.h"

int UPDTStepErrorCount(void) noexcept
{
	return updt::status::g_step_errors;
}
