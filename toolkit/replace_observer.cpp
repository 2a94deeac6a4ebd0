/* The one observer told of the changes the file writers make. */
#include "toolkit/replace.h"

#include "replace_internal.h"

namespace
{
constinit slib::ReplaceObserver g_observer = nullptr;
} // namespace

namespace slib
{

void SetReplaceObserver(ReplaceObserver observer)
{
	g_observer = observer;
}

void TellReplaceObserver(const char *path, FileChange change)
{
	replace_internal::TellObserver(path, -1, change);
}

void replace_internal::TellObserver(const char *path, int fd, FileChange change)
{
	if (g_observer)
		g_observer(path, fd, change);
}

} // namespace slib
