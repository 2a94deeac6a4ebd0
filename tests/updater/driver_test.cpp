/* The update driver: exit-code names, shell quoting, and whole runs of the
 * program in the sandbox. */
#include "updt/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "command/command_internal.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/sandbox.h"

namespace
{

using qelo::test::RunResult;
using qelo::test::Sandbox;
using Args = std::vector<std::string>;

constexpr char kProgram[] = "/volume1/upd@te/updater";
constexpr char kLog[] = "/var/log/qeloupdate.log";
constexpr char kUsage[] = "updater [-h][-g][-v vol]\n"
                          " -g: for group update\n"
                          " -v: specify an avaible volume for upgrade task.\n";

/* The analysis's line for the fixture's running system and patch. */
constexpr char kVersionLine[] = "Upgrade from version 2.0.3.612 to version 2.1.0.702";
/* The fixture appliance has no account files, so the old USB backup's
 * shares cannot be listed: the update log names the conversion. */
constexpr char kUsbStepFailed[] =
        "Failed step: ConvertUsbBackupConfig. The update has to be run again.";

/* "%Y/%m/%d %H:%M:%S" and a tab begin every line of the update log. */
constexpr char kStamp[] = "dddd/dd/dd dd:dd:dd\t";

bool IsStamped(const std::string &line)
{
	if (line.size() < sizeof(kStamp) - 1)
		return false;
	for (size_t i = 0; i < sizeof(kStamp) - 1; i++) {
		bool digit = line[i] >= '0' && line[i] <= '9';
		if (kStamp[i] == 'd' ? !digit : line[i] != kStamp[i])
			return false;
	}
	return true;
}

/* The fixture appliance with the fixture patch and the built updater in
 * "/volume1/upd@te". Runs go through strace, which records every progress
 * line written (the file itself keeps only the last) and can fail a chosen
 * call that root cannot make fail. */
class Appliance
{
public:
	Appliance() { sb.CopyIn(QELO_UPDATER, kProgram); }

	/* wrap: commands before strace (env, ...); opts: more strace options. */
	RunResult Run(const Args &argv, const Args &opts = {}, const std::string &cwd = "/",
	              const Args &wrap = {})
	{
		/* The leak checker is off under strace, and on in the untraced runs
		 * (RunPlain). */
		Args cmd = wrap;
		const Args strace = qelo::test::StraceArgv({.out = "/tmp/trace"});
		cmd.insert(cmd.end(), strace.begin(), strace.end());
		cmd.insert(cmd.end(), opts.begin(), opts.end());
		cmd.insert(cmd.end(), argv.begin(), argv.end());
		return sb.Run(cmd, cwd);
	}
	RunResult RunPlain(const Args &argv) { return sb.Run(argv); }
	/* Runs the updater under another program name (argument 0). */
	RunResult RunAs(const std::string &name, const Args &args, const Args &opts = {})
	{
		Args argv = {"bash", "-c", std::string("exec -a \"$0\" ") + kProgram + " \"$@\"",
		             name};
		argv.insert(argv.end(), args.begin(), args.end());
		return Run(argv, opts);
	}

	std::string Trace() const { return sb.Read("/tmp/trace"); }
	/* Every progress line written, in order: the writes to a descriptor
	 * of "/tmp/update.progress" (other files are written too). */
	Args Progress() const
	{
		Args lines;
		std::set<std::string> open_fds; /* "pid fd" */
		std::istringstream in(Trace());
		for (std::string line; std::getline(in, line);) {
			std::string pid = line.substr(0, line.find(' '));
			constexpr std::string_view kWrite = " write(";
			size_t call = line.find(kWrite);
			if (line.find("openat(AT_FDCWD, \"/tmp/update.progress\"") !=
			    std::string::npos) {
				size_t eq = line.rfind(" = ");
				if (eq != std::string::npos && line[eq + 3] != '-')
					open_fds.insert(pid + " " + line.substr(eq + 3));
			} else if (size_t c = line.find(" close("); c != std::string::npos) {
				open_fds.erase(pid + " " +
				               line.substr(c + 7, line.find(')', c) - c - 7));
			} else if (call != std::string::npos &&
			           open_fds.count(pid + " " +
			                          line.substr(call + kWrite.size(),
			                                      line.find(',', call) - call -
			                                              kWrite.size()))) {
				size_t open = line.find('"', call);
				size_t close = line.find('"', open + 1);
				if (close != std::string::npos)
					lines.push_back(line.substr(open + 1, close - open - 1));
			}
		}
		return lines;
	}
	/* The texts of the update log, time stamps checked and cut. */
	Args LogTexts() const
	{
		Args texts;
		std::istringstream in(sb.Read(kLog));
		for (std::string line; std::getline(in, line);) {
			if (!IsStamped(line)) {
				ADD_FAILURE() << "log line: " << line;
				continue;
			}
			texts.push_back(line.substr(sizeof(kStamp) - 1));
		}
		return texts;
	}
	bool Logged(const std::string &text) const
	{
		return sb.Syslog().find(text) != std::string::npos;
	}

