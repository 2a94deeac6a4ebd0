#include "support/inside.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "support/sandbox.h"

namespace qelo::test
{

std::string RunInside(std::vector<std::string> fixtures)
{
	Sandbox sb(std::move(fixtures));
	auto r = sb.RunThisTest();
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	return sb.Syslog();
}

std::string ShellStdout(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
		out.append(buf, n);
	pclose(p);
	return out;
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
