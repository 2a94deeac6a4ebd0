/* Helpers for tests whose body runs inside the sandbox:
 *
 *     if (!InSandbox()) {
 *             std::string log = RunInside({"base", "services"});
 *             EXPECT_THAT(log, HasSubstr("..."));   // checks from outside
 *             return;
 *     }
 *     ... the body, inside ...
 */
#ifndef TESTS_SUPPORT_INSIDE_H
#define TESTS_SUPPORT_INSIDE_H

#include <string>
#include <vector>

#include "support/command.h"

namespace qelo::test
{

/* Runs the current test again inside a sandbox laid out from fixtures,
 * expects it to pass, and returns the messages it sent to /dev/log. */
std::string RunInside(std::vector<std::string> fixtures);
/* The same in a sandbox the test has laid out already. */
class Sandbox;
void RunInside(Sandbox &sb);

/* "MODE UID GID" of a file (mode in octal, as stat -c '%a %u %g' prints
 * it), or "missing". */
std::string ModeOwner(const std::string &path);

} // namespace qelo::test

#endif
