/* Asking the kernel whether the flash is a whole-flash device. */
#include "qelo/mtd.h"

#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

#include "qelo/flashdrv.h"

int QELOMTDIsMSys(void) noexcept
{
	uint32_t word = 0;
	if (syscall(SYS_MTD_MSYS_QUERY, &word) != 0)
		return 0;
	return (word & 1) ? 1 : 0;
}
