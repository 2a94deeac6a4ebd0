#include "support/file_size_limit.h"

#include <csignal>
#include <sys/resource.h>

#include "support/process.h"

namespace qelo::test
{

bool WithFileSizeLimit(off_t limit, const std::function<bool()> &fn)
{
	return InChild([&] {
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
		setrlimit(RLIMIT_FSIZE, &lim);
		return fn();
	});
}

} // namespace qelo::test
