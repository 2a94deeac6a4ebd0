/* The update driver: exit-code names, shell quoting, and whole runs of the
 * program in the sandbox. */
#include "updt/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/driver_internal.h"

namespace
{

TEST(ErrorName, TableEdges)
{
	struct Case {
		int code;
		const char *want;
	};
	constexpr Case kCases[] = {
	        {UPDT_UPGRADE_SUCCESS, "upgrade_success"},
	        {UPDT_ERROR_DIROP_CHDIR, "error_dirop"},
	        {UPDT_ERROR_BOOTMEDIAOP_5, "error_bootmediaop"},
	        {UPDT_ERROR_PATCH, "error_patch"},
	        {UPDT_ERROR_UPDATE_DEFAULTFS, "error_update_unknown"},
	        {UPDT_ERROR_MEMORY, "error_memory"},
	        {UPDT_ERROR_REBOOT, "error_reboot"},
	        {-1, nullptr},
	        {UPDT_ERROR_COUNT, nullptr},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.code);
		EXPECT_STREQ(SzUPDTGetErrorName(c.code), c.want);
	}
}

TEST(ShellQuote, TheShellGetsTheTextBack)
{
	/* The shell itself judges the quoting: each text must come back as one
	 * word, unchanged, with nothing run. */
	for (const char *text :
	     {"/volume1/my patch", "it's", "$(touch x); `id` *", "a'b'\"c\"\\", "", "new\nline"}) {
		SCOPED_TRACE(text);
		std::string cmd = "printf '%s|' " + updt::ShellQuote(text);
		FILE *out = popen(cmd.c_str(), "r");
		ASSERT_NE(out, nullptr);
		std::string got;
		for (int c; (c = fgetc(out)) != EOF;)
			got += static_cast<char>(c);
		EXPECT_EQ(pclose(out), 0);
		EXPECT_EQ(got, std::string(text) + "|");
	}
}

} // namespace
