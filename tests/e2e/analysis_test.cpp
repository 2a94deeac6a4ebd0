/* Whole runs of the updater in the sandbox, judged at the analysis and the
 * readiness checks: each refusal with its exit code, final progress line,
 * log lines and message; the space check at its boundary; the old-kernel
 * uptime rule; the MTU lowered for the run and restored. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/sandbox.h"
#include "updt/driver.h"

namespace
{

using qelo::test::Sandbox;
using testing::HasSubstr;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kPatchVersion[] = "/volume1/upd@te/VERSION";
constexpr char kNoRoom[] = "System volume is insufficient to extract upgrade patch, please "
                           "backup all files and restore to factory default.";
constexpr char kReboot[] = "To perform upgrade task, you have to REBOOT your Ostrabox first.";

/* A VERSION file; a null field leaves its key out. */
struct Version {
	const char *unique = "qelorand_armada_2bay";
	const char *major = "2", *minor = "1", *phase = "0", *build = "702";
	const char *extract = "20480";

	std::string Text() const
	{
		std::string t;
		auto add = [&t](const char *key, const char *value) {
			if (value)
				t += std::string(key) + "=\"" + value + "\"\n";
		};
		add("unique", unique);
		add("majorversion", major);
		add("minorversion", minor);
		add("buildphase", phase);
		add("buildnumber", build);
		add("extractsize", extract);
		return t;
	}
};

struct Running : Version {
	Running() { minor = "0", phase = "3", build = "612", extract = nullptr; }
};

struct Outcome {
	int status;
	std::string progress, syslog, message, log, err;
};

Outcome RunUpdater(Sandbox &sb)
{
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	auto r = sb.Run({std::string(kPatch) + "/updater"}, kPatch);
	std::string progress = sb.Read("/tmp/update.progress");
	return {r.status,
	        progress.substr(0, progress.find(' ')),
	        sb.Syslog(),
	        sb.Read("/tmp/update.message"),
	        sb.Read("/var/log/qeloupdate.log"),
	        r.err};
}

/* Lays out the running system's version files and the patch's. */
void SetVersions(Sandbox &sb, const Running &org, const Version &patch)
{
	Version defaults_version = org;
	defaults_version.unique = nullptr;
	sb.Write("/etc.defaults/VERSION", defaults_version.Text());
	std::string info = "supportraid=\"yes\"\nsupportMTU=\"yes\"\ndefaultfs=\"ext3\"\n";
	if (org.unique)
		info += std::string("unique=\"") + org.unique + "\"\n";
	sb.Write("/etc.defaults/qeloinfo.conf", info);
	sb.Write(kPatchVersion, patch.Text());
}

struct RefusalCase {
	const char *name;
	std::function<void(Running &, Version &)> versions;
	std::function<void(Sandbox &)> extra; /* after the version files */
	int code;
	const char *log; /* a syslog line that must be there; nullptr: none of the analysis */
};

