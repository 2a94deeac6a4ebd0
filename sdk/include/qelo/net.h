/* qelo/net.h - network interfaces, Ethernet settings, MTU and IPv4 text.
 *
 * The list of interfaces comes from "/proc/net/dev"; everything else is asked
 * of the kernel with the standard interface requests on an Internet datagram
 * socket that each call opens and closes. The MTU of interface X is also
 * stored in "/etc/qeloinfo.conf" as X_mtu="value" (the key cut to 11
 * characters), written under the lock lock_qeloinfo. Interface names are at
 * most 15 characters: a longer one is refused. Log lines go to syslog at
 * LOG_ERR.
 *
 * Link aggregation (bonding) is read from the kernel's files
 * "/sys/class/net/<bond>/bonding/slaves" and ".../mode" and the status file
 * "/proc/net/bonding/<bond>", and applied by rewriting the interface files
 * "/etc/sysconfig/network-scripts/ifcfg-<name>" (key=value lines) between
 * "/etc/rc.network stop" and "start". Every write goes through the file
 * replacer, each file replaced whole, and a removal is told to the
 * replacer's observer as a change in place. Each interface file is saved, its
 * bytes kept and copied to a ".saved" sibling, before this call first
 * changes it: whatever stood at that name is removed first (logged when no
 * writer made it), so the copy is never written through a link nor into a
 * FIFO. A failed change puts back exactly the files that the failing call
 * saved; a change in place removes the copies. An interface file that is a
 * symbolic link, has another name or is no regular file is refused (logged)
 * before it changes. No lock file guards the interface files.
 */
#ifndef QELO_NET_H
#define QELO_NET_H

#include <stdint.h>

#include "slib/base.h"
#include "slib/list.h"

SLIB_BEGIN_DECLS

/* Kinds of QELONetGetInterfaceInfo; loopback and point-to-point interfaces
 * are always left out. 0 and 4 are refused; above 4 reads as ALL. */
#define QELO_NETIF_NO_BOND_MASTER 1
#define QELO_NETIF_NO_BOND_SLAVE 2
#define QELO_NETIF_ALL 3

/* iLink of a running interface. */
#define QELO_NETIF_LINK_UP 2

/* One interface. QELONetGetInterfaceInfo writes szName, iLink and iFlags,
 * and abHwAddr and szIPAddr when their requests succeed; it leaves every
 * other byte as the caller had it. */
typedef struct {
	char szName[16];
	unsigned char abHwAddr[6];
	char szIPAddr[16];   /* dotted IPv4 text */
	char abReserved[34]; /* the appliance's other programs keep their own data here */
	int iLink;           /* QELO_NETIF_LINK_UP or 0 */
	int iFlags;          /* the interface flags' low 16 bits, as a signed 16-bit value */
} QELONETIFINFO;

typedef struct {
	int iSpeed;  /* 10, 100, 1000; -1 for any other speed */
	int iDuplex; /* 0 half, 1 full, -1 other */
	int iMTU;    /* -1 when it cannot be read */
} QELONETETHINFO;

/* The interfaces that are up and of the kind, at most cMax, in "/proc/net/dev"
 * order; the filled records are then sorted by name. pInfo NULL only counts.
 * The count, or -1 (ERR_BAD_PARAMETER for a negative cMax or a refused kind;
 * no code when "/proc/net/dev" or the socket cannot be had). */
int QELONetGetInterfaceInfo(QELONETIFINFO *pInfo, int cMax, int iKind) SLIB_NOEXCEPT;
/* qsort comparator of two QELONETIFINFO records: their names in byte order. */
int NetInterfaceNameCompare(const void *pA, const void *pB) SLIB_NOEXCEPT;

/* Speed and duplex (left as the caller set them when the driver does not
 * answer the request) and the MTU of szIf. 0, or -1 (ERR_BAD_PARAMETER,
 * ERR_SYSTEM; an unreadable MTU is stored as -1). */
int QELONetGetEthInfo(QELONETETHINFO *pEth, const char *szIf) SLIB_NOEXCEPT;
/* The live MTU of szIf; 0 when the request fails; -1 for a NULL
 * (ERR_BAD_PARAMETER) or too long name, or without a socket. */
int QELONetGetMTUSetting(const char *szIf) SLIB_NOEXCEPT;
/* Sets the live MTU of szIf to the decimal reading of szMTU (non-numeric
 * text reads as 0). 0, or -1 (ERR_BAD_PARAMETER, ERR_SYSTEM). */
int QELONetSetMTUEth(const char *szMTU, const char *szIf) SLIB_NOEXCEPT;
/* Stores szMTU as the key "<szIf>_mtu" of "/etc/qeloinfo.conf" under
 * lock_qeloinfo (exclusive, 5 seconds). 0, or -1 (ERR_BAD_PARAMETER also for
 * a line feed or a double quote in the value, the lock's or the writer's
 * code); nothing is written without the lock. */
