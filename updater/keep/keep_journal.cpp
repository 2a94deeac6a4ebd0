/* The journal of the states the update wrote the kept files in. */
#include "keep_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <map>
#include <set>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "qelo/backup.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "qeloi/writer_files.h"
#include "slib/file.h"
#include "toolkit/dir_sync.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/write_all.h"
#include "toolkit/shared_dir.h"
#include "toolkit/trust.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/keep.h"
#include "updt/status.h"
#include "updt/step_files.h"

namespace updt::keep
{

std::string StateOf(const std::string &path)
{
	slib::UniqueFd fd{slib::SLIBIOpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW)};
	if (fd)
		return DigestOf(fd.get());
	return errno == ENOENT ? kGone : "";
}

namespace
{

/* While the update notes its writes: for each name of the record's index,
 * every state the update knows it in (as kept, and as it wrote it). */
using Known = std::map<std::string, std::set<std::string>>;
constinit Known *g_known = nullptr;

void AppendState(const std::string &line, const char *path)
{
	slib::UniqueFd states{
	        open(StatesPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
	/* A state not recorded makes the restore leave the file as it is (and
	 * say so), never put it back over another's change. */
	if (!states || slib::SLIBIWriteAll(states.get(), line.data(), line.size()) != 0 ||
	    fdatasync(states.get()) != 0 || states.Close() != 0)
		syslog(LOG_ERR, "%s(%d): fail to record the update's write of %s, errno = %d",
		       "UPDTKeepSettings", __LINE__, path, errno);
}

/* The digest of a sealed sibling, which its writer may hold open for
 * writing only: read through a descriptor of its own. */
std::string DigestOfSealed(int fd)
{
	const std::string self = kSelfFd + std::to_string(fd);
	slib::UniqueFd in{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
	return in ? DigestOf(in.get()) : "";
}

/* A file the update makes where none was begins empty. */
bool EmptyWhereNoneWas(const std::set<std::string> &known, const std::string &state)
{
	static constexpr char kEmpty[] =
	        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
	return state == kEmpty && known.contains(kGone);
}

/* Called with the writer's lock held, before its change: a file that
 * holds what the update does not know was changed by another first, and
 * the update's new content carries that change. */
void NoteWrite(const char *path, int fd, slib::FileChange change)
{
	const int err = errno;
	const auto known = g_known ? g_known->find(path) : Known::iterator{};
	if (g_known && known != g_known->end()) {
		if (change != slib::FileChange::kInPlaceAfter) {
			const std::string before = StateOf(path);
			if (!known->second.contains(before) &&
			    !EmptyWhereNoneWas(known->second, before))
				AppendState(std::string(kMixed) + "\t" + path + "\n", path);
		}
		const std::string after = change == slib::FileChange::kSealed ? DigestOfSealed(fd)
		                          : change == slib::FileChange::kInPlaceAfter
		                                  ? StateOf(path)
		                                  : std::string(kGone);
		if (after.empty())
			syslog(LOG_ERR, "%s(%d): fail to read the update's write of %s, errno = %d",
			       "UPDTKeepSettings", __LINE__, path, errno);
		else if (after != kGone || change == slib::FileChange::kInPlaceAfter) {
			/* A name the update removed holds its own state too. */
			known->second.insert(after);
			AppendState(after + "\t" + path + "\n", path);
		}
	}
	errno = err;
}

} // namespace

void NoteWrites()
{
	StopNotingWrites();
	auto *known = new Known;
	slib::StdioFile in{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (in) {
		slib::LineReader lines(in.get());
		Entry entry;
		size_t n = 0;
		for (std::string_view line; lines.Next(&line); n++)
			if (ParseIndexLine(std::string(line), &entry))
				(*known)[entry.path].insert(entry.existed ? StateOf(ContentPath(n))
				                                          : std::string(kGone));
	}
	ForEachState([known](const std::string &state, const std::string &path) {
		if (known->contains(path))
			(*known)[path].insert(state);
	});
	g_known = known;
	slib::SetReplaceObserver(NoteWrite);
}

void ForEachState(const std::function<void(const std::string &, const std::string &)> &fn)
{
	slib::StdioFile in{slib::SLIBIFopenRegular(StatesPath().c_str())};
	if (!in)
		return;
	slib::LineReader lines(in.get());
	for (std::string_view line; lines.Next(&line);) {
		const size_t tab = line.find('\t');
		if (tab != std::string_view::npos)
			fn(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
	}
}

void StopNotingWrites()
{
	slib::SetReplaceObserver(nullptr);
	delete g_known;
	g_known = nullptr;
}

std::string HomesNow()
{
	std::string homes;
	DIR *dir = opendir(slib::kUserHomeRoot);
	if (!dir)
		return homes;
	while (const struct dirent *e = readdir(dir)) {
		struct stat st;
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") ||
		    fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
		    !S_ISDIR(st.st_mode))
			continue;
		homes += std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
		         e->d_name + "\n";
	}
	closedir(dir);
	return homes;
}

} // namespace updt::keep
