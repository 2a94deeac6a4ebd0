/* The record of the update in progress, before its first change. */
#include "updt/flash.h"

#include "flash_internal.h"

using namespace updt::flash;

int UPDTBeginUpdateRecord(void) noexcept
{
	BeginRecord();
	return WriteUpdateRecord() ? 0 : -1;
}
