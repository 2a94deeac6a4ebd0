/* Running the current test inside a sandbox of the base appliance. */
#ifndef TESTS_SUPPORT_IN_SANDBOX_H
#define TESTS_SUPPORT_IN_SANDBOX_H

#include <optional>
#include <string>

namespace qelo::test
{

/* Outside a sandbox: runs the current test inside a new one (its
 * /interfaces file replaced when interfaces is given), fails the test when
 * it fails there, and returns the syslog lines it left. Inside: nothing,
 * and the test goes on:  if (RunInSandbox()) return; */
std::optional<std::string> RunInSandbox(const std::string &interfaces = "");

} // namespace qelo::test

#endif
