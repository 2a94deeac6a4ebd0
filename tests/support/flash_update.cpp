#include "support/flash_update.h"

#include <map>

namespace qelo::test
{

const std::vector<Cell> kFaultsOfBothKinds = {
        /* A copy of the backup that cannot be made. */
        {.plan = "fail mtd2 open 1-3 ENODEV\n",
         .code = 15,
         .final = "P:-15:",
         .flash = Flash::kOld,
         .logged = "backup of [/dev/mtd2] failed 3 times"},
        {.plan = "fail mtd3 open 1-3 ENODEV\n",
         .code = 15,
         .final = "P:-15:",
         .flash = Flash::kOld,
         .logged = "backup of [/dev/mtd3] failed 3 times"},
        /* An image of the patch that is empty. */
        {.plan = "",
         .prep = Prep::kEmptyImage,
         .code = 19,
         .final = "P:-19:",
         .flash = Flash::kOld,
         .logged = "file [rd.bin] of the patch package is empty"},
        /* Every write failing, those of the rollback too. */
        {.plan = "fail mtd2 write 1- EIO\n",
         .code = 20,
         .final = "P:-20:",
         .flash = Flash::kOriginalsKept,
         .kept = true,
         .logged = "UPDTRollBack() fail"},
        {.plan = "fail mtd3 write 1- EIO\n",
         .code = 20,
         .final = "P:-20:",
         .flash = Flash::kOriginalsKept,
         .kept = true,
         .logged = "UPDTRollBack() fail"},
};

std::string Dev(int n)
{
	return "/dev/mtd" + std::to_string(n);
}

std::string Pattern(size_t len, unsigned seed)
{
	std::string s(len, '\0');
	for (size_t i = 0; i < len; ++i)
		s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) % 251);
	return s;
}

Event ParseEvent(const std::string &line)
{
	Event e;
	std::istringstream in(line);
	std::string dev;
	in >> e.prog >> e.event >> dev;
	if (dev.rfind("mtd", 0) == 0)
		e.dev = std::stoi(dev.substr(3));
	std::getline(in, e.rest);
	if (!e.rest.empty())
		e.rest.erase(0, 1);
	return e;
}

bool StartsWith(const std::string &s, const std::string &p)
{
	return s.rfind(p, 0) == 0;
}
bool EndsWith(const std::string &s, const std::string &p)
{
	return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

RunResult FisUpdate::TracedUpdate(const std::vector<std::string> &args, StracePlan plan)
{
	plan.out = "/sim/kill.trace";
	std::vector<std::string> argv = StraceArgv(plan);
	argv.push_back(dir_ + "/updater");
	argv.insert(argv.end(), args.begin(), args.end());
	return sb_.Run(argv);
}

void FisUpdate::KillAtSampledCalls(Prep prep, bool whole, const std::vector<std::string> &pairs)
{
	/* A rule that never fires makes the stand-in count the calls. */
	std::vector<std::string> args = Prepared(prep, whole);
	std::string counting;
	for (const std::string &pair : pairs)
		counting += "fail " + pair + " 1000000 EIO\n";
	Plan(counting);
	ASSERT_EQ(Update(args).status, 0) << RunSyslog();
	std::map<std::string, int> counts;
	std::istringstream in(sb_.Read("/sim/flash.counters"));
	for (std::string dev, request; in >> dev >> request;)
		in >> counts[dev + " " + request];
	std::vector<std::string> plans;
	for (const std::string &pair : pairs) {
		const int calls = counts[pair];
		EXPECT_GT(calls, 0) << pair;
		std::set<int> points{(calls + 1) / 2};
		for (int k = 1; KillEveryCall() && k <= calls; ++k)
			points.insert(k);
		for (int k : points)
			plans.push_back("kill " + pair + " " + std::to_string(k) + "\n");
	}
	/* Each point is three whole updates: a sample of the pairs, spread
	 * over the work, keeps the entry far inside its timeout on a busy
	 * machine; the whole loop takes every pair (and every call). */
	std::vector<int> all(plans.size());
	for (size_t i = 0; i < all.size(); ++i)
		all[i] = static_cast<int>(i);
	const std::vector<int> sample = SamplePoints(all, 3);
	for (size_t n = 0; n < sample.size(); ++n) {
		const std::string &plan = plans[static_cast<size_t>(sample[n])];
		TellPoint(n + 1, sample.size(), plan.substr(0, plan.size() - 1));
		RunKill({"planned power cut", prep, plan.c_str(), 0}, whole);
	}
}

void FisUpdate::KillAtSampledRenames(Prep prep, bool whole, size_t most)
{
	if (!HaveStrace())
		GTEST_SKIP() << "needs strace";
	/* The first update converts the settings, with renames no later run
	 * makes: the calls are counted in a run after it. */
	const std::vector<std::string> want = CleanFlash(prep, whole);
	std::vector<std::string> args = Prepared(prep, whole);
	const StracePlan renames{.trace = "rename", .children = false, .kill = "rename"};
	ASSERT_EQ(TracedUpdate(args, renames).status, 0) << RunSyslog();
	const std::vector<std::string> calls = TracedCalls(sb_.Read("/sim/kill.trace"), "rename");
	std::vector<int> points;
	for (int i = 1; i <= static_cast<int>(calls.size()); ++i)
		if (KillEveryCall() || calls[static_cast<size_t>(i - 1)].find(
		                               ", \"/sim/flash\")") != std::string::npos)
			points.push_back(i);
	ASSERT_FALSE(points.empty());
	const std::vector<int> sample = SamplePoints(points, most);
	for (size_t n = 0; n < sample.size(); ++n) {
		const int when = sample[n];
		TellPoint(n + 1, sample.size(), calls[static_cast<size_t>(when - 1)]);
		SCOPED_TRACE("killed at rename #" + std::to_string(when) + ": " +
		             calls[static_cast<size_t>(when - 1)]);
		args = Prepared(prep, whole);
		StracePlan cut = renames;
		cut.when = when;
		EXPECT_EQ(TracedUpdate(args, cut).status, 128 + 9) << RunSyslog();
		/* A kill after the flash was written finds the backups gone. */
		if (FlashNow() != want)
			ExpectOriginalsKept();
		EXPECT_EQ(Update(args).status, 0) << RunSyslog();
		ExpectFlash(want);
	}
}

std::vector<std::string> FisUpdate::CutAt(bool whole, const char *plan)
{
	std::vector<std::string> want = CleanFlash(Prep::kLargeKernel, whole);
	std::vector<std::string> args = Prepared(Prep::kLargeKernel, whole);
	Plan(plan);
	EXPECT_EQ(Update(args).status, 128 + 9);
	return want;
}

void FisUpdate::RerunEndsAs(const std::vector<std::string> &want)
{
	Plan("");
	EXPECT_EQ(Update().status, 0) << RunSyslog();
	ExpectFlash(want);
}

void FisUpdate::CutTwiceThenRerun(bool whole, const char *plan, const char *again,
                                  const char *logged)
{
	SCOPED_TRACE(std::string(plan) + "then " + again);
	const std::vector<std::string> want = CutAt(whole, plan);
	PlanAnew(again);
	EXPECT_EQ(Update().status, 128 + 9);
	EXPECT_THAT(RunSyslog(), testing::HasSubstr(logged));
	ExpectOriginalsKept();
	RerunEndsAs(want);
}

void FisUpdate::CutThenRefused(bool whole, const char *plan, const char *refusal)
{
	SCOPED_TRACE(std::string(plan) + "then " + refusal);
	const std::vector<std::string> want = CutAt(whole, plan);
	PlanAnew(refusal);
	EXPECT_EQ(Update().status, 20);
	EXPECT_THAT(RunSyslog(), testing::HasSubstr("the flash could not be put back"));
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
	            testing::HasSubstr(
	                    "The partitions could not be restored! Their backups are kept in " +
	                    dir_ + "/b@ckup"));
	EXPECT_TRUE(sb_.Exists(dir_ + "/b@ckup/complete"));
	ExpectOriginalsKept();
	RerunEndsAs(want);
}

