/* Running a shell command from a test and keeping what it printed. */
#ifndef TESTS_SUPPORT_SHELL_H
#define TESTS_SUPPORT_SHELL_H

#include <string>

namespace qelo::test
{

/* Standard output and error of sh -c cmd; *status, when given, its exit
 * status (-1 when it did not exit). */
std::string Shell(const std::string &cmd, int *status = nullptr);

} // namespace qelo::test

#endif
