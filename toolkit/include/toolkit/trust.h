/* The one trust rule for what a process believes without having made it in
 * this call: a lock folder, a cache and its seal, a journal, the update's
 * record. Such an entry is used only when it is the running user's own (or
 * root's, where root makes it for every process) and nobody else may write
 * it; what fails the rule was made by someone else and is set aside
 * (SLIBISetAside) or refused, never used. The caller judges the entry's
 * kind (a folder, a regular file) and takes its status from lstat or from
 * the descriptor it opened without following a link. */
#ifndef TOOLKIT_TRUST_H
#define TOOLKIT_TRUST_H

#include <sys/stat.h>
#include <unistd.h>

namespace slib
{

enum class SLIBIOwners {
	Self,       // made by this process's user only (a record of its own)
	SelfOrRoot, // or by root, for every process (locks, caches, journals)
};

/* Bits that nobody but the owner may hold: writable by the group or others,
 * or (for what holds secrets) any access of theirs. */
inline constexpr mode_t kSLIBINoOthersWrite = S_IWGRP | S_IWOTH;
inline constexpr mode_t kSLIBIPrivate = S_IRWXG | S_IRWXO;

inline bool SLIBITrusted(const struct stat &st, SLIBIOwners owners, mode_t forbidden)
{
	const bool owned =
	        st.st_uid == geteuid() || (owners == SLIBIOwners::SelfOrRoot && st.st_uid == 0);
	return owned && (st.st_mode & forbidden) == 0;
}

} // namespace slib

#endif