TEST(Analysis, EachRefusal)
{
	auto none = [](Running &, Version &) {};
	auto keep = [](Sandbox &) {};
	const std::string model33(33, 'm');
	const RefusalCase cases[] = {
	        {"MissingVersion", none,
	         [](Sandbox &sb) { std::filesystem::remove(sb.Host(kPatchVersion)); }, 7,
	         "the file [/volume1/upd@te/VERSION] is missing"},
	        {"EmptyVersion", none, [](Sandbox &sb) { sb.Write(kPatchVersion, ""); }, 7,
	         "the file [/volume1/upd@te/VERSION] is empty"},
	        {"VersionIsADirectory", none,
	         [](Sandbox &sb) {
		         std::filesystem::remove(sb.Host(kPatchVersion));
		         std::filesystem::create_directory(sb.Host(kPatchVersion));
	         },
	         7, "the file [/volume1/upd@te/VERSION] is not a regular file"},
	        {"VersionNotOwnerReadable", none,
	         [](Sandbox &sb) { chmod(sb.Host(kPatchVersion).c_str(), 0200); }, 7,
	         "the file [/volume1/upd@te/VERSION] is not readable by its owner"},
	        {"NoRunningModel", [](Running &o, Version &) { o.unique = nullptr; }, keep, 8,
	         "fail to read the model string (key \"unique\") of [/etc.defaults/qeloinfo.conf]"},
	        {"NoRunningMajor", [](Running &o, Version &) { o.major = nullptr; }, keep, 6,
	         "fail to read major version"},
	        {"NoRunningBuild", [](Running &o, Version &) { o.build = nullptr; }, keep, 6,
	         "fail to read buildnumber"},
	        {"RunningBuildNotANumber", [](Running &o, Version &) { o.build = "abc"; }, keep, 6,
	         "buildnumber or major version == 0"},
	        {"NoPatchModel", [](Running &, Version &p) { p.unique = nullptr; }, keep, 9,
	         "fail to read the model string (key \"unique\") of [/volume1/upd@te/VERSION]"},
	        {"PatchModelTooLong",
	         [&](Running &o, Version &p) { o.unique = p.unique = model33.c_str(); }, keep, 8,
	         nullptr},
	        {"NoPatchPhase", [](Running &, Version &p) { p.phase = nullptr; }, keep, 7,
	         "fail to read new build phase"},
	        {"NoExtractSize", [](Running &, Version &p) { p.extract = nullptr; }, keep, 7,
	         "fail to get patch size"},
	        {"PatchMajorZero", [](Running &, Version &p) { p.major = "0"; }, keep, 7,
	         "buildnumber or major version == 0"},
	        {"PatchMajorOne", [](Running &, Version &p) { p.major = "1", p.build = "900"; },
	         keep, 13, "orgMajorVersion=2"},
	        {"RunningMajorOne", [](Running &o, Version &) { o.major = "1"; }, keep, 13,
	         "orgMajorVersion=1"},
	        {"SameBuild", [](Running &, Version &p) { p.build = "612"; }, keep, 10,
	         "orgBuildNumber = 612, newBuildNumber=612"},
	        {"OtherModel", [](Running &, Version &p) { p.unique = "qelorand_armada_4bay"; },
	         keep, 12,
	         "szOrgCompany = [qelorand_armada_2bay], szNewCompany=[qelorand_armada_4bay]"},
	        {"DefaultFsCannotBeWritten",
	         [](Running &o, Version &p) {
		         o.unique = "qelorand_ixp420_1hd", p.unique = "QELORAND_IXP420_1HD";
		         o.build = "261";
	         },
	         [](Sandbox &sb) {
		         std::filesystem::create_directories(sb.Host("/writeable"));
		         std::filesystem::remove(sb.Host("/etc/qeloinfo.conf"));
		         std::filesystem::create_directories(sb.Host("/etc/qeloinfo.conf"));
	         },
	         22, "can not set [defaultfs=ext3] to /etc/qeloinfo.conf"},
	        {"WriteableAlmostFull",
	         [](Running &o, Version &p) {
		         o.unique = p.unique = "varnoke_powerpc_1hd";
		         o.build = "100";
	         },
	         [](Sandbox &sb) { sb.Write("/tmpfs", "/writeable 2093056\n"); }, 16, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "patch"});
		Running org;
		Version patch;
		c.versions(org, patch);
		SetVersions(sb, org, patch);
		c.extra(sb);
		Outcome out = RunUpdater(sb);
		EXPECT_EQ(out.status, c.code) << out.syslog;
		EXPECT_EQ(out.progress, "A:-" + std::to_string(c.code) + ":");
		EXPECT_NE(out.syslog.find("fail to analyze, error = " + std::to_string(c.code)),
		          std::string::npos)
		        << out.syslog;
		if (c.log) {
			EXPECT_NE(out.syslog.find(c.log), std::string::npos) << out.syslog;
		}
		/* The person who started it reads why it ended on the terminal. */
		EXPECT_THAT(out.err, HasSubstr("updater: "));
		EXPECT_THAT(out.err, HasSubstr("(exit " + std::to_string(c.code) + ", error_"));
		/* Only the system-partition refusal leaves a message. */
		EXPECT_EQ(out.message, "");
		EXPECT_EQ(out.log.find("Upgrade from version"), std::string::npos);
		EXPECT_NE(out.log.find("Failed to accomplish the update! (errno = " +
		                       std::to_string(c.code) + ")"),
		          std::string::npos);
	}
}

