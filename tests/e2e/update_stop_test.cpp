/* An update stopped by SIGTERM, SIGINT or SIGHUP (a shutdown, a service
 * manager, the terminal) at each stage: it reports as a failed run, puts
 * nothing back, and the next run ends as one clean update. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/flash_update.h"

namespace
{

using qelo::test::Dev;
using qelo::test::FisUpdate;
using qelo::test::Prep;
using qelo::test::StracePlan;
using qelo::test::TracedCalls;
using testing::HasSubstr;

constexpr char kProgress[] = "/tmp/update.progress";

/* What the flash holds after the stop. */
enum class Left {
	kOld,       /* as before the run */
	kRdGzOnly,  /* zImage and rd.gz new, rd.gz whole; AllLib.tgz not begun */
	kNew,       /* the new flash */
	kInBetween, /* only: every old byte in flash or in the complete backup */
};

/* The signal arrives at the updater's first call that carries mark: a
 * write of the progress file, or the stand-in's pwrite64 of a partition
 * (its erase first). */
struct StopPoint {
	const char *stage;
	const char *signal;
	const char *call;
	const char *mark; /* in the traced call */
	int code;
	const char *final;
	Left flash;
	bool kept; /* the backups and kept settings stay */
};

class UpdateStop : public FisUpdate
{
protected:
	explicit UpdateStop(const std::string &layout = "fis") : FisUpdate(layout) {}

	StracePlan Calls(const char *call, int when, const char *signal)
	{
		return {.trace = "write,pwrite64",
		        .paths = {kProgress, Dev(2)},
		        .fds = true,
		        .children = false,
		        .kill = call,
		        .when = when,
		        .signal = signal};
	}
	/* The number of the updater's first traced call that holds mark,
	 * among those of its kind. */
	int CallHolding(const std::string &trace, const StopPoint &p)
	{
		const std::vector<std::string> calls = TracedCalls(trace, p.call);
		for (size_t i = 0; i < calls.size(); ++i)
			if (calls[i].find(p.mark) != std::string::npos)
				return static_cast<int>(i + 1);
		ADD_FAILURE() << "no " << p.call << " holds " << p.mark;
		return 0;
	}
	void ExpectLeft(Left left, bool whole)
	{
		switch (left) {
		case Left::kOld:
			ExpectAllOld();
			break;
		case Left::kRdGzOnly:
			/* The partition being written when the stop came was finished. */
			EXPECT_TRUE(sb_.Read(Dev(2)) ==
			            Written(sb_.Read(dir_ + "/rd.bin"), 0x100000));
			EXPECT_TRUE(sb_.Read(Dev(3)) == before_[3]);
			break;
		case Left::kNew:
			ExpectNew(whole);
			break;
		case Left::kInBetween:
			break;
		}
		ExpectOriginalsKept();
	}
	/* The update prep makes, stopped at p, then run again without a stop:
	 * that run ends as the clean update (the traced run without a stop). */
	void StopThenRerun(const StopPoint &p, Prep prep, bool whole)
	{
		QELO_NEED_STRACE();
		SCOPED_TRACE(std::string(p.stage) + ", " + p.signal);
		std::vector<std::string> args = Prepared(prep, whole);
		ASSERT_EQ(TracedUpdate(args, Calls("write", 0, "SIGKILL")).status, 0)
		        << RunSyslog();
		const std::vector<std::string> clean = FlashNow();
		int when = CallHolding(sb_.Read("/sim/kill.trace"), p);
		args = Prepared(prep, whole);
		auto r = TracedUpdate(args, Calls(p.call, when, p.signal));
		EXPECT_EQ(r.status, p.code) << RunSyslog();
		EXPECT_EQ(Final(), p.final);
		std::string log = sb_.Read("/var/log/qeloupdate.log");
		EXPECT_THAT(log, HasSubstr("The update was stopped by a signal"));
		EXPECT_THAT(log, HasSubstr("Failed to accomplish the update! (errno = " +
		                           std::to_string(p.code) + ")"));
		/* On the terminal too, where the stop came from. */
		EXPECT_THAT(r.err, HasSubstr("updater: the update was stopped by a signal"));
		EXPECT_THAT(r.err, HasSubstr("(exit " + std::to_string(p.code) + ", "));
		ExpectLeft(p.flash, whole);
		EXPECT_EQ(sb_.Exists(dir_ + "/b@ckup/complete"), p.kept);
		EXPECT_EQ(sb_.Exists(dir_ + "/s@ttings"), p.kept);

		auto rerun = Update(args);
		EXPECT_EQ(rerun.status, 0) << RunSyslog();
		EXPECT_EQ(Final(), "R:0:  ");
		ExpectFlash(clean);
		EXPECT_FALSE(sb_.Exists(dir_ + "/s@ttings"));
	}
};

TEST_F(UpdateStop, InTheAnalysisEndsBeforeAnyChange)
{
	StopThenRerun({"analysis", "SIGINT", "write", "\"A:10:", 15, "A:-15:", Left::kOld, false},
	              Prep::kNone, false);
}

TEST_F(UpdateStop, DuringTheBackupKeepsItAndTheSettings)
{
	/* Nothing was written: the code of a backup that did not end, as for a
	 * stop before it. */
	StopThenRerun({"backup before the write", "SIGHUP", "write", "\"P:35:", 15,
	               "P:-15:", Left::kOld, true},
	              Prep::kNone, false);
}

TEST_F(UpdateStop, DuringAWriteFinishesThatPartitionFirst)
{
	StopThenRerun({"write of rd.gz", "SIGTERM", "pwrite64", "mtd2", 20,
	               "P:-20:", Left::kRdGzOnly, true},
	              Prep::kNone, false);
}

TEST_F(UpdateStop, InTheConfigurationStagePutsNothingBack)
{
	StopThenRerun({"configuration stage", "SIGTERM", "write", "\"C:0:", 17,
	               "C:-17:", Left::kNew, true},
	              Prep::kNone, false);
}

/* A whole-flash device re-partitioned for a grown kernel. */
class WholeFlashStop : public UpdateStop
{
protected:
	WholeFlashStop() : UpdateStop("whole") {}
};

TEST_F(WholeFlashStop, DuringTheBackupEndsAsBeforeTheWrite)
{
	StopThenRerun({"backup before the write", "SIGINT", "write", "\"P:35:", 15,
	               "P:-15:", Left::kOld, true},
	              Prep::kGrownKernel, true);
}

/* Stopped once its first two partitions are written: the rest is only in
 * the backups. */
TEST_F(WholeFlashStop, BetweenTheWritesOfARepartition)
{
	StopThenRerun({"re-partitioned write", "SIGTERM", "write", "\"P:70:", 20,
	               "P:-20:", Left::kInBetween, true},
	              Prep::kGrownKernel, true);
}

TEST_F(WholeFlashStop, InTheConfigurationStagePutsNothingBack)
{
	StopThenRerun({"configuration stage", "SIGINT", "write", "\"C:0:", 17, "C:-17:", Left::kNew,
	               true},
	              Prep::kGrownKernel, true);
}

} // namespace
