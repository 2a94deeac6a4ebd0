#include "updt/driver.h"

#include <csignal>

#include "driver_internal.h"

namespace
{

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

/* Only a flag is written here: everything the stop needs runs at the
 * run's next safe point, outside the handler. */
void NoteStop(int sig)
{
	if (updt::g_stop_signal == 0)
		updt::g_stop_signal = sig;
}

} // namespace

void UPDTCatchStopSignals(void) noexcept
{
	struct sigaction action = {};
	action.sa_handler = NoteStop;
	/* A write to the flash or a wait for a child goes on where it was. */
	action.sa_flags = SA_RESTART;
	sigemptyset(&action.sa_mask);
	for (int sig : kStopSignals)
		sigaddset(&action.sa_mask, sig);
	for (int sig : kStopSignals) {
		struct sigaction old;
		/* Started with it ignored (nohup), the run is not to be stopped by it. */
		if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
			continue;
		(void) sigaction(sig, &action, nullptr);
	}
}
