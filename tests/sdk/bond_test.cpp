/* Link aggregation: reading bonds from the kernel's files, applying them
 * through the interface files around a network restart. */
#include "qelo/net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "toolkit/replace.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::WriteFile;

constexpr char kSys[] = "/sys/class/net/bond0/bonding/";
constexpr char kStatus[] = "/sim/proc_net_bonding/bond0";
constexpr char kIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-";
constexpr char kJournal[] = "/sim/programs.journal";

QELONETLINKAGGR Record(int mode, std::initializer_list<const char *> slaves)
{
	QELONETLINKAGGR aggr;
	std::memset(&aggr, 0, sizeof(aggr));
	std::strcpy(aggr.szName, "bond0");
	aggr.iMode = mode;
	for (const char *s : slaves)
		EXPECT_EQ(QELONetLinkAggrOptSlaveAdd(&aggr, s), 0) << s;
	return aggr;
}

std::string Ifcfg(const std::string &name)
{
	return ReadFile(kIfcfg + name);
}

bool Exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

TEST(NetLinkAggrGet, KernelFiles)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		EXPECT_NE(sb.Syslog().find("Non-supported bonding mode [balance-rr 0]"),
		          std::string::npos);
		return;
	}
	const char *zeros = "\tPartner Mac Address: 00:00:00:00:00:00\n";
	const char *real = "Slave Interface: eth0\n\tPartner Mac Address: 00:11:22:33:44:55\n";
	const struct {
		const char *what, *slaves, *mode, *status;
		int rc, err, want_mode, no_partner;
		const char *first, *second;
	} cases[] = {
	        {"no slaves file", nullptr, "802.3ad 4", zeros, 0, ERR_OPEN_FAILED, 0, 0, "", ""},
	        {"empty slaves file", "", "802.3ad 4", zeros, 0, 0, 0, 0, "", ""},
	        {"sorted in byte order", "eth1 eth0\n", "balance-alb 6\n", nullptr, 0, 0, 2, 0,
	         "eth0", "eth1"},
	        {"unused mode", "eth0\teth1\n", "balance-rr 0\n", nullptr, 0, 0, 0, 0, "eth0",
	         "eth1"},
	        {"active-backup", "eth0 eth1", "active-backup 1\n", nullptr, 0, 0, 3, 0, "eth0",
	         "eth1"},
	        {"partner zeros", "eth0 eth1\n", "802.3ad 4\n", zeros, 0, 0, 1, 1, "eth0", "eth1"},
	        {"no partner line", "eth0 eth1\n", "802.3ad 4\n", "Bonding Mode: IEEE 802.3ad\n", 0,
	         0, 1, 1, "eth0", "eth1"},
	        {"no status file", "eth0 eth1\n", "802.3ad 4\n", nullptr, 0,
	         ERR_BOND_SLAVE_NOT_FOUND, 1, 1, "eth0", "eth1"},
	        {"partner seen", "eth0 eth1\n", "802.3ad 4\n", real, 0, 0, 1, 0, "eth0", "eth1"},
	        {"last line without line feed", "eth0 eth1\n", "802.3ad 4\n",
	         "\tPartner Mac Address: 00:00:00:00:00:00", 0, 0, 1, 1, "eth0", "eth1"},
	        {"repeated slave", "eth0 eth1 eth0\n", "802.3ad 4\n", real, -1,
	         ERR_BOND_SLAVE_EXISTS, 0, 0, "eth0", "eth1"},
	        {"ninth slave", "e1 e2 e3 e4 e5 e6 e7 e8 e9\n", "802.3ad 4\n", real, -1,
	         ERR_BOND_FULL, 0, 0, "e1", "e2"},
	        {"no mode file", "eth0 eth1\n", nullptr, nullptr, -1, ERR_OPEN_FAILED, 0, 0, "eth0",
	         "eth1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string dir = kSys;
		(void) unlink((dir + "slaves").c_str());
		(void) unlink((dir + "mode").c_str());
		(void) unlink(kStatus);
		if (c.slaves)
			WriteFile(dir + "slaves", c.slaves);
		if (c.mode)
			WriteFile(dir + "mode", c.mode);
		if (c.status)
			WriteFile(kStatus, c.status);
		SLIBErrSetCode(0);
		QELONETLINKAGGR aggr;
		std::memset(&aggr, 0x5A, sizeof(aggr));
		ASSERT_EQ(QELONetLinkAggrGet("bond0", &aggr), c.rc);
		EXPECT_EQ(SLIBErrGet(), c.err);
		if (c.rc != 0)
			continue;
		EXPECT_STREQ(aggr.szName, "bond0");
		EXPECT_EQ(aggr.iMode, c.want_mode);
		EXPECT_EQ(aggr.fNoPartner, c.no_partner);
		EXPECT_STREQ(aggr.rgszSlave[0], c.first);
		EXPECT_STREQ(aggr.rgszSlave[1], c.second);
		EXPECT_EQ(aggr.cSlave, c.first[0] ? 2 : 0);
		/* Cleared first: a record read twice compares equal. */
		QELONETLINKAGGR again;
		ASSERT_EQ(QELONetLinkAggrGet("bond0", &again), 0);
		EXPECT_EQ(std::memcmp(&aggr, &again, sizeof(aggr)), 0);
	}
}

