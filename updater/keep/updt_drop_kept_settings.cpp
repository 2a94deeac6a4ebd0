/* Letting the kept settings go once the update ended well. */
#include "updt/keep.h"

#include "keep_internal.h"

void UPDTDropKeptSettings(void) noexcept
{
	updt::keep::StopNotingWrites();
	updt::keep::RemoveRecord();
}
