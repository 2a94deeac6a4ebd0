/* updt/migrate.h - the settings conversions made before the flash is written.
 *
 * On a FIS-directory device the driver runs them after the FIS directory
 * repair and before stage 'P', each only under its migration flag
 * (updt/flags.h), in this order: the FTP passive port cap, the rsync
 * service's settings and secrets, the mail group, the old USB backup, the
 * network-backup sets and the code-page keys. Only the port cap reports to
 * the driver (a failure ends the update with code 21); the other steps log
 * their failures (syslog, LOG_ERR) and leave every file as far as they got.
 * The driver keeps every file they may change before the first of them
 * runs (updt/keep.h) and puts them back when the update fails, so that the
 * old firmware finds its own settings.
 */
#ifndef UPDATER_UPDT_MIGRATE_H
#define UPDATER_UPDT_MIGRATE_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Caps the passive port range ("ftplowport" to "ftphighport" of
 * "/etc/qeloinfo.conf") at 128 ports, keeping its low end. Nothing is
 * written unless both ends are numbers. 0, or -1 when a key cannot be read
 * or the new end cannot be stored. */
int UpdateFTPPassivePortRange(void) SLIB_NOEXCEPT;

/* Adds "use chroot = no" after the "lock file =" line of "/etc/rsyncd.conf"
 * when no line holds it, gives that file mode 0644 and the secrets file mode
 * 0640, owner 0, group 25, each on a descriptor of the file itself: a
 * symbolic link, a file with another name or one that is no regular file is
 * left alone. */
void UpdateRsyncdConf(void) SLIB_NOEXCEPT;

/* Rewrites "/etc/rsyncd.secrets" (through "/etc/rsyncd.secrets.tmp", 0640
 * root:25 from creation) so that the part of every line after its first '|'
 * is base64: a part that is not is replaced by the base64 of its text and
 * its terminating 0. Lines without '|' are dropped; a line the encoder cannot
 * take is kept as it is. On any read or write failure the file is kept as it
 * was, as is one that is a symbolic link, has another name or is no regular
 * file. No secret is logged. */
void CheckAndUpdateRsyncdSecrets(void) SLIB_NOEXCEPT;

/* Makes "admin" a member of the group "smmsp" in "/etc/group": inserted
 * before a last member "nobody", else appended. */
void CheckAndUpdateSmmspGroup(void) SLIB_NOEXCEPT;

/* Turns the old USB backup (keys "usbbkpshares", "usbbkpid", "usbbkpresult"
 * of "/etc/qeloinfo.conf") into the local backup set "MyBackupSet" and moves
 * its crontab schedule to the local-backup command; nothing when
 * "/etc/qelolocalbkp.conf" exists. */
void ConvertUsbBackupConfig(void) SLIB_NOEXCEPT;

/* Gives every network-backup set its own name as the shares it backs up and
 * writes it back, then MoveNetBackupConfig(). */
void UpdateNetBackupSets(void) SLIB_NOEXCEPT;

/* Moves "configbackup.dss" of every set directory under
 * "/var/services/NetBackup" into the directory's "@app" (made 0777). */
void MoveNetBackupConfig(void) SLIB_NOEXCEPT;

/* Turns the numeric code page in szKey of "/etc/qeloinfo.conf" into a
 * language code (850 "enu", 852 "plk", 866 "rus", 932 "jpn", 936 "chs", 949
 * "krn", 950 "cht", 1254 "trk", anything else and an absent key "enu"); a
 * value that is a language code already is kept. */
void UpdateCodepageKey(const char *szKey) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
