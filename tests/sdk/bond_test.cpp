/* Link aggregation: reading bonds from the kernel's files, applying them
 * through the interface files around a network restart. */
#include "qelo/net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "slib/err.h"
#include "support/inside.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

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
	/* The slaves' copies are kept, each the file as it was before. */
	EXPECT_EQ(Ifcfg("eth0.saved"), eth0_before);
	EXPECT_TRUE(Exists(std::string(kIfcfg) + "eth1.saved"));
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
