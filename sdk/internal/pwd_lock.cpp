#include "internal/pwd_lock.h"

#include <mutex>
#include <shadow.h>

namespace qelo
{
namespace
{

constinit std::mutex g_mutex;
constinit int g_holds = 0;

} // namespace

int AccountFilesLock() noexcept
{
	const std::lock_guard<std::mutex> guard(g_mutex);
	if (g_holds == 0 && lckpwdf() != 0)
		return -1;
	g_holds++;
	return 0;
}

void AccountFilesUnlock() noexcept
{
	const std::lock_guard<std::mutex> guard(g_mutex);
	if (g_holds > 0 && --g_holds == 0)
		(void) ulckpwdf();
}

} // namespace qelo
