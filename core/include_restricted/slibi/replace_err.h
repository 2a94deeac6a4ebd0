/* The error codes of a file write or replacement that failed, for the
 * error record: the toolkit's replacer names the failed step but cannot
 * know the core's codes. */
#ifndef SLIBI_REPLACE_ERR_H
#define SLIBI_REPLACE_ERR_H

#include <cerrno>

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

/* ERR_NO_SPACE when a write failed with err for want of space, else
 * ERR_WRITE_FAILED. */
inline int SLIBIWriteErr(int err)
{
	return err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED;
}

} // namespace slib

#endif
