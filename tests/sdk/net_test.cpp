/* Network interfaces, MTU and IPv4 address text. */
#include "qelo/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "slib/err.h"
#include "support/inside.h"
#include "support/sandbox.h"

namespace
{

TEST(NetSepIP, Parts)
{
	const struct {
		const char *text;
		int count;
		int parts[4];
	} cases[] = {
	        {"192.168.1.0", 4, {192, 168, 1, 0}},
	        {"1..2.3", 4, {1, 0, 2, 3}},
	        {"010.1.1.1", 4, {8, 1, 1, 1}},
	        {"0x7f.0.0.1", 4, {127, 0, 0, 1}},
	        {"1.2.3", 2, {1, 2}},
	        {"1.2.3.4x", 3, {1, 2, 3}},
	        {"", 0, {}},
	        /* Parts beyond 32 bits do not wrap into small ones. */
	        {"4294967297.1.1.1", 0, {}},
	        {"1.18446744073709551617.1.1", 1, {1}},
	        {"1.2.3.2147483648", 3, {1, 2, 3}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		SLIBErrSetCode(0);
		int parts[4] = {-7, -7, -7, -7};
		EXPECT_EQ(QELONetSepIP(c.text, parts), c.count);
		for (int i = 0; i < c.count; i++)
			EXPECT_EQ(parts[i], c.parts[i]) << "part " << i;
		EXPECT_EQ(SLIBErrGet(), c.count == 4 ? 0 : ERR_BAD_IP_ADDRESS);
		/* Where the C library reads the text as four parts, they agree. */
		struct in_addr addr;
		if (c.count == 4 && inet_aton(c.text, &addr)) {
			uint32_t host = ntohl(addr.s_addr);
			for (int i = 0; i < 4; i++)
				EXPECT_EQ(parts[i],
				          static_cast<int>((host >> (24 - 8 * i)) & 0xFF));
		}
	}
	/* A missing argument is the caller's fault, not a malformed address. */
	int parts[4];
	EXPECT_EQ(QELONetSepIP(nullptr, parts), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELONetSepIP("1.2.3.4", nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(NetIsIPAddr, UsableHostAddresses)
{
	const struct {
		const char *text;
		int want;
	} cases[] = {
	        {"192.168.1.0", 1}, {"10.0.0.254", 1}, {"1..2.3", 1},    {"223.255.255.254", 1},
	        {"127.0.0.1", 0},   {"0.1.2.3", 0},    {"224.0.0.1", 0}, {"10.0.0.255", 0},
	        {"1.2.3", 0},       {"1.256.1.1", 0},  {"1.-1.1.1", 0},  {"4294967297.1.1.1", 0},
	        {"1.2.3.4x", 0},    {"1.2.3.4.5", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		SLIBErrSetCode(0);
		EXPECT_EQ(QELONetIsIPAddr(c.text), c.want);
		EXPECT_EQ(SLIBErrGet(), c.want ? 0 : ERR_BAD_IP_ADDRESS);
	}
}

using qelo::test::InSandbox;
using qelo::test::Sandbox;

/* Runs the current test inside a sandbox whose network has eth0 and eth1
 * (veth pairs with peers veth0 and veth1). */
void RunWithInterfaces(Sandbox &sb)
{
	sb.Write("/interfaces", "eth0\neth1\n");
	qelo::test::RunInside(sb);
}

void Shell(const std::string &cmd)
{
	ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(NetGetInterfaceInfo, UpInterfacesSortedByName)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunWithInterfaces(sb);
		return;
	}
	Shell("ip link set veth1 down");
	QELONETIFINFO ifs[8];
	std::memset(ifs, 0x5A, sizeof(ifs));
	ASSERT_EQ(QELONetGetInterfaceInfo(ifs, 8, QELO_NETIF_ALL), 3);
	const char *want[] = {"eth0", "eth1", "veth0"};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(want[i]);
		EXPECT_STREQ(ifs[i].szName, want[i]);
		EXPECT_TRUE(ifs[i].iFlags & IFF_UP);
		/* Bytes the module does not own stay as they were. */
		EXPECT_EQ(ifs[i].abReserved[0], 0x5A);
	}
	/* eth1's peer is down, so eth1 has no carrier. */
	EXPECT_EQ(ifs[0].iLink, QELO_NETIF_LINK_UP);
	EXPECT_EQ(ifs[1].iLink, 0);
	/* No address: the text is left as it was. */
	EXPECT_EQ(ifs[0].szIPAddr[0], 0x5A);

	EXPECT_EQ(QELONetGetInterfaceInfo(nullptr, 8, QELO_NETIF_NO_BOND_MASTER), 3);
	EXPECT_EQ(QELONetGetInterfaceInfo(nullptr, 2, QELO_NETIF_NO_BOND_SLAVE), 2);
	for (int kind : {0, 4}) {
		EXPECT_EQ(QELONetGetInterfaceInfo(ifs, 8, kind), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELONetGetInterfaceInfo(ifs, -1, 3), -1);
}

TEST(NetGetInterfaceInfo, MaximumStopsInProcOrderWithAddress)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunWithInterfaces(sb);
		return;
	}
	Shell("ip addr add 192.168.7.5/24 dev veth1");
	/* Interfaces were created as eth0/veth0, eth1/veth1; the kernel lists
	 * the newest first in /proc/net/dev. Whatever comes first, a maximum of
	 * one takes only it. */
	QELONETIFINFO ifs[2] = {};
	ASSERT_EQ(QELONetGetInterfaceInfo(ifs, 1, QELO_NETIF_ALL), 1);
	EXPECT_EQ(ifs[1].szName[0], 0);
	QELONETIFINFO all[8] = {};
	ASSERT_EQ(QELONetGetInterfaceInfo(all, 8, QELO_NETIF_ALL), 4);
	EXPECT_STREQ(all[3].szName, "veth1");
	EXPECT_STREQ(all[3].szIPAddr, "192.168.7.5");

	uint32_t addr = 0, mask = 0;
	EXPECT_EQ(NetGetIfAddrNetmask("veth1", &addr, &mask), 1);
	EXPECT_EQ(addr, inet_addr("192.168.7.5"));
	EXPECT_EQ(mask, inet_addr("255.255.255.0"));
	EXPECT_EQ(NetGetIfAddrNetmask("eth0", &addr, &mask), 0);
	/* Names of 16 characters do not fit a request. */
	EXPECT_EQ(NetGetIfAddrNetmask("veth1veth1veth1x", &addr, &mask), 0);
}

TEST(NetMtu, LiveSetAndRead)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunWithInterfaces(sb);
		return;
	}
	EXPECT_EQ(QELONetGetMTUSetting("eth0"), 1500);
	ASSERT_EQ(QELONetSetMTUEth("9000", "eth0"), 0);
	EXPECT_EQ(QELONetGetMTUSetting("eth0"), 9000);
	/* The kernel's own view agrees. */
	Shell("ip -o link show eth0 | grep -q 'mtu 9000 '");
	EXPECT_EQ(QELONetGetMTUSetting("nosuch0"), 0);
	EXPECT_EQ(QELONetGetMTUSetting("fifteen-chars-x"), 0);
	EXPECT_EQ(QELONetGetMTUSetting("sixteen-chars-xx"), -1);
	EXPECT_EQ(QELONetSetMTUEth("1500", "sixteen-chars-xx"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELONetSetMTUEth("x", "eth0"), -1); /* MTU 0 */
	EXPECT_EQ(SLIBErrGet(), ERR_SYSTEM);
}

TEST(NetGetEthInfo, SpeedDuplexAndMtu)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/sim/ethtool.eth1", "speed=1000\nduplex=0\n");
		sb.Write("/sim/ethtool.veth0", "errno=95\n"); /* EOPNOTSUPP */
		sb.Write("/sim/ethtool.veth1", "errno=EIO\n");
		RunWithInterfaces(sb);
		return;
	}
	const struct {
		const char *name;
		int rc, speed, duplex;
	} cases[] = {
	        {"eth0", 0, -1, 1},   /* a veth: 10000 Mb/s */
	        {"eth1", 0, 1000, 0}, /* answered by the stand-in */
	        {"veth0", 0, 7, 7},   /* not supported: left as set */
	        {"veth1", -1, 7, 7},  {"sixteen-chars-xx", -1, 7, 7},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		QELONETETHINFO eth = {7, 7, 7};
		EXPECT_EQ(QELONetGetEthInfo(&eth, c.name), c.rc);
		EXPECT_EQ(eth.iSpeed, c.speed);
		EXPECT_EQ(eth.iDuplex, c.duplex);
		if (c.rc == 0) {
			EXPECT_EQ(eth.iMTU, 1500);
		}
	}
}

