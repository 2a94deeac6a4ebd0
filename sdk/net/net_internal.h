/* Helpers shared by the files of the network module. */
#ifndef SDK_NET_NET_INTERNAL_H
#define SDK_NET_NET_INTERNAL_H

#include <net/if.h>
#include <string>
#include <sys/stat.h>

#include "toolkit/raii.h"
#include "toolkit/shell.h"
#include "qelo/net.h"
#include "qeloi/writer_files.h"

namespace qelo
{

/* The request's name field holds 15 characters and its NUL. */
constexpr int kNetNameMax = IFNAMSIZ - 1;

/* The interface names of the last "/proc/net/dev" reading, process-wide. */
constexpr int kNetNameSlots = 8;
extern constinit char g_net_names[kNetNameSlots][IFNAMSIZ];

/* A name that fits a request. */
bool NETINameFits(const char *szIf) noexcept;
/* A new Internet datagram socket for interface requests (empty on failure). */
slib::UniqueFd NETISocket() noexcept;
/* Puts the (fitting) name into the cleared name field of *ifr, whose other
 * fields the caller has set, and makes the request: the ioctl's result. */
int NETIRequest(int fd, unsigned long request, const char *szIf, struct ifreq *ifr) noexcept;

/* ---- link aggregation ---- */

constexpr char kIfcfgPrefix[] = QELOI_IFCFG_PREFIX;
/* The kernel's folder of each interface, "<prefix><name>". */
constexpr char kSysClassNet[] = "/sys/class/net/";

/* The interface file of szIf. */
std::string NETIIfcfgPath(const char *szIf);

/* The interface files that one create or remove has saved, each once,
 * before its first change, so that a failure puts back exactly those and
 * never an older copy left by another call. A saved file's bytes are kept
 * here and in its ".saved" sibling, which is made as the replacer makes a
 * fixed temporary: whatever stands at that name is removed first (logged
 * when no writer made it), and the copy is created anew, never written
 * through a link or into a FIFO. Every write goes through the file
 * replacer, so that a program noting its own writes notes these too. */
class IfcfgSaves
{
public:
	/* Keeps the file's bytes and writes its ".saved" copy unless this set
	 * already has; a file that does not exist is noted, to be removed on
	 * restore. false when the file is no regular file of one name or the
	 * copy failed: the file must not be changed then. */
	bool Save(const std::string &path) noexcept;
	/* Puts every saved file back (a noted missing one is removed) and
	 * removes the copies. */
	void Restore() noexcept;
	/* Removes the ".saved" copies that this set made. */
	void Drop() noexcept;

private:
	struct Entry {
		std::string path;
		bool existed;
		std::string bytes;
		struct stat st;
		/* The copy this set made, removed only while its name holds it. */
		dev_t saved_dev;
		ino_t saved_ino;
	};
	static void RemoveSaved(const Entry &e) noexcept;

	static constexpr int kMax = QELO_BOND_SLAVE_MAX + 2;
	Entry entries_[kMax];
	int count_ = 0;
};

/* Removes an interface file, telling the replacer's observer as of a
 * change in place. */
void NETIIfcfgRemove(const std::string &path) noexcept;
/* Replaces the interface file to with the bytes of from (a regular file of
 * one name), keeping to's owner and mode, or giving a new file 0644. 0, or
 * -1 with ERR_OPEN_FAILED (logged) or the replacer's code. */
int NETIIfcfgCopy(const std::string &from, const std::string &to) noexcept;

/* A record's names, each terminated: the record's texts may fill their
 * slots without a terminator. */
struct BondNames {
	char bond[17];
	char slaves[QELO_BOND_SLAVE_MAX][17];
};
/* Copies the names of the first cSlave slots (0 to 8, checked by the caller). */
void NETIBondNames(const QELONETLINKAGGR *pAggr, BondNames *names) noexcept;

/* Sets the keys of an interface file for (fEnslave) or out of bond szBond,
 * saving the file first through saves. 0, or -1 with the code. */
int NETIIfcfgSlaveSet(const char *szIf, int fEnslave, const char *szBond,
                      IfcfgSaves *saves) noexcept;

} // namespace qelo

/* Internal steps of QELONetLinkAggrSet, each saving and restoring its own
 * files. 0, or -1 with the code. */
int LinkAggrIfcfgSlaveSet(const char *szIf, int fEnslave, const char *szBond) noexcept;
int LinkAggrBondCreate(const QELONETLINKAGGR *pAggr) noexcept;
int LinkAggrBondRemove(const QELONETLINKAGGR *pAggr) noexcept;

#endif