/* Bond0 of eth0 and eth1 in balance-alb mode, as the fixture lays it out. */
TEST(NetLinkAggrSet, SameBondChangesNothing)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		EXPECT_FALSE(sb.Exists(kJournal));
		return;
	}
	QELONETLINKAGGR same = Record(QELO_BOND_MODE_BALANCE_ALB, {"eth1", "eth0"});
	EXPECT_EQ(QELONetLinkAggrSet(&same), 0);
}

TEST(NetLinkAggrSet, DissolveHandsTheAddressToTheFirstSlave)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		EXPECT_EQ(sb.Read(kJournal), "rc.network stop\nrc.network start\n");
		return;
	}
	std::string eth0_before = Ifcfg("eth0");
	QELONETLINKAGGR none = Record(QELO_BOND_MODE_NONE, {});
	ASSERT_EQ(QELONetLinkAggrSet(&none), 0);
	/* The bond's present slaves were filled in so that they are released. */
	EXPECT_EQ(none.cSlave, 2);
	EXPECT_EQ(Ifcfg("eth0"), "DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\n"
	                         "IPADDR=192.168.1.20\nNETMASK=255.255.255.0\n");
	EXPECT_EQ(Ifcfg("eth1"), "DEVICE=eth1\nBOOTPROTO=dhcp\nONBOOT=yes\n");
	EXPECT_FALSE(Exists(std::string(kIfcfg) + "bond0"));
	/* The copies saved for a failure go once the change is in place. */
	for (const char *name : {"eth0.saved", "eth1.saved", "bond0.saved"})
		EXPECT_FALSE(Exists(std::string(kIfcfg) + name)) << name;
	(void) eth0_before;
}