/* A link planted at the progress file and a FIFO at the log: the run ends
 * as it would, each told to the system log once. The link is set aside and
 * the run writes a progress file of its own; the log is refused. */
TEST(Analysis, RefusedStatusFilesAreLoggedOnce)
{
	Sandbox sb({"base", "patch"});
	Running org;
	Version patch;
	patch.build = "612";
	SetVersions(sb, org, patch);
	std::filesystem::remove(sb.Host("/tmp/update.progress"));
	std::filesystem::remove(sb.Host("/var/log/qeloupdate.log"));
	std::filesystem::create_symlink("/tmp/elsewhere", sb.Host("/tmp/update.progress"));
	ASSERT_EQ(mkfifo(sb.Host("/var/log/qeloupdate.log").c_str(), 0600), 0);
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	EXPECT_EQ(sb.Run({std::string(kPatch) + "/updater"}, kPatch).status, 10);
	const std::string log = sb.Syslog();
	const std::string lines[] = {"/tmp/update.progress not trusted",
	                             "/var/log/qeloupdate.log is not a regular file of ours"};
	for (const std::string &line : lines) {
		size_t first = log.find(line);
		EXPECT_NE(first, std::string::npos) << log;
		EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
	}
	EXPECT_FALSE(std::filesystem::exists(sb.Host("/tmp/elsewhere")));
	EXPECT_FALSE(std::filesystem::is_symlink(sb.Host("/tmp/update.progress")));
	EXPECT_EQ(sb.Read("/tmp/update.progress").rfind("A:-10:", 0), 0u);
}

TEST(Analysis, AcceptedPatchIsLoggedWithBothVersions)
{
	Sandbox sb({"base", "patch"});
	Running org;
	Version patch;
	patch.unique = "QELORAND_ARMADA_2BAY"; /* case does not matter */
	SetVersions(sb, org, patch);
	Outcome out = RunUpdater(sb);
	EXPECT_EQ(out.syslog.find("fail to analyze"), std::string::npos) << out.syslog;
	EXPECT_NE(out.log.find("Upgrade from version 2.0.3.612 to version 2.1.0.702"),
	          std::string::npos)
	        << out.log;
}

TEST(Analysis, OldSingleDiskLayoutSetsDefaultFs)
{
	Sandbox sb({"base", "patch"});
	Running org;
	Version patch;
	org.unique = patch.unique = "qelorand_ixp420_1hd";
	org.build = "261";
	SetVersions(sb, org, patch);
	sb.Write("/etc.defaults/qeloinfo.conf", "unique=\"qelorand_ixp420_1hd\"\nsupportraid=no\n");
	sb.Write("/etc/qeloinfo.conf", "hostname=qelobox\n");
	sb.Write("/tmpfs", "/writeable 2097152\n");
	/* No RAID: the first partition of /dev/hda, an old resizable layout. */
	sb.Write("/sim/partitions", "/dev/hda1 63 530144 530082 83 Linux\n"
	                            "/dev/hda3 1333332 2000000 666669 83 Linux\n");
	Outcome out = RunUpdater(sb);
	EXPECT_EQ(out.syslog.find("fail to analyze"), std::string::npos) << out.syslog;
	/* The analysis records the default file system. The update then fails
	 * (the fixture has no flash), and the code-page keys that the
	 * conversions before the flash wrote as "enu" are taken back with it;
	 * the analysis's record stays. */
	EXPECT_EQ(sb.Read("/etc/qeloinfo.conf"), "hostname=qelobox\ndefaultfs=\"reiserfs\"\n");
}

