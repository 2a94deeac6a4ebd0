/* The error code of a file replacement that failed, for the error record:
 * the toolkit's replacer names the failed step but cannot know the core's
 * codes. */
#ifndef SLIBI_REPLACE_ERR_H
#define SLIBI_REPLACE_ERR_H

#include "slib/err.h"
#include "toolkit/replace.h"

namespace slib
{

/* ERR_RENAME_FAILED when the new file could not be put in place, else
 * ERR_WRITE_FAILED (it could not be made, written, sealed or synced). */
inline int SLIBIReplaceErr(const FileReplace &file)
{
	return file.Failed() == FileReplace::Step::kRename ? ERR_RENAME_FAILED : ERR_WRITE_FAILED;
}

} // namespace slib

#endif