TEST(NetLinkAggrSet, CreateWhereThereIsNone)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(std::string(kIfcfg) + "eth0",
		         "DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=10.0.0.2\n");
		sb.Write(std::string(kIfcfg) + "eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\nONBOOT=yes\n");
		RunInside(sb);
		EXPECT_EQ(sb.Read(kJournal), "rc.network stop\nrc.network start\n");
		return;
	}
	QELONETLINKAGGR lacp = Record(QELO_BOND_MODE_8023AD, {"eth1", "eth0"});
	ASSERT_EQ(QELONetLinkAggrSet(&lacp), 0);
	std::string bond = Ifcfg("bond0");
	EXPECT_NE(bond.find("IPADDR=10.0.0.2\n"), std::string::npos);
	for (const char *line :
	     {"DEVICE=bond0\n", "BOOTPROTO=static\n", "ONBOOT=yes\n", "USERCTL=no\n",
	      "BONDING_OPTS=\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"\n"})
		EXPECT_NE(bond.find(line), std::string::npos) << line;
	/* Keys not in the file are appended in the hash's bucket order. */
	EXPECT_EQ(Ifcfg("eth0"), "DEVICE=eth0\nBOOTPROTO=none\nONBOOT=yes\n"
	                         "SLAVE=yes\nMASTER=bond0\nUSERCTL=no\n");
	EXPECT_NE(Ifcfg("eth1").find("MASTER=bond0\n"), std::string::npos);
	for (const char *name : {"eth0.saved", "eth1.saved", "bond0.saved"})
		EXPECT_FALSE(Exists(std::string(kIfcfg) + name)) << name;
}

TEST(NetLinkAggrSet, SingleSlaveIsRefusedAfterTheRestartStops)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		EXPECT_EQ(sb.Read(kJournal), "rc.network stop\nrc.network start\n");
		return;
	}
	QELONETLINKAGGR single = Record(QELO_BOND_MODE_8023AD, {"eth0"});
	EXPECT_EQ(QELONetLinkAggrSet(&single), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	/* The differing bond was dissolved; no file was written for the new one. */
	EXPECT_FALSE(Exists(std::string(kIfcfg) + "bond0"));
	EXPECT_NE(Ifcfg("eth0").find("IPADDR=192.168.1.20\n"), std::string::npos);
}

/* A name the kernel would refuse for the bond is refused before the
 * network stops or any interface file changes. */
TEST(NetLinkAggrSet, OverlongBondNameChangesNothing)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		EXPECT_FALSE(sb.Exists(kJournal));
		return;
	}
	std::string eth0 = Ifcfg("eth0"), eth1 = Ifcfg("eth1");
	QELONETLINKAGGR aggr = Record(QELO_BOND_MODE_8023AD, {"eth0", "eth1"});
	std::memcpy(aggr.szName, "bond012345678901", sizeof(aggr.szName));
	EXPECT_EQ(QELONetLinkAggrSet(&aggr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(Ifcfg("eth0"), eth0);
	EXPECT_EQ(Ifcfg("eth1"), eth1);
	EXPECT_FALSE(Exists(std::string(kIfcfg) + "bond012345678901"));
}

/* A failed step puts back exactly the files that it saved: a copy left by
 * an earlier call is never moved over a file this call did not touch, and
 * a file this call created is removed. */
TEST(NetLinkAggrSet, FailureRestoresOnlyWhatThisCallSaved)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		RunInside(sb);
		return;
	}
	std::string eth0 = Ifcfg("eth0"), bond = Ifcfg("bond0");
	/* eth1's file cannot be rewritten; eth2 has a stale copy. */
	const std::string eth1 = std::string(kIfcfg) + "eth1";
	ASSERT_EQ(unlink(eth1.c_str()), 0);
	ASSERT_EQ(mkdir(eth1.c_str(), 0755), 0);
	WriteFile(std::string(kIfcfg) + "eth2", "DEVICE=eth2\nBOOTPROTO=dhcp\n");
	WriteFile(std::string(kIfcfg) + "eth2.saved", "stale\n");

	/* Dissolving: eth0 gets its own file back, not the bond's. */
	QELONETLINKAGGR none = Record(QELO_BOND_MODE_NONE, {"eth0", "eth1", "eth2"});
	EXPECT_EQ(QELONetLinkAggrSet(&none), -1);
	EXPECT_EQ(Ifcfg("eth0"), eth0);
	EXPECT_EQ(Ifcfg("bond0"), bond);
	EXPECT_EQ(Ifcfg("eth2"), "DEVICE=eth2\nBOOTPROTO=dhcp\n");
	EXPECT_EQ(Ifcfg("eth2.saved"), "stale\n");

	/* Creating over a present bond file: it is put back, not deleted. */
	WriteFile(std::string(kSys) + "slaves", "");
	QELONETLINKAGGR alb = Record(QELO_BOND_MODE_BALANCE_ALB, {"eth0", "eth1", "eth2"});
	EXPECT_EQ(QELONetLinkAggrSet(&alb), -1);
	EXPECT_EQ(Ifcfg("bond0"), bond);
	EXPECT_EQ(Ifcfg("eth0"), eth0);
	EXPECT_EQ(Ifcfg("eth2"), "DEVICE=eth2\nBOOTPROTO=dhcp\n");
	EXPECT_EQ(Ifcfg("eth2.saved"), "stale\n");
	/* A slave file that did not exist is removed again. */
	QELONETLINKAGGR fresh = Record(QELO_BOND_MODE_BALANCE_ALB, {"eth0", "eth1", "eth5"});
	EXPECT_EQ(QELONetLinkAggrSet(&fresh), -1);
	EXPECT_FALSE(Exists(std::string(kIfcfg) + "eth5"));
}

