/* updt/step_files.h - the fixed files the update's own steps change that no
 * SDK header names: the conversions before the flash, the configuration
 * stage, and the files the analysis reads.
 *
 * The steps that write, remove or create one and the list of the files an
 * update keeps before its first change (updt/keep.h) both name it from
 * here, so that a file a step gains is a file a failed update puts back.
 */
#ifndef UPDATER_UPDT_STEP_FILES_H
#define UPDATER_UPDT_STEP_FILES_H

/* The running system's version file, as installed. */
#define UPDT_SYSTEM_VERSION "/etc.defaults/VERSION"

/* The rsync secrets' temporary of their conversion. */
#define UPDT_RSYNCD_SECRETS_TMP "/etc/rsyncd.secrets.tmp"
/* The mail server's folder of settings. */
#define UPDT_MAIL_DIR "/etc/mail"
/* The old firmware's files that the configuration stage removes, and the
 * second names the two boot files get until both are gone. */
#define UPDT_PROFILE "/etc/profile"
#define UPDT_BOOT_RC "/etc/rc"
#define UPDT_BOOT_RC_REMOVING "/etc/rc.removing"
#define UPDT_BOOT_FSTAB "/etc/fstab"
#define UPDT_BOOT_FSTAB_REMOVING "/etc/fstab.removing"
#define UPDT_RC_ATALK "/usr/qelo/etc/rc.atalk"
#define UPDT_PAPD_CONF "/usr/qelo/etc/papd.conf"
#define UPDT_JUMBO_FRAME_SCRIPT "/usr/qelo/etc/rc.d/S78JumboFrame.sh"
#define UPDT_MANUTIL_CONF "/usr/qelo/etc/manutil.conf"
#define UPDT_PHP_INI "/usr/qelo/etc/php.ini"
/* The FTP block conversion's record of addresses still to block. */
#define UPDT_FTP_BLOCK_PENDING "/etc/ftpblock.pending"
/* The media server's message files, linked to the system's copies. */
#define UPDT_MYSQL_ERRMSG_SYS "/var/packages/SqueezeCenter/target/MySQL/errmsg.sys"
#define UPDT_MYSQL_ERRMSG_TXT "/var/packages/SqueezeCenter/target/MySQL/errmsg.txt"
/* The network-backup sets, each a folder with its saved configuration,
 * which the conversion moves into the set's folder of applications. */
#define UPDT_NET_BACKUP_DIR "/var/services/NetBackup"
#define UPDT_NET_BACKUP_CONFIG "configbackup.dss"
#define UPDT_NET_BACKUP_APP_DIR "@app"
/* The folder on the volume where a single-disk model's configuration and
 * logs are saved. */
#define UPDT_SAVED_CONFIG_DIR "s@vedconfig"
/* The system archive of the patch (in the working directory), moved onto
 * the volume under the second name once the flash is written. */
#define UPDT_SYSTEM_ARCHIVE "hda1.tgz"
#define UPDT_VOLUME_ARCHIVE "QeloUpgrade.tar.gz"

#endif