void FisUpdate::ExpectSafeJournal(const std::set<int> &written)
{
	const std::map<std::string, int> dev_of{
	        {"RedBoot", 0}, {"zImage", 1},  {"rd.gz", 2},          {"AllLib.tgz", 3},
	        {"vendor", 4},  {"qelocfg", 5}, {"RedBoot Config", 6}, {"FIS Directory", 7}};
	std::set<int> backed_up, unlocked;
	std::map<int, int> state; /* device -> 1 written, 2 read back after its write */
	for (const auto &line : Journal(sb_)) {
		Event e = ParseEvent(line);
		bool read = e.event == "close" && !StartsWith(e.rest, "read=0x0 ");
		bool wrote = e.event == "close" && !EndsWith(e.rest, "wrote=0x0");
		if (e.prog == "dd" && read)
			backed_up.insert(e.dev);
		if (e.event == "ioctl" && StartsWith(e.rest, "MEMUNLOCK") &&
		    EndsWith(e.rest, "= 0"))
			unlocked.insert(e.dev);
		if (wrote)
			state[e.dev] = 1;
		else if (e.prog == "updater" && read && state[e.dev] == 1)
			state[e.dev] = 2;
		if (e.event == "erase") {
			EXPECT_EQ(backed_up.size(), static_cast<size_t>(kDevices))
			        << "erase before every backup: " << line;
			EXPECT_TRUE(written.count(e.dev)) << line;
			EXPECT_TRUE(unlocked.count(e.dev)) << "erase before unlock: " << line;
		}
		if (e.event == "cross") {
			EXPECT_TRUE(written.count(e.dev)) << line;
			EXPECT_TRUE(written.count(
			        ParseEvent("x y " + e.rest.substr(e.rest.rfind(' ') + 1)).dev))
			        << line;
		}
		const std::string fis = "MEMMODIFYFISENTRY \"";
		if (e.prog == "updater" && e.event == "ioctl" && StartsWith(e.rest, fis) &&
		    EndsWith(e.rest, "= 0")) {
			std::string name = e.rest.substr(fis.size());
			name = name.substr(0, name.find('"'));
			EXPECT_EQ(state[dev_of.at(name)], 2)
			        << "FIS entry before its read-back: " << line;
		}
	}
}

} // namespace qelo::test
