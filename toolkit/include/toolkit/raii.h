/* RAII holders for the library's own use. None of them crosses the C API:
 * a block handed to a caller is release()d at the boundary. Destructors
 * accept the empty state and ignore close errors; write paths close
 * explicitly and check the result. */
#ifndef TOOLKIT_RAII_H
#define TOOLKIT_RAII_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace slib
{

class UniqueFd
{
public:
	UniqueFd() = default;
	explicit UniqueFd(int fd) : fd_(fd) {}
	UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
	UniqueFd &operator=(UniqueFd &&other) noexcept
	{
		reset(other.release());
		return *this;
	}
	UniqueFd(const UniqueFd &) = delete;
	UniqueFd &operator=(const UniqueFd &) = delete;
	~UniqueFd() { reset(); }

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	int release()
	{
		int fd = fd_;
		fd_ = -1;
		return fd;
	}
	void reset(int fd = -1)
	{
		if (fd_ >= 0)
			(void) ::close(fd_);
		fd_ = fd;
	}
	/* Closes now and reports the result: 0, or -1 with errno. */
	int Close()
	{
		int fd = release();
		return fd < 0 ? 0 : ::close(fd);
	}

private:
	int fd_ = -1;
};

struct FileCloser {
	void operator()(FILE *fp) const { (void) std::fclose(fp); }
};
using StdioFile = std::unique_ptr<FILE, FileCloser>;

/* Flushes, checks the stream's error flag, syncs and closes fp, which is
 * consumed in every case. 0, or -1 with the errno of the first failure. */
inline int FinishWrite(FILE *fp, bool sync = true)
{
	int err = 0;
	if (std::fflush(fp) != 0 || std::ferror(fp))
		err = errno ? errno : EIO;
	if (!err && sync && ::fsync(fileno(fp)) != 0)
		err = errno;
	if (std::fclose(fp) != 0 && !err)
		err = errno;
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

struct FreeDeleter {
	void operator()(void *p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

/* A record, list or store handle owned by one call: released on every path
 * by the library's own release function, and only when there is one (the
 * share store's close records ERR_BAD_PARAMETER for NULL, which would
 * overwrite the error that left the handle NULL). Functions that fill or
 * grow a record take &p and may replace it, so the holder keeps the pointer
 * itself rather than a copy; it cannot be copied, as a copy would release
 * the pointer twice. */
template <typename T, auto Release>
struct Holder {
	T *p = nullptr;

	Holder() = default;
	explicit Holder(T *q) : p(q) {}
	Holder(const Holder &) = delete;
	Holder &operator=(const Holder &) = delete;
	~Holder() { Reset(); }

	/* Releases the held pointer now. */
	void Reset()
	{
		if (p)
			Release(p);
		p = nullptr;
	}
};

} // namespace slib

#endif