	Sandbox sb{{"base", "patch"}};
};

Args Updater(const Args &args)
{
	Args argv = {kProgram};
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

std::string Failed(int code)
{
	return "Failed to accomplish the update! (errno = " + std::to_string(code) + ")";
}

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

/* A run that ends on its command line changes nothing: the progress file
 * and the update log of an earlier (or a running) update stay as they are,
 * and a word that is no option is refused like an unknown option. */
TEST(UpdaterRun, ArgumentsThatEndTheRunLeaveTheStatusFilesAlone)
{
	struct Case {
		const char *name;
		Args args;
		int status;
		const char *logged; /* in syslog */
		const char *err;    /* on standard error */
	};
	const Case kCases[] = {
	        {"Help", {"-h"}, 0, nullptr, ""},
	        {"HelpAfterOtherOptions", {"-g", "-v", "/volume2", "-h", "-x"}, 0, nullptr, ""},
	        {"UnknownOption",
	         {"-x"},
	         255,
	         "updater: invalid option [x]",
	         "invalid option -- 'x'"},
	        {"VolumeWithoutValue",
	         {"-v"},
	         255,
	         "updater: invalid option for -v [mount_point]",
	         "option requires an argument -- 'v'"},
	        {"StrayWord",
	         {"foo"},
	         255,
	         "updater: invalid argument [foo]",
	         "invalid argument -- 'foo'"},
	        {"VolumeWithoutItsOption",
	         {"/volume2"},
	         255,
	         "updater: invalid argument [/volume2]",
	         "invalid argument -- '/volume2'"},
	        {"StrayAfterOptions",
	         {"-g", "-v", "/volume1", "foo"},
	         255,
	         "updater: invalid argument [foo]",
	         "invalid argument -- 'foo'"},
	        {"StrayBeforeAnOption",
	         {"foo", "-g"},
	         255,
	         "updater: invalid argument [foo]",
	         "invalid argument -- 'foo'"},
	        {"OptionAfterDoubleDash",
	         {"--", "-g"},
	         255,
	         "updater: invalid argument [-g]",
	         "invalid argument -- '-g'"},
	};
	constexpr char kProgress[] = "P:60:      ";
	const std::string old_log = "2020/01/02 03:04:05\tStart of the update...\n";
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Appliance app;
		app.sb.Write("/tmp/update.progress", kProgress);
		app.sb.Write(kLog, old_log);
		RunResult r = app.Run(Updater(c.args));
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(app.Progress(), Args{});
		EXPECT_EQ(app.sb.Read("/tmp/update.progress"), kProgress);
		EXPECT_EQ(app.sb.Read(kLog), old_log);
		EXPECT_EQ(r.out.find(kUsage) != std::string::npos, c.status == 0) << r.out;
		EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
		if (c.logged) {
			EXPECT_TRUE(app.Logged(c.logged)) << app.sb.Syslog();
		}
		EXPECT_FALSE(app.Logged("Failed to accomplish"));
		/* Nothing past the options: no buffer reserved or released. */
		EXPECT_EQ(app.sb.Read("/sim/kernel.journal"), "");
	}
}

/* The fixture appliance has no flash: the update stops where it reads the
 * FIS directory, before anything is written. */
TEST(UpdaterRun, WithoutFlashStopsAtTheFisDirectory)
{
	for (const Args &args : {Args{}, Args{"-g"}}) {
		bool group = !args.empty();
		SCOPED_TRACE(group ? "group update" : "plain");
		Appliance app;
		RunResult r = app.Run(Updater(args));
		EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_FIS_READ) << r.err;
		/* -g skips the analysis, its progress line and its version line. */
		if (args.empty()) {
			EXPECT_EQ(app.Progress(), (Args{"A:0:      ", "A:10:      ", "A:100:      ",
			                                "P:0:      ", "P:-18:      "}));
			EXPECT_EQ(app.LogTexts(), (Args{"Start of the update...", kVersionLine,
			                                kUsbStepFailed, Failed(18)}));
		} else {
			EXPECT_EQ(
			        app.Progress(),
			        (Args{"A:0:      ", "A:10:      ", "P:0:      ", "P:-18:      "}));
			EXPECT_EQ(app.LogTexts(), (Args{"Start of the update...", Failed(18)}));
		}
		EXPECT_TRUE(app.Logged("fail to get partition info"));
		EXPECT_TRUE(app.Logged(Failed(18)));
		EXPECT_EQ(app.sb.Read("/sim/kernel.journal"),
		          "405 1 -> 0\n401 -> 0 word=0\n405 0 -> 0\n");
		/* No step of a finished update ran. */
		EXPECT_TRUE(app.sb.Exists("/volume1/upd@te/hda1.tgz"));
		EXPECT_FALSE(app.sb.Exists("/volume1/QeloUpgrade.tar.gz"));
		EXPECT_FALSE(app.sb.Exists("/.NormalShutdown"));
	}
}

