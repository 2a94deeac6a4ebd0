/* qeloi/writer_files.h - the files the SDK's writers make beside the
 * settings files they change, and the system files they rewrite that no
 * public header names.
 *
 * A writer cut short leaves its temporaries and its journal, which the
 * next writer finishes or removes; an update that puts the settings back
 * after a failure must put these back too, or a temporary found later
 * would redo what the restore undid. Each writer names its files here, so
 * that the updater's list of the files it keeps follows. Never installed;
 * only the SDK and the updater include it.
 */
#ifndef QELOI_WRITER_FILES_H
#define QELOI_WRITER_FILES_H

#include "qelo/user.h"

/* The user dump's temporaries (each account file's name with the suffix),
 * the mark that its set is whole, and the journal of renames under way. */
#define QELOI_USER_DUMP_TMP_SUFFIX ".tmp"
#define QELOI_PASSWD_TMP QELO_USER_PASSWD QELOI_USER_DUMP_TMP_SUFFIX
#define QELOI_SHADOW_TMP QELO_USER_SHADOW QELOI_USER_DUMP_TMP_SUFFIX
#define QELOI_USER_MISC_TMP QELO_USER_MISC QELOI_USER_DUMP_TMP_SUFFIX
#define QELOI_SMBPASSWD_TMP QELO_USER_SMBPASSWD QELOI_USER_DUMP_TMP_SUFFIX
#define QELOI_PASSWD_TMP_COMPLETE QELOI_PASSWD_TMP ".complete"
#define QELOI_PASSWD_RENAMES "/etc/passwd.renames"
/* The journal's new copy, renamed over it. */
#define QELOI_PASSWD_RENAMES_TMP QELOI_PASSWD_RENAMES ".tmp"
/* Beside each temporary ("<file>.tmp.old"), a second name of the file the
 * dump was made from, kept until the set is settled. */
#define QELOI_USER_DUMP_OLD_SUFFIX ".old"
/* Beside each temporary ("<file>.tmp.new"), a second name of the dumped
 * file itself, kept until the set is settled, so that a file of a dropped
 * set that went in place can be taken back out. */
#define QELOI_USER_DUMP_NEW_SUFFIX ".new"

/* The group dump's temporaries. */
#define QELOI_GROUP_TMP "/etc/group_tmp"
/* The group file as it was, kept while a group dump's renames settle. */
#define QELOI_GROUP_TMP_OLD QELOI_GROUP_TMP ".old"
#define QELOI_GROUP_DESC_TMP "/etc/group_desc.tmp"

/* The guest's entry of the Apple file service, and its temporary. */
#define QELOI_AFPD_CONF "/usr/qelo/etc/afpd.conf"
#define QELOI_AFPD_CONF_TMP "/usr/qelo/etc/afpd.conf.tmp"

/* The FTP chroot list, and the system's deny list of hosts. */
#define QELOI_FTP_CHROOT_LIST "/usr/qelo/etc/ftpchroot.conf"
#define QELOI_HOSTS_DENY "/etc/hosts.deny"

/* The auto-block list, the event log's settings and its system log. */
#define QELOI_BLOCK_LIST "/etc/qeloIPs.deny"
#define QELOI_EVENT_LOG_CONF "/etc/qelolog.conf"
#define QELOI_SYSTEM_EVENT_LOG "/var/log/qelosys.log"

/* Each interface's settings file: the prefix and the interface's name. */
#define QELOI_IFCFG_PREFIX "/etc/sysconfig/network-scripts/ifcfg-"

#endif
