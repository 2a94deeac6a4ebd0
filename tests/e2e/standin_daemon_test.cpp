/* The signal-recording daemon that stands in for the appliance's daemons. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>

#include "support/daemon.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RecordingDaemon;
using qelo::test::Sandbox;

TEST(StandinDaemon, RecordsEverySignalSentBeforeItStops)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		/* The record stays in the state directory for a look afterwards. */
		EXPECT_EQ(ReadFile(sb.State("signals.crond")), "1\n");
		return;
	}
	RecordingDaemon scemd("/var/run/scemd.pid");
	RecordingDaemon crond("/var/run/crond.pid");
	ASSERT_GT(scemd.Pid(), 1);
	EXPECT_EQ(ReadFile("/var/run/scemd.pid"), std::to_string(scemd.Pid()) + "\n");

	/* Real-time signals queue, so 47 sent twice is recorded twice; signals
	 * that would end a plain process (47, SIGTERM) are only recorded. */
	for (int sig : {47, SIGHUP, SIGUSR1, 47, SIGTERM})
		ASSERT_EQ(kill(scemd.Pid(), sig), 0);
	ASSERT_EQ(kill(crond.Pid(), SIGHUP), 0);
	std::vector<int> got = scemd.Signals();
	std::sort(got.begin(), got.end());
	EXPECT_THAT(got, testing::ElementsAre(SIGHUP, SIGUSR1, SIGTERM, 47, 47));
	EXPECT_THAT(crond.Signals(), testing::ElementsAre(SIGHUP));

	/* A second start empties the record. */
	RecordingDaemon again("/var/run/elsewhere.pid", "scemd");
	EXPECT_TRUE(again.Signals().empty());
}

} // namespace
