/* A read pipe from popen, closed with pclose on every path. */
#ifndef SDK_INTERNAL_PIPE_H
#define SDK_INTERNAL_PIPE_H

#include <cstdio>
#include <memory>

namespace qelo
{

struct PipeCloser {
	void operator()(FILE *fp) const { (void) pclose(fp); }
};
using PipeFile = std::unique_ptr<FILE, PipeCloser>;

} // namespace qelo

#endif
