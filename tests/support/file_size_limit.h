/* Failing a write at a chosen byte without root tricks. */
#ifndef TESTS_SUPPORT_FILE_SIZE_LIMIT_H
#define TESTS_SUPPORT_FILE_SIZE_LIMIT_H

#include <functional>
#include <sys/types.h>

namespace qelo::test
{

/* Runs fn in a forked child whose files cannot grow past limit bytes (a
 * write beyond it fails with EFBIG); true when fn returned true there. */
bool WithFileSizeLimit(off_t limit, const std::function<bool()> &fn);

} // namespace qelo::test

#endif
