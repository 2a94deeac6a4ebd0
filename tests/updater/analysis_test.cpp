/* The patch analysis and its space checks. */
#include "updt/analysis.h"

#include <gtest/gtest.h>

namespace
{

TEST(CompareVersion, PartByPart)
{
	const struct {
		const char *a, *b;
		int want;
	} cases[] = {
	        {"2.0.3", "2.0.3", 0},
	        {"2.1", "2.0.9", 1},
	        {"2.0.10", "2.0.9", 1},
	        {"2.0", "2.0.1", -1},
	        {"2.0.rc", "2.0.beta", 1},
	        {"2.0.BETA", "2.0.alpha", 1},
	        {"2.0.rc", "2.0.0", -1},
	        {"2.0.x", "2.0.0", 0},
	        {"", "0", 0},
	        /* Only the first 32 characters count. */
	        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.9", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
		EXPECT_EQ(UPDTCompareVersion(c.a, c.b), c.want);
		EXPECT_EQ(UPDTCompareVersion(c.b, c.a), -c.want);
	}
}

} // namespace
