/* Naming a unique sibling, which a file system that allows it creates
 * without a name. */
#include "toolkit/replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "replace_internal.h"

namespace slib
{

using replace_internal::SiblingName;

/* Links the unnamed sibling open at fd under a free name of the sibling
 * form: 0, or -1 with errno. */
int FileReplace::Link(int fd)
{
	if (named_)
		return 0;
	char proc[64];
	std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
	for (int tries = 0; tries < 100; tries++) {
		/* Without the capability that naming a descriptor needs, the
		 * kernel's own link to it does. */
		if (linkat(fd, "", AT_FDCWD, tmp_, AT_EMPTY_PATH) == 0 ||
		    (errno != EEXIST &&
		     linkat(AT_FDCWD, proc, AT_FDCWD, tmp_, AT_SYMLINK_FOLLOW) == 0)) {
			named_ = true;
			return 0;
		}
		if (errno != EEXIST || SiblingName(path_.c_str(), tmp_, sizeof(tmp_)) != 0)
			return -1;
	}
	return -1;
}

int FileReplace::Name()
{
	int fd = fd_ >= 0 ? fd_ : hold_;
	if (fd < 0 || !tmp_[0] || kept_) {
		errno = EBADF;
		return Fail(Step::kCreate);
	}
	return Link(fd) == 0 ? 0 : Fail(Step::kCreate);
}

} // namespace slib
