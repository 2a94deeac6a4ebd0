#include "updt/keep.h"

#include <string>

#include "keep_internal.h"
#include "toolkit/replace.h"

void UPDTSweepDeadSiblings(void) noexcept
{
	for (const std::string &path : updt::keep::PathsToKeep())
		slib::SLIBIRemoveDeadSiblings(path.c_str());
}
