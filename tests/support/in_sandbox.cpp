#include "support/in_sandbox.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace qelo::test
{

std::optional<std::string> RunInSandbox(const std::string &interfaces)
{
	if (InSandbox())
		return std::nullopt;
	Sandbox sb;
	if (!interfaces.empty())
		sb.Write("/interfaces", interfaces);
	auto r = sb.RunThisTest();
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	return sb.Syslog();
}

} // namespace qelo::test