int QELONetConfSetMTUValue(const char *szMTU, const char *szIf) SLIB_NOEXCEPT;
/* Sets the MTU of szIf: live only at 1000 Mb/s (then waits 5 seconds), and
 * always in the stored key. 0, or -1 when any step failed; the key is
 * written also when the Ethernet settings cannot be read or the live set
 * fails. */
int QELONetSetMTUValue(const char *szMTU, const char *szIf) SLIB_NOEXCEPT;

/* Splits dotted IPv4 text (at most 31 characters; parts in C notation:
 * 0x hexadecimal, leading 0 octal; an empty part reads as 0) into aiParts.
 * Returns the parts taken; at the first part not followed by '.' (the
 * fourth: by the end), or outside the 32-bit range, it records
 * ERR_BAD_IP_ADDRESS and returns the count before that part; -1 with
 * ERR_BAD_PARAMETER for a NULL argument. */
int QELONetSepIP(const char *szIP, int aiParts[4]) SLIB_NOEXCEPT;
/* 1 for a usable host address: 4 parts, the first 1-223 but not 127, the
 * second and third 0-255, the fourth 0-254. Else 0 with ERR_BAD_IP_ADDRESS
 * (ERR_BAD_PARAMETER for NULL). */
int QELONetIsIPAddr(const char *szIP) SLIB_NOEXCEPT;
/* The IPv4 address and netmask of szIf in network byte order. 1 when both
 * were read (the address is stored even when the netmask then fails), else
 * 0; a name of 16 characters or more gives 0. */
int NetGetIfAddrNetmask(const char *szIf, uint32_t *puAddr, uint32_t *puMask) SLIB_NOEXCEPT;

/* ---- link aggregation ---- */

/* Bonding modes of QELONETLINKAGGR. */
#define QELO_BOND_MODE_NONE 0
#define QELO_BOND_MODE_8023AD 1
#define QELO_BOND_MODE_BALANCE_ALB 2
#define QELO_BOND_MODE_ACTIVE_BACKUP 3

#define QELO_BOND_SLAVE_MAX 8

/* A bond's configuration. Records are compared byte for byte, so clear one
 * before filling it (QELONetLinkAggrGet clears its own). */
typedef struct {
	char szName[16]; /* bond interface, at most 15 characters */
	int iMode;       /* QELO_BOND_MODE_* */
	int fNoPartner;  /* 802.3ad only: 1 when no partner switch answers */
	int cSlave;      /* 0 to QELO_BOND_SLAVE_MAX */
	char rgszSlave[QELO_BOND_SLAVE_MAX][16]; /* the first cSlave used, in byte order */
} QELONETLINKAGGR;

/* Reads bond szBond from the kernel. A bond without slaves (no slaves file,
 * an empty or unreadable one) reads as mode 0 without slaves; a mode the
 * system does not use is logged and reads as 0 with the slaves filled.
 * 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_BOND_FULL,
 * ERR_BOND_SLAVE_EXISTS, ERR_OPEN_FAILED / ERR_READ_FAILED of the mode file). */
int QELONetLinkAggrGet(const char *szBond, QELONETLINKAGGR *pAggr) SLIB_NOEXCEPT;
/* Pushes the names of the bond's slaves file onto *ppList (which may move).
 * The count pushed, or -1 (ERR_BAD_PARAMETER, ERR_OPEN_FAILED,
 * ERR_READ_FAILED, the push's code). */
int QELONetLinkAggrPhyGet(const char *szBond, PSLIBSZLIST *ppList) SLIB_NOEXCEPT;
/* Adds szSlave (cut to 15 characters) to the record, keeping the slots
 * sorted. 0, or -1 (ERR_BAD_PARAMETER, ERR_BOND_FULL, ERR_BOND_SLAVE_EXISTS). */
int QELONetLinkAggrOptSlaveAdd(QELONETLINKAGGR *pAggr, const char *szSlave) SLIB_NOEXCEPT;
/* qsort and bsearch comparator of two 16-byte slave slots: byte order. */
int LinkAggrSlaveCompare(const void *pA, const void *pB) SLIB_NOEXCEPT;
/* Applies the wanted bond: nothing when it equals the current one; else
 * stops the network, dissolves the current bond when it differs, builds the
 * wanted one (mode 0: dissolves it) and starts the network again, whatever
 * happened. With mode 0 and no slaves the bond's present slaves are filled
 * into *pWanted so that they are released. 0, or -1 (ERR_BAD_PARAMETER, for
 * an empty name, one without its NUL in 16 bytes or an unknown mode before
 * anything changes; the codes of the steps). */
int QELONetLinkAggrSet(QELONETLINKAGGR *pWanted) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
