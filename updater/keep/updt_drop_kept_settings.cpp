/* Letting the kept settings go once the update ended well. */
#include "updt/keep.h"

#include "keep_internal.h"
#include "updt/driver.h"

using namespace updt::keep;

void UPDTDropKeptSettings(void) noexcept
{
	StopNotingWrites();
	/* A run that kept none (a group update) lets its folder's go too. */
	if (KeptName().empty() && gszWorkDir[0] == '/')
		(void) UseKeptDir(WorkKeptName());
	RemoveRecord();
}