TEST(NetLinkAggrSet, NamesNeverReachTheShellAsCommands)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write(std::string(kIfcfg) + "a;touch pw", "BOOTPROTO=dhcp\n");
		RunInside(sb);
		EXPECT_FALSE(sb.Exists("/pw"));
		EXPECT_FALSE(sb.Exists("/pv"));
		return;
	}
	QELONETLINKAGGR aggr = Record(QELO_BOND_MODE_BALANCE_ALB, {"a;touch pw", "b'`touch pv`"});
	ASSERT_EQ(QELONetLinkAggrSet(&aggr), 0);
	EXPECT_NE(Ifcfg("b'`touch pv`").find("MASTER=bond0\n"), std::string::npos);
	EXPECT_NE(Ifcfg("bond0").find("BOOTPROTO=dhcp\n"), std::string::npos);
}

/* What a program that tells its own writes from others' sees: each file
 * the bond writer changes holds, just before each new content goes in, the
 * content it had or one the writer put in place before, and ends as one of
 * those or removed. A copy made beside the replacer (cp, mv) would show as
 * another's change. */
std::map<std::string, std::set<std::string>> g_known;
std::vector<std::string> g_unnoted;

std::string StateOf(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? ReadFile(path) : "(none)";
}

void Note(const char *path, int fd, slib::FileChange change)
{
	const int err = errno;
	const std::string name = path;
	if (name.rfind(kIfcfg, 0) == 0 && name.find(".saved") == std::string::npos) {
		auto &known = g_known[name];
		if (change != slib::FileChange::kInPlaceAfter && !known.contains(StateOf(name)))
			g_unnoted.push_back(name + ": " + StateOf(name));
		if (change == slib::FileChange::kSealed)
			known.insert(ReadFile("/proc/self/fd/" + std::to_string(fd)));
		else if (change == slib::FileChange::kInPlaceAfter)
			known.insert(StateOf(name));
	}
	errno = err;
}

TEST(NetLinkAggrSet, EveryChangeIsTheWritersOwnAsTheReplacerTellsIt)
{
	QELO_RUN_IN_SANDBOX("base", "bond");
	for (const char *name : {"bond0", "eth0", "eth1"})
		g_known[std::string(kIfcfg) + name].insert(Ifcfg(name));
	slib::SetReplaceObserver(Note);
	QELONETLINKAGGR none = Record(QELO_BOND_MODE_NONE, {});
	ASSERT_EQ(QELONetLinkAggrSet(&none), 0);
	WriteFile(std::string(kSys) + "slaves", "");
	QELONETLINKAGGR backup = Record(QELO_BOND_MODE_ACTIVE_BACKUP, {"eth0", "eth1"});
	ASSERT_EQ(QELONetLinkAggrSet(&backup), 0);
	/* A failed change puts back through the replacer too. */
	WriteFile(std::string(kSys) + "slaves", "eth0 eth1\n");
	WriteFile(std::string(kSys) + "mode", "active-backup 1\n");
	QELONETLINKAGGR fails = Record(QELO_BOND_MODE_NONE, {"eth0", "eth1", "eth2"});
	ASSERT_EQ(mkdir((std::string(kIfcfg) + "eth2").c_str(), 0755), 0);
	EXPECT_EQ(QELONetLinkAggrSet(&fails), -1);
	slib::SetReplaceObserver(nullptr);
	EXPECT_TRUE(g_unnoted.empty()) << testing::PrintToString(g_unnoted);
	for (const auto &[path, known] : g_known)
		EXPECT_TRUE(known.contains(StateOf(path)) || StateOf(path) == "(none)") << path;
	EXPECT_NE(Ifcfg("bond0").find("mode=active-backup"), std::string::npos);
}

