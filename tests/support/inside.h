/* Running a test's body inside the sandbox, the one way every test does it:
 *
 *     if (!InSandbox()) {
 *             std::string log = RunInside({"base", "services"});
 *             EXPECT_THAT(log, HasSubstr("..."));   // checks from outside
 *             return;
 *     }
 *     ... the body, inside ...
 *
 * RunInside(sb) does the same in a sandbox the test has laid out first, and
 * QELO_RUN_IN_SANDBOX("base", ...) is the first form with nothing to check
 * from outside.
 */
#ifndef TESTS_SUPPORT_INSIDE_H
#define TESTS_SUPPORT_INSIDE_H

#include <string>
#include <vector>

#include "support/command.h"
#include "support/sandbox.h"

namespace qelo::test
{

/* Runs the current test again inside a sandbox laid out from fixtures,
 * expects it to pass, and returns the messages it sent to /dev/log. */
std::string RunInside(std::vector<std::string> fixtures);
/* The same in a sandbox the test has laid out already. */
std::string RunInside(Sandbox &sb);

/* "MODE UID GID" of a file (mode in octal, as stat -c '%a %u %g' prints
 * it), or "missing". */
std::string ModeOwner(const std::string &path);

} // namespace qelo::test

/* Outside: runs the current test inside a sandbox of the given fixtures and
 * ends it; inside, the test body goes on. */
#define QELO_RUN_IN_SANDBOX(...)                                                                   \
	do {                                                                                       \
		if (!qelo::test::InSandbox()) {                                                    \
			(void) qelo::test::RunInside({__VA_ARGS__});                               \
			return;                                                                    \
		}                                                                                  \
	} while (0)

/* The sandboxes of the account and share tests: the appliance's accounts,
 * and its shares beside them. */
#define IN_ACCOUNTS_SANDBOX() QELO_RUN_IN_SANDBOX("base", "accounts")
#define IN_SHARES_SANDBOX() QELO_RUN_IN_SANDBOX("base", "accounts", "shares")

#endif
