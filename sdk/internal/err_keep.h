/* Keeping a failure's error record across the steps that follow it. */
#ifndef SDK_INTERNAL_ERR_KEEP_H
#define SDK_INTERNAL_ERR_KEEP_H

#include "slib/err.h"

namespace qelo
{

/* The error record as it stands when made: code, source file and line, to
 * be put back once closing, freeing or notifying after a failure has run
 * (any of which may record a code of its own). */
struct ErrRecord {
	int code = SLIBErrGet();
	const char *file = SLIBErrGetFile();
	int line = SLIBErrGetLine();
	void Restore() const { SLIBErrSet(code, file, line); }
};

} // namespace qelo

#endif
