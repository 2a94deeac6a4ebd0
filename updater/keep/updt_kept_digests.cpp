#include "updt/keep.h"

#include "keep_internal.h"

const char *SzUPDTKeptDigests(void) noexcept
{
	return updt::keep::TakenDigests().c_str();
}
