/* The process-wide error record, shared by the files of the error module. */
#ifndef CORE_ERR_ERR_INTERNAL_H
#define CORE_ERR_ERR_INTERNAL_H

namespace slib
{

constexpr int kMaxFrames = 64;

struct ErrRecord {
	int code;
	const char *file;
	int line;
	char **symbols; /* one heap block from backtrace_symbols */
	int frame_count;
	void *frames[kMaxFrames];
};

extern constinit ErrRecord g_err;

/* Replaces the saved backtrace with one of the current stack. */
void SLIBIErrCaptureBacktrace() noexcept;

} // namespace slib

#endif