/* A progress file that is not root's own (an ordinary user's, or the line an
 * ordinary user's own run left) would hide every outcome of root's runs from
 * the program that shows them: root's run sets it aside and writes its own. */
TEST(UpdaterRun, ProgressFileOfAnotherIsSetAsideForTheRunsOwn)
{
	struct Case {
		const char *name;
		uid_t owner;
		bool link; /* a link to a file of the user's */
	};
	const Case kCases[] = {
	        {"OtherUsersFile", 1000, false},
	        {"OtherUsersLink", 1000, true},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Appliance app;
		const std::string theirs = c.link ? "/tmp/theirs" : "/tmp/update.progress";
		app.sb.Write(theirs, "A:-15:      ", 0644);
		ASSERT_EQ(chown(app.sb.Host(theirs).c_str(), c.owner, c.owner), 0);
		if (c.link) {
			ASSERT_EQ(
			        symlink("/tmp/theirs", app.sb.Host("/tmp/update.progress").c_str()),
			        0);
		}
		RunResult r = app.Run(Updater({}));
		EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_FIS_READ) << r.err;
		EXPECT_EQ(app.sb.Read("/tmp/update.progress"), "P:-18:      ");
		struct stat st;
		ASSERT_EQ(lstat(app.sb.Host("/tmp/update.progress").c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_TRUE(app.Logged("/tmp/update.progress not trusted")) << app.sb.Syslog();
		/* What the user left is kept aside, untouched. */
		if (c.link) {
			EXPECT_EQ(app.sb.Read(theirs), "A:-15:      ");
		}
		EXPECT_EQ(app.sb.Run({"sh", "-c", "cat /tmp/update.progress.untrusted.*"}).out,
		          "A:-15:      ");
	}
}

TEST(UpdaterRun, LogIsEmptiedOnlyAbove10000Bytes)
{
	for (size_t size : {10000u, 10001u}) {
		SCOPED_TRACE(size);
		Appliance app;
		std::string old(size - 1, 'x');
		old += '\n';
		app.sb.Write(kLog, old);
		RunResult r = app.RunPlain({kProgram});
		EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_FIS_READ) << r.err;
		std::string log = app.sb.Read(kLog);
		if (size == 10000) {
			EXPECT_EQ(log.substr(0, size), old);
			EXPECT_NE(log.find("\tStart of the update...\n", size), std::string::npos);
		} else {
			EXPECT_EQ(app.LogTexts(), (Args{"Start of the update...", kVersionLine,
			                                kUsbStepFailed, Failed(18)}));
		}
	}
}

