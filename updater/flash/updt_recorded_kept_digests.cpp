#include "updt/flash.h"

#include "flash_internal.h"

const char *SzUPDTRecordedKeptDigests(void) noexcept
{
	return updt::flash::g_record.kept.c_str();
}