/* Entries planted at the saved copies' names are removed, never written
 * through and never waited on; the copies go once the change is in place.
 * A link at an interface file itself is refused before anything changes. */
TEST(NetLinkAggrSet, PlantsAtSavedCopiesAreRemovedAndLinksRefused)
{
	if (!InSandbox()) {
		Sandbox sb({"base", "bond"});
		const std::string log = RunInside(sb);
		for (const char *name : {"eth0", "eth1"})
			EXPECT_NE(log.find(std::string("Removed [") + kIfcfg + name + ".saved]"),
			          std::string::npos)
			        << name;
		EXPECT_NE(
		        log.find(std::string("Refused to write [") + kIfcfg + "eth1], errno=[40/"),
		        std::string::npos);
		return;
	}
	const std::string victim = "/etc/victim", secret = "only root reads this\n";
	WriteFile(victim, secret);
	ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
	const std::string saved = std::string(kIfcfg);
	ASSERT_EQ(mkfifo((saved + "eth0.saved").c_str(), 0644), 0);
	ASSERT_EQ(symlink(victim.c_str(), (saved + "eth1.saved").c_str()), 0);
	QELONETLINKAGGR none = Record(QELO_BOND_MODE_NONE, {});
	EXPECT_TRUE(qelo::test::InChild([&] {
		alarm(20);
		return QELONetLinkAggrSet(&none) == 0;
	}));
	for (const char *name : {"eth0.saved", "eth1.saved", "bond0.saved"})
		EXPECT_FALSE(Exists(saved + name)) << name;
	EXPECT_EQ(ReadFile(victim), secret);
	EXPECT_FALSE(Exists(saved + "bond0"));

	const std::string eth0 = Ifcfg("eth0");
	ASSERT_EQ(link(victim.c_str(), (saved + "eth0.saved").c_str()), 0);
	ASSERT_EQ(unlink((saved + "eth1").c_str()), 0);
	ASSERT_EQ(symlink(victim.c_str(), (saved + "eth1").c_str()), 0);
	WriteFile(std::string(kSys) + "slaves", "");
	QELONETLINKAGGR alb = Record(QELO_BOND_MODE_BALANCE_ALB, {"eth0", "eth1"});
	EXPECT_EQ(QELONetLinkAggrSet(&alb), -1);
	EXPECT_EQ(ReadFile(victim), secret);
	EXPECT_EQ(Ifcfg("eth0"), eth0);
	EXPECT_FALSE(Exists(saved + "bond0"));
	EXPECT_FALSE(Exists(saved + "eth0.saved"));
	EXPECT_EQ(qelo::test::ModeOwner(victim), "600 0 0");
}

TEST(NetLinkAggrOptSlaveAdd, FullAndRepeated)
{
	QELONETLINKAGGR aggr = Record(QELO_BOND_MODE_8023AD, {"eth7", "eth3", "eth5"});
	EXPECT_EQ(QELONetLinkAggrOptSlaveAdd(&aggr, "eth5"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BOND_SLAVE_EXISTS);
	for (const char *s : {"eth0", "eth1", "eth2", "eth4", "a-name-of-20-chars!!"})
		EXPECT_EQ(QELONetLinkAggrOptSlaveAdd(&aggr, s), 0);
	EXPECT_EQ(QELONetLinkAggrOptSlaveAdd(&aggr, "eth6"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BOND_FULL);
	const char *want[] = {
	        "a-name-of-20-ch", "eth0", "eth1", "eth2", "eth3", "eth4", "eth5", "eth7"};
	for (int i = 0; i < 8; i++)
		EXPECT_STREQ(aggr.rgszSlave[i], want[i]);
}

} // namespace
