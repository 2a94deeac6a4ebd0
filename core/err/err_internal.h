/* The error record, shared by the files of the error module. Each thread
 * has its own, as each has its own errno: a look-up in one thread never
 * sees or replaces the code of another. */
#ifndef CORE_ERR_ERR_INTERNAL_H
#define CORE_ERR_ERR_INTERNAL_H

namespace slib
{

constexpr int kMaxFrames = 64;

struct ErrRecord {
	int code;
	const char *file;
	int line;
	int frame_count; /* named only when printed: the record holds no heap block */
	void *frames[kMaxFrames];
};

extern constinit thread_local ErrRecord g_err;

/* Replaces the saved backtrace with one of the current stack. */
void SLIBIErrCaptureBacktrace() noexcept;

/* Calls fn(ctx, line) for each frame of the saved backtrace, named. */
void SLIBIErrEachFrame(void (*fn)(void *ctx, const char *line), void *ctx) noexcept;

} // namespace slib

#endif
