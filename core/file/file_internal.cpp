#include "file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/internal/fail.h"
#include "core/str/str_internal.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "file_internal";
constexpr char kDefaultFormat[] = "%s=%s\n";

/* Syncs the directory holding path, so that a rename survives a crash. A
 * failure changes nothing about the rename that has happened. */
void SyncParent(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	std::string_view dir = !slash          ? "."
	                       : slash == path ? "/"
	                                       : std::string_view(path, slash - path);
	char buf[4096];
	if (dir.size() >= sizeof(buf))
		return;
	std::memcpy(buf, dir.data(), dir.size());
	buf[dir.size()] = '\0';
	slib::UniqueFd fd{open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
	if (fd)
		(void) fsync(fd.get());
}

/* Puts a new file in place without replacing one that appeared meanwhile
 * (or a link planted at its name). */
int RenameNoReplace(const char *from, const char *to)
{
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	/* File systems without the flag: link refuses an existing name too. */
	if (link(from, to) != 0)
		return -1;
	(void) unlink(from);
	return 0;
}

} // namespace

namespace slib
{

int LineReader::Next()
{
	errno = 0;
	len_ = getline(&buf_, &cap_, fp_);
	if (len_ >= 0)
		return 1;
	len_ = 0;
	if (std::feof(fp_) && !std::ferror(fp_))
		return 0;
	return SLIB_FAIL(errno == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
}

std::string_view LineReader::Text() const
{
	if (!buf_)
		return {};
	return {buf_, strnlen(buf_, size_t(len_))};
}

void LineReader::Swap(LineReader &other)
{
	std::swap(buf_, other.buf_);
	std::swap(cap_, other.cap_);
	std::swap(len_, other.len_);
}

int SLIBIFileOpenRead(const char *szPath, StdioFile &fp) noexcept
{
	fp.reset(std::fopen(szPath, "re"));
	return fp ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
}

KeyLine SLIBIParseKeyLine(std::string_view line) noexcept
{
	KeyLine k{};
	/* A line of '=' only leaves an empty rest at its end, never a view
	 * without data: SLIBFileLineKeyMatch finds the key's end through it. */
	size_t start = std::min(line.find_first_not_of('='), line.size());
	std::string_view rest = line.substr(start);
	size_t eq = rest.find('=');
	if (eq == rest.npos) {
		if (!rest.empty() && rest.back() == '\n')
			rest.remove_suffix(1);
		k.raw_key = rest;
		k.key = SLIBITrimView(rest);
		return k;
	}
	k.raw_key = rest.substr(0, eq);
	k.key = SLIBITrimView(k.raw_key);
	std::string_view value = rest.substr(eq + 1);
	if (!value.empty() && value.back() == '\n')
		value.remove_suffix(1);
	k.has_value = !value.empty();
	k.value = SLIBITrimView(value);
	return k;
}

bool SLIBIIsKeyLine(std::string_view line, std::string_view key) noexcept
{
	return !SLIBIIsCommentLine(line) && SLIBIParseKeyLine(line).key == key;
}

int LineMatcher::Init(const char *szKey, int flags)
{
	if (!szKey || flags < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	flags_ = flags;
	key_ = szKey;
	if (!(flags & OP_MATCH_NOCASE))
		return 0;
	int n = SLIBUnicodeUTF8StrUpper(szKey, nullptr, 0);
	if (n < 0) {
		if (SLIBErrGet() == ERR_OUT_OF_MEMORY)
			return -1;
		/* A key that cannot be upper-cased matches no line. */
		key_invalid_ = true;
		return 0;
	}
	key_upper_.reset(static_cast<char *>(std::malloc(size_t(n) + 1)));
	if (!key_upper_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (SLIBUnicodeUTF8StrUpper(szKey, key_upper_.get(), n + 1) != n)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	key_ = {key_upper_.get(), size_t(n)};
	return 0;
}

int LineMatcher::Match(std::string_view line)
{
	if (SLIBIIsCommentLine(line))
		return 0;
	if (flags_ & OP_MATCH_NOCASE) {
		if (key_invalid_)
			return 0;
		/* The upper-cased text may be longer than the line: size it. */
		int n = SLIBUnicodeUTF8StrUpper(line.data(), line_upper_.get(), int(line_cap_));
		if (n >= 0 && size_t(n) >= line_cap_) {
			line_cap_ = size_t(n) + 1;
			line_upper_.reset(static_cast<char *>(std::malloc(line_cap_)));
			if (!line_upper_) {
				line_cap_ = 0;
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			}
			n = SLIBUnicodeUTF8StrUpper(line.data(), line_upper_.get(), int(line_cap_));
		}
		if (n < 0)
			return SLIBErrGet() == ERR_OUT_OF_MEMORY ? -1 : 0;
		line = {line_upper_.get(), size_t(n)};
	}
	if (flags_ & OP_MATCH_HEAD)
		return line.starts_with(key_);
	if (flags_ & OP_MATCH_TAIL) {
		size_t end = line.find('\n');
		return line.substr(0, end).ends_with(key_);
	}
	return line.find(key_) != line.npos;
}

long SLIBIFileFindLine(FILE *in, const char *szKey, int flags) noexcept
{
	LineMatcher matcher;
	if (matcher.Init(szKey, flags) < 0)
		return -1;
	LineReader line(in);
	long found = 0;
	int rc;
	for (long number = 1; (rc = line.Next()) > 0; number++) {
		int match = matcher.Match(line.Text());
		if (match < 0)
			return -1;
		if (!match)
			continue;
		found = number;
		if (!(flags & OP_FIND_LAST))
			break;
	}
	if (rc < 0)
		return -1;
	rewind(in);
	return found;
}

int SLIBIFileCheckFormat(const char *szFormat, bool *quotes_value) noexcept
{
	*quotes_value = false;
	if (!szFormat)
		return 0;
	std::string_view f = szFormat;
	size_t conv[2];
	int count = 0;
	for (size_t i = 0; i < f.size(); i++) {
		if (f[i] != '%')
			continue;
		if (i + 1 < f.size() && f[i + 1] == '%') {
			i++;
			continue;
		}
		/* Only the two "%s" are ever given arguments. */
		if (i + 1 >= f.size() || f[i + 1] != 's' || count == 2)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		conv[count++] = i++;
	}
	if (count != 2)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	size_t eq = f.find('=', conv[0] + 2);
	if (eq == f.npos || eq > conv[1] || f.find('\n', conv[1] + 2) == f.npos)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*quotes_value = f.substr(eq, conv[1] - eq).find('"') != f.npos;
	return 0;
}

int SLIBIFileCheckText(const char *sz, bool quoted) noexcept
{
	/* A line feed would add a line of the caller's making to a file that
	 * shell scripts read too; a quote would end a quoted value early. */
	if (std::strchr(sz, '\n') || (quoted && std::strchr(sz, '"')))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return 0;
}

int SLIBIFileCheckHash(const SLIBSZHASH *pHash, bool quotes_value) noexcept
{
	for (intptr_t i = 0; pHash && i < pHash->nBucket; i++) {
		const SLIBSZHASHBUCKET &b = pHash->rgBucket[i];
		if (!b.szKey)
			continue;
		if (SLIBIFileCheckText(b.szKey, false) < 0 ||
		    SLIBIFileCheckText(b.szValue, quotes_value) < 0)
			return -1;
	}
	return 0;
}

int Rewrite::Open(const char *szPath, bool missing_ok, int new_mode)
{
	path_ = szPath;
	new_mode_ = new_mode;
	/* Without blocking, so that a FIFO at the path cannot hang the writer. */
	UniqueFd fd{open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
	/* Only a file that is not there counts as missing: one that cannot
	 * be read must never be taken for empty and then replaced. */
	if (!fd)
		return missing_ok && errno == ENOENT ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
	if (fstat(fd.get(), &st_) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	/* Renaming a regular file over a directory, device or FIFO would
	 * destroy it, not rewrite it. */
	if (!S_ISREG(st_.st_mode))
		return SLIB_FAIL(ERR_OPEN_FAILED);
	int flags = fcntl(fd.get(), F_GETFL);
	if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	in_.reset(fdopen(fd.get(), "r"));
	if (!in_)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	(void) fd.release();
	return 1;
}

int Rewrite::Begin()
{
	int n = std::snprintf(tmp_, sizeof(tmp_), "%s.XXXXXX", path_);
	if (n < 0 || size_t(n) >= sizeof(tmp_)) {
		tmp_[0] = '\0';
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	/* mkostemp creates the sibling 0600: nothing in it is readable by
	 * others before it gets the replaced file's mode. */
	int fd = mkostemp(tmp_, O_CLOEXEC);
	if (fd < 0) {
		tmp_[0] = '\0';
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	out_ = fdopen(fd, "w");
	if (!out_) {
		(void) close(fd);
		Discard();
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	return 0;
}

int Rewrite::Write(std::string_view data)
{
	if (data.empty())
		return 0;
	if (std::fwrite(data.data(), 1, data.size(), out_) != data.size())
		return SLIB_FAIL(ERR_WRITE_FAILED);
	last_ = data.back();
	wrote_ = true;
	return 0;
}

int Rewrite::WriteLine(const char *szText)
{
	return Write(szText) < 0 || Write("\n") < 0 ? -1 : 0;
}

int Rewrite::WriteFormat(const char *szFormat, std::string_view key, const char *szValue)
{
	/* The format has been checked to hold exactly two "%s"; expanding it
	 * here keeps it from ever being handed to printf. */
	std::string_view f = szFormat ? szFormat : kDefaultFormat;
	std::string_view args[2] = {key, szValue};
	int next = 0;
	size_t from = 0;
	for (size_t i = 0; i < f.size(); i++) {
		if (f[i] != '%')
			continue;
		if (Write(f.substr(from, i - from)) < 0)
			return -1;
		if (f[i + 1] == '%' ? Write("%") < 0 : Write(args[next++]) < 0)
			return -1;
		from = ++i + 1;
	}
	return Write(f.substr(from));
}

int Rewrite::EndLine()
{
	return wrote_ && last_ != '\n' ? Write("\n") : 0;
}

int Rewrite::Commit()
{
	FILE *out = out_;
	out_ = nullptr;
	int fd = fileno(out);
	bool ok = std::fflush(out) == 0 && !std::ferror(out);
	if (ok && Exists()) {
		struct stat tmp_st;
		/* fchown clears set-id bits, so the mode comes after it. */
		ok = fstat(fd, &tmp_st) == 0 &&
		     ((tmp_st.st_uid == st_.st_uid && tmp_st.st_gid == st_.st_gid) ||
		      fchown(fd, st_.st_uid, st_.st_gid) == 0) &&
		     fchmod(fd, st_.st_mode & 07777) == 0;
	} else if (ok) {
		mode_t mode = new_mode_;
		if (new_mode_ < 0) {
			/* What creating the file with fopen "w" would give. */
			mode_t mask = umask(0);
			umask(mask);
			mode = 0666 & ~mask;
		}
		ok = fchmod(fd, mode) == 0;
	}
	ok = ok && fsync(fd) == 0;
	if (std::fclose(out) != 0 || !ok) {
		Discard();
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	int rc = Exists() ? rename(tmp_, path_) : RenameNoReplace(tmp_, path_);
	if (rc != 0) {
		Discard();
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	tmp_[0] = '\0';
	SyncParent(path_);
	return 0;
}

void Rewrite::Discard()
{
	if (out_) {
		(void) std::fclose(out_);
		out_ = nullptr;
	}
	if (tmp_[0]) {
		(void) unlink(tmp_);
		tmp_[0] = '\0';
	}
}

Append::~Append()
{
	if (!fp_)
		return;
	/* Not finished: drop what stdio still holds and cut the file back. */
	__fpurge(fp_);
	if (seeked_)
		(void) !ftruncate(fileno(fp_), st_.st_size);
	(void) std::fclose(fp_);
}

int Append::Open(const char *szPath, bool missing_ok)
{
	fp_ = std::fopen(szPath, "r+e");
	if (!fp_)
		return missing_ok && errno == ENOENT ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
	if (fstat(fileno(fp_), &st_) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	if (!S_ISREG(st_.st_mode))
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return 1;
}

int Append::EndsWithNewline()
{
	if (st_.st_size == 0)
		return 0;
	char last;
	if (pread(fileno(fp_), &last, 1, st_.st_size - 1) != 1)
		return SLIB_FAIL(ERR_READ_FAILED);
	return last == '\n';
}

int Append::SeekEnd()
{
	if (fseeko(fp_, 0, SEEK_END) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	seeked_ = true;
	return 0;
}

int Append::Finish()
{
	int fd = fileno(fp_);
	if (std::fflush(fp_) != 0 || std::ferror(fp_) || fsync(fd) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	FILE *fp = fp_;
	fp_ = nullptr;
	if (std::fclose(fp) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	return 0;
}

} // namespace slib
