/* One character of a crypt salt. */
#include "user_internal.h"

#include <cstdlib>

char UserSaltChar(int n) noexcept
{
	static constexpr char kChars[] =
	        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
	long v = std::labs(static_cast<long>(n));
	return kChars[v % 64];
}