TEST(UpdaterRun, BufferReservation)
{
	struct Case {
		const char *errno_name;
		int errno_value;
		int status;
		Args progress;
	};
	const Case kCases[] = {
	        /* A kernel without the call: the update goes on to its next step. */
	        {"ENOSYS",
	         38,
	         18,
	         {"A:0:      ", "A:10:      ", "A:100:      ", "P:0:      ", "P:-18:      "}},
	        {"EBUSY", 16, 23, {"A:0:      ", "A:10:      ", "A:100:      ", "A:-23:      "}},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.errno_name);
		Appliance app;
		app.sb.Write("/sim/kernel.conf", std::string("buffer_reserve_errno=") +
		                                         c.errno_name +
		                                         "\nbuffer_release_errno=ENOSYS\n");
		RunResult r = app.Run({kProgram});
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(app.Progress(), c.progress);
		std::string err = std::to_string(c.errno_value);
		EXPECT_TRUE(app.Logged("fail to malloc mtd driver buffer, error = " + err));
		/* The release is made (and its failure logged) in every case. */
		EXPECT_EQ(app.sb.Read("/sim/kernel.journal"),
		          "405 1 -> -1 errno=" + err + "\n" +
		                  (c.status == 18 ? "401 -> 0 word=0\n" : "") +
		                  "405 0 -> -1 errno=38\n");
		EXPECT_TRUE(app.Logged("fail to free mtd driver buffer, error = 38"));
		EXPECT_EQ(app.Logged("fail to get partition info"), c.status == 18);
		/* Code 23 leaves its text for the user in the message file. */
		EXPECT_EQ(
		        app.sb.Read("/tmp/update.message"),
		        c.status == 23
		                ? "extramsg=\"Please reboot the system and upgrade immediately.\"\n"
		                : "");
		EXPECT_TRUE(app.Logged(Failed(c.status)));
	}
}

TEST(UpdaterRun, WorkingDirectoryCannotBeEntered)
{
	struct Case {
		const char *name;
		std::string program;
		Args args;
		const char *logged;
	};
	const Case kCases[] = {
	        {"Missing", "/volume1/no such dir/updater", {}, "fail to chdir, errno = 2"},
	        /* Cut to 255 characters it would name another directory. */
	        {"PathOf256", "/volume1/upd@te/" + std::string(240, 'x'), {}, "is too long"},
	        {"BareNameOnAVolumeWithoutPatch",
	         "updater",
	         {"-v", "/var"},
	         "fail to chdir, errno = 2"},
	        /* The archive would have nowhere to go: refused before the flash. */
	        {"NoSuchVolume",
	         kProgram,
	         {"-v", "/volume9"},
	         "volume [/volume9] is not a directory"},
	        {"VolumeIsAFile",
	         kProgram,
	         {"-v", "/volume1/upd@te/VERSION"},
	         "volume [/volume1/upd@te/VERSION] is not a directory"},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.name);
		Appliance app;
		RunResult r = app.RunAs(c.program, c.args);
		EXPECT_EQ(r.status, UPDT_ERROR_DIROP_CHDIR) << r.err;
		EXPECT_EQ(app.Progress(), (Args{"A:0:      ", "A:-3:      "}));
		EXPECT_TRUE(app.Logged(c.logged)) << app.sb.Syslog();
		/* The person who started it reads why on the terminal. */
		EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
		EXPECT_TRUE(app.Logged(Failed(3)));
		EXPECT_EQ(app.sb.Read("/sim/kernel.journal"), "405 0 -> 0\n");
	}
}

TEST(UpdaterRun, RelativePathWithoutAnAbsoluteOneIsRefused)
{
	/* Entered by a short relative path, the directory's absolute path does
	 * not fit the field; the relative one would name another directory
	 * once inside. */
	Appliance app;
	std::string outer = "/volume1/" + std::string(200, 'o');
	std::string inner = std::string(100, 'i');
	app.sb.CopyIn(QELO_UPDATER, outer + "/" + inner + "/updater");
	RunResult r = app.Run({inner + "/updater"}, {}, outer);
	EXPECT_EQ(r.status, UPDT_ERROR_DIROP_CHDIR) << r.err;
	EXPECT_EQ(app.Progress(), (Args{"A:0:      ", "A:-3:      "}));
	EXPECT_TRUE(app.Logged("fail to get the path of " + inner + ", errno = 34"))
	        << app.sb.Syslog();
}

TEST(UpdaterRun, BareNameWorksOnTheVolumeCutTo31Characters)
{
	Appliance app;
	std::string volume = "/volume2" + std::string(32, 'v');
	std::string cut = volume.substr(0, 31);
	app.sb.Write(cut + "/upd@te/VERSION", app.sb.Read("/volume1/upd@te/VERSION"));
	/* A full-length volume would not exist: only the cut one does. */
	RunResult r = app.RunAs("updater", {"-v", volume});
	EXPECT_EQ(r.status, UPDT_ERROR_UPDATE_FIS_READ) << r.err;
	/* The cut is said where a person looks. */
	EXPECT_TRUE(app.Logged("volume [" + volume + "] cut to 31 characters: [" + cut + "]"))
	        << app.sb.Syslog();
	EXPECT_NE(r.err.find("cut to 31 characters: '" + cut + "'"), std::string::npos) << r.err;
	EXPECT_EQ(
	        app.Progress(),
	        (Args{"A:0:      ", "A:10:      ", "A:100:      ", "P:0:      ", "P:-18:      "}));
}

