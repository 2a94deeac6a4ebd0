/* Network interfaces, MTU and IPv4 address text. */
#include "qelo/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "slib/err.h"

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

} // namespace
