/* Whole updates of an old appliance with its services' settings ("config"
 * and "services" over "base" and "patch") in the sandbox, judged at the
 * conversions made before the flash: what they change, the real rsync
 * daemon still letting the converted accounts in, code 21 from the port
 * cap with the flash untouched, and -g converting nothing. */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/flash.h"
#include "support/inside.h"
#include "support/sandbox.h"

namespace
{

using qelo::test::LayOutFlash;
using qelo::test::RunResult;
using qelo::test::Sandbox;
using testing::HasSubstr;

constexpr char kPatch[] = "/volume1/upd@te";
constexpr char kInfo[] = "/etc/qeloinfo.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";
constexpr char kOldInfo[] = "hostname=\"qelobox\"\nftplowport=\"55536\"\nftphighport=\"55899\"\n"
                            "codepage=\"950\"\ncodepage_mediaservice=\"932\"\n"
                            "codepage_apple=\"10002\"\nusbbkpshares=\"photo\"\n"
                            "usbbkpid=\"20090331140509-3\"\n";
constexpr char kOldSecrets[] = "root:weuc1.z104k0w|cm9vdHBhc3MA\nrsync:wexyz|plainpass\n";

class PreFlash : public testing::Test
{
protected:
	PreFlash()
	{
		LayOutFlash(sb_, "fis");
		sb_.CopyIn(QELO_UPDATER, std::string(kPatch) + "/updater");
		sb_.Write(kInfo, kOldInfo);
		sb_.Write("/etc.defaults/qeloinfo.conf",
		          sb_.Read("/etc.defaults/qeloinfo.conf") + "maxshares=\"256\"\n");
		sb_.Write(kSecrets, kOldSecrets, 0640);
		for (int n = 0; n < 8; ++n)
			flash_.push_back(sb_.Read("/dev/mtd" + std::to_string(n)));
	}
	RunResult Update(const std::vector<std::string> &args = {})
	{
		std::vector<std::string> argv{std::string(kPatch) + "/updater"};
		argv.insert(argv.end(), args.begin(), args.end());
		return sb_.Run(argv, kPatch);
	}
	bool FlashUnchanged() const
	{
		for (int n = 0; n < 8; ++n)
			if (sb_.Read("/dev/mtd" + std::to_string(n)) != flash_[n])
				return false;
		return true;
	}

	Sandbox sb_{{"base", "patch", "config", "services"}};
	std::vector<std::string> flash_;
};

TEST_F(PreFlash, OldBuildConvertsTheServicesSettings)
{
	auto r = Update();
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_FALSE(FlashUnchanged());

	std::string info = sb_.Read(kInfo);
	EXPECT_THAT(info, HasSubstr("ftplowport=\"55536\"\nftphighport=\"55663\"\n"));
	EXPECT_THAT(info, HasSubstr("codepage=\"cht\"\ncodepage_mediaservice=\"jpn\"\n"));
	EXPECT_THAT(info, testing::Not(HasSubstr("codepage_apple")));
	EXPECT_THAT(sb_.Read("/etc/rsyncd.conf"),
	            HasSubstr("lock file = /var/run/rsyncd.lock\nuse chroot = no\n"));
	EXPECT_EQ(sb_.Read(kSecrets),
	          "root:weuc1.z104k0w|cm9vdHBhc3MA\nrsync:wexyz|cGxhaW5wYXNz\n");
	EXPECT_EQ(qelo::test::ModeOwner(sb_.Host(kSecrets)), "640 0 25");
	/* The pre-flash step writes "admin" into the empty member list; the
	 * configuration stage keeps the members that are accounts. */
	EXPECT_THAT(sb_.Read("/etc/group"), HasSubstr("\nsmmsp:x:25:admin\n"));
	EXPECT_THAT(sb_.Read("/etc/qelonetbkp.conf"), HasSubstr("\tbkp_shares=\"photo\"\n"));
	EXPECT_THAT(sb_.Read("/etc/qelonetbkp.conf"), HasSubstr("\tcustom=\"kept\"\n"));
	EXPECT_TRUE(sb_.Exists("/volume1/NetBackup/photo/@app/configbackup.dss"));
	EXPECT_THAT(sb_.Read("/etc/qelolocalbkp.conf"), HasSubstr("[MyBackupSet]\n"));
	EXPECT_THAT(sb_.Read("/etc/qelolocalbkp.conf"), HasSubstr("\tbkp_shares=\"photo\"\n"));
	EXPECT_THAT(info, testing::Not(HasSubstr("usbbkp")));
	EXPECT_THAT(sb_.Read("/etc/crontab"),
	            HasSubstr("\n30\t2\t*\t*\t1,3,5\troot\t/usr/qelo/bin/qelolocalbkp -a "
	                      "\"MyBackupSet\"\n"));
	EXPECT_THAT(sb_.Read("/etc/crontab"), testing::Not(HasSubstr("qelousbbkp")));

	/* The rsync service takes the converted secret as the account's password. */
	auto login = sb_.Run(
	        {"/bin/sh", "-c",
	         "rsync --daemon --no-detach --address=127.0.0.1 --port=8873 "
	         "--config=/etc/rsyncd.conf & d=$!; sed -i 's/^auth users = .*/auth users = "
	         "root,rsync/' /etc/rsyncd.conf; for i in $(seq 50); do sleep 0.1; "
	         "RSYNC_PASSWORD='wexyz|cGxhaW5wYXNz' rsync -q --list-only "
	         "rsync://rsync@127.0.0.1:8873/NetBackup/ && { kill $d; exit 0; }; done; kill $d; "
	         "exit 1"});
	EXPECT_EQ(login.status, 0) << login.out << login.err;
}

TEST_F(PreFlash, UnreadablePortRangeEndsTheUpdateBeforeTheFlash)
{
	sb_.Write(kInfo, "ftplowport=\"" + std::string(200, '5') + "\"\ncodepage=\"950\"\n");
	auto r = Update();
	EXPECT_EQ(r.status, 21) << r.out << r.err << sb_.Syslog();
	EXPECT_TRUE(FlashUnchanged());
	EXPECT_THAT(sb_.Read("/var/log/qeloupdate.log"),
	            HasSubstr("Failed to accomplish the update! (errno = 21)"));
	/* The later steps did not run. */
	EXPECT_EQ(sb_.Read(kSecrets), kOldSecrets);
	EXPECT_THAT(sb_.Read(kInfo), HasSubstr("codepage=\"950\""));
}

TEST_F(PreFlash, NoConversionWithoutTheAnalysis)
{
	auto r = Update({"-g"});
	ASSERT_EQ(r.status, 0) << r.out << r.err << sb_.Syslog();
	EXPECT_EQ(sb_.Read(kInfo), kOldInfo);
	EXPECT_EQ(sb_.Read(kSecrets), kOldSecrets);
	EXPECT_THAT(sb_.Read("/etc/rsyncd.conf"), testing::Not(HasSubstr("use chroot")));
	EXPECT_FALSE(sb_.Exists("/etc/qelolocalbkp.conf"));
}

} // namespace