TEST(UpdaterRun, StartingDirectoryFailures)
{
	{
		SCOPED_TRACE("return fails: code 2 replaces the code of the run");
		Appliance app;
		RunResult r = app.Run({kProgram}, {"-e", "inject=fchdir:error=EACCES"});
		EXPECT_EQ(r.status, UPDT_ERROR_DIROP_RETURN) << r.err;
		EXPECT_EQ(app.Progress(), (Args{"A:0:      ", "A:10:      ", "A:100:      ",
		                                "P:0:      ", "P:-2:      "}));
		EXPECT_EQ(app.LogTexts(), (Args{"Start of the update...", kVersionLine,
		                                kUsbStepFailed, Failed(2)}));
	}
	{
		SCOPED_TRACE("cannot open: code 1 skips the release and the return");
		Appliance app;
		/* Only a user without read and search rights fails to open ".":
		 * the updater runs as nobody, without the stand-in (whose files
		 * are root's), so a buffer call would show as syscall 0x195. */
		app.sb.Write("/start/.keep", "");
		ASSERT_EQ(chmod(app.sb.Host("/start").c_str(), 0300), 0);
		RunResult r = app.Run(
		        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kProgram},
		        {}, "/start", {"env", "-u", "LD_PRELOAD"});
		EXPECT_EQ(r.status, UPDT_ERROR_DIROP_OPEN) << r.err;
		EXPECT_EQ(app.Progress(), (Args{"A:0:      ", "A:-1:      "}));
		EXPECT_TRUE(app.Logged("fail to open current directory. errno=13"));
		EXPECT_TRUE(app.Logged(Failed(1)));
		std::string trace = app.Trace();
		EXPECT_EQ(trace.find("0x195"), std::string::npos) << trace;
		EXPECT_EQ(trace.find("fchdir"), std::string::npos) << trace;
	}
}

TEST(Execute, StatusSignalAndNull)
{
	if (!qelo::test::InSandbox()) {
		Sandbox sb;
		std::string log = qelo::test::RunInside(sb);
		EXPECT_NE(log.find("UPDTExecute("), std::string::npos) << log;
		EXPECT_NE(log.find("failed to execute cmd=[exit 3], ret = 3"), std::string::npos);
		EXPECT_NE(log.find("failed to execute cmd=[kill -KILL $$], ret = -1"),
		          std::string::npos);
		return;
	}
	EXPECT_EQ(UPDTExecute("test -d /"), 0);
	EXPECT_EQ(UPDTExecute("exit 3"), -1);
	/* system() reports a command killed by a signal with exit bits 0. */
	EXPECT_EQ(UPDTExecute("kill -KILL $$"), -1);
	EXPECT_EQ(UPDTExecute(nullptr), -1);
}

/* The command buffers of the appliance hold 255 characters: a longer
 * command is refused whole by both runners, never cut and run. */
TEST(Execute, CommandOverTheBufferIsNeverRun)
{
	if (!qelo::test::InSandbox()) {
		std::string log = qelo::test::RunInside({"base"});
		EXPECT_NE(log.find("ExecuteBounded("), std::string::npos) << log;
		EXPECT_NE(log.find("RunStatus("), std::string::npos) << log;
		return;
	}
	/* "touch /tmp/ranN #xxx...": the comment pads it to the length wanted. */
	auto padded = [](const char *file, size_t len) {
		std::string cmd = std::string("touch ") + file + " #";
		return cmd + std::string(len - cmd.size(), 'x');
	};
	EXPECT_EQ(updt::ExecuteBounded(padded("/tmp/ran1", updt::kCommandMax)), -1);
	EXPECT_EQ(updt::RunStatus(padded("/tmp/ran2", updt::kCommandMax)), -1);
	EXPECT_NE(access("/tmp/ran1", F_OK), 0);
	EXPECT_NE(access("/tmp/ran2", F_OK), 0);
	EXPECT_EQ(updt::ExecuteBounded(padded("/tmp/ran3", updt::kCommandMax - 1)), 0);
	EXPECT_EQ(updt::RunStatus(padded("/tmp/ran4", updt::kCommandMax - 1)), 0);
	EXPECT_EQ(access("/tmp/ran3", F_OK), 0);
	EXPECT_EQ(access("/tmp/ran4", F_OK), 0);
}

} // namespace
