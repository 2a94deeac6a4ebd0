/* Running a shell command and reading what it printed. */
#ifndef TESTS_SUPPORT_COMMAND_H
#define TESTS_SUPPORT_COMMAND_H

#include <string>

namespace qelo::test
{

/* Standard output and error of "sh -c cmd"; when it does not end with
 * status 0, "failed: " and its output. */
std::string CommandOutput(const std::string &cmd);
/* Waits (at most 15 seconds) until no other process runs this program,
 * such as the detached children that send mail. */
void WaitForOtherInstances();

} // namespace qelo::test

#endif
