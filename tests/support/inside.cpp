#include "support/inside.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace qelo::test
{

std::string RunInside(std::vector<std::string> fixtures)
{
	Sandbox sb(std::move(fixtures));
	return RunInside(sb);
}

std::string RunInside(Sandbox &sb)
{
	auto r = sb.RunThisTest();
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	return sb.Syslog();
}

std::string ModeOwner(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return "missing";
	char buf[64];
	std::snprintf(buf, sizeof(buf), "%o %u %u", st.st_mode & 07777, st.st_uid, st.st_gid);
	return buf;
}

} // namespace qelo::test
