#include "updt/flash.h"

#include "flash_internal.h"

const char *SzUPDTRecordedKeptDigests(void) noexcept
{
	return updt::flash::CurrentRecord().kept.c_str();
}