TEST(Analysis, SpaceAtItsBoundary)
{
	/* The base appliance's /dev/md0 holds 2 GiB = 2097152 KiB; the patch
	 * needs its extract size and 10240 KiB more. */
	const struct {
		const char *name, *dev_size, *extract;
		int code;
	} cases[] = {
	        {"LargestFit", "2147483648", "2086912", 0},
	        {"OneKiBMore", "2147483648", "2086913", 16},
	        {"NegativeSize", "2147483648", "-5", 0},
	        {"FourTiBArray", "4398046511104", "20480", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "patch"});
		Running org;
		Version patch;
		patch.extract = c.extract;
		SetVersions(sb, org, patch);
		sb.Write("/sim/md0", std::string("level=1\nraid_disks=2\nsize=2097152\nsync=0 0 0\n"
		                                 "dev_size=") +
		                             c.dev_size + "\n");
		Outcome out = RunUpdater(sb);
		if (c.code == 0) {
			EXPECT_EQ(out.syslog.find("fail to analyze"), std::string::npos)
			        << out.syslog;
			EXPECT_EQ(out.message, "");
			continue;
		}
		EXPECT_EQ(out.status, 16);
		EXPECT_EQ(out.progress, "A:-16:");
		EXPECT_NE(
		        out.syslog.find("System Partition is not sufficient. (2097152 < 2097153)"),
		        std::string::npos)
		        << out.syslog;
		EXPECT_EQ(out.message, std::string("extramsg=\"") + kNoRoom + "\"\n");
	}
}

TEST(Analysis, OldKernelUptime)
{
	const struct {
		const char *name;
		int uptime;
		bool single_disk, initrd;
		bool refused;
	} cases[] = {
	        {"FreshBoot", 300, false, true, false},
	        {"UpTooLong", 301, false, true, true},
	        {"SingleDisk", 301, true, true, false},
	        {"NoInitrd", 301, false, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Sandbox sb({"base", "patch"});
		Running org;
		Version patch;
		org.build = "350";
		SetVersions(sb, org, patch);
		sb.Write("/sim/kernel.conf", "uptime=" + std::to_string(c.uptime) + "\n");
		if (c.single_disk)
			sb.Write("/proc/sys/kernel/qelo_hw_version", "QB-1100-lumet\n");
		if (!c.initrd)
			std::filesystem::remove_all(sb.Host("/initrd"));
		Outcome out = RunUpdater(sb);
		if (c.refused) {
			EXPECT_EQ(out.status, UPDT_ERROR_REBOOT);
			EXPECT_EQ(out.progress, "A:-24:");
			EXPECT_EQ(out.message, std::string("extramsg=\"") + kReboot + "\"\n");
		} else {
			EXPECT_NE(out.status, UPDT_ERROR_REBOOT);
			EXPECT_EQ(out.message, "");
		}
		/* An old kernel never has its driver buffer reserved or released. */
		EXPECT_EQ(sb.Read("/sim/kernel.journal").find("405 "), std::string::npos);
	}
}

TEST(Analysis, MtuLoweredForTheRunAndRestored)
{
	Sandbox sb({"base", "patch"});
	Running org;
	Version patch;
	SetVersions(sb, org, patch);
	sb.Write("/etc/qeloinfo.conf", "hostname=qelobox\neth0_mtu=\"9000\"\n");
	sb.Write("/sim/ethtool.eth0", "speed=1000\n");
	sb.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
	/* A watcher records the live MTU while the updater runs. */
	auto r = sb.Run({"/bin/sh", "-c",
	                 "ip link set eth0 mtu 9000 && "
	                 "(while :; do ip -o link show eth0 >>/tmp/mtu.trace; sleep 0.5; done) & "
	                 "./updater; kill $!; ip -o link show eth0"},
	                kPatch);
	EXPECT_NE(r.out.find(" mtu 9000 "), std::string::npos) << r.out << r.err;
	EXPECT_NE(sb.Read("/tmp/mtu.trace").find(" mtu 1500 "), std::string::npos);
	EXPECT_NE(sb.Read("/etc/qeloinfo.conf").find("eth0_mtu=\"9000\""), std::string::npos);
}

} // namespace