TEST(NetSetMTUValue, LiveOnlyAtGigabitAlwaysStored)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/sim/ethtool.eth0", "speed=100\n");
		sb.Write("/sim/ethtool.eth1", "speed=1000\n");
		sb.Write("/sim/ethtool.veth0", "errno=EIO\n");
		sb.Write("/etc/qeloinfo.conf", "eth0_mtu=\"1500\"\n");
		RunWithInterfaces(sb);
		EXPECT_EQ(sb.Read("/etc/qeloinfo.conf"),
		          "eth0_mtu=\"4000\"\neth1_mtu=\"9000\"\nveth0_mtu=\"8000\"\n"
		          "fifteen-cha=\"1500\"\n");
		EXPECT_NE(sb.Syslog().find("Can not get EthInfo("), std::string::npos);
		return;
	}
	/* 100 Mb/s: only the key, at once. */
	time_t start = time(nullptr);
	EXPECT_EQ(QELONetSetMTUValue("4000", "eth0"), 0);
	EXPECT_LT(time(nullptr) - start, 4);
	EXPECT_EQ(QELONetGetMTUSetting("eth0"), 1500);

	/* 1000 Mb/s: live too, then a pause for the link to settle. */
	start = time(nullptr);
	EXPECT_EQ(QELONetSetMTUValue("9000", "eth1"), 0);
	EXPECT_GE(time(nullptr) - start, 4);
	EXPECT_EQ(QELONetGetMTUSetting("eth1"), 9000);

	/* Unreadable Ethernet settings: stored all the same, reported failed. */
	EXPECT_EQ(QELONetSetMTUValue("8000", "veth0"), -1);
	EXPECT_EQ(QELONetGetMTUSetting("veth0"), 1500);

	/* The key is cut to 11 characters. */
	EXPECT_EQ(QELONetConfSetMTUValue("1500", "fifteen-chars-x"), 0);
	EXPECT_EQ(QELONetConfSetMTUValue("1\"500", "eth0"), -1);
	EXPECT_EQ(QELONetConfSetMTUValue("1500", nullptr), -1);
}

} // namespace
