/* The SDK's one way to syslog. QELO_LOG leads the line with the logging
 * source file's name and line; lines of another form (the texts the system
 * has always written) go to slib::SLIBILog as they stand. Formats using %m
 * must be logged before anything can change errno, so a failure is logged
 * first and recorded after. */
#ifndef SDK_INTERNAL_LOG_H
#define SDK_INTERNAL_LOG_H

#include "toolkit/log.h"

#define QELO_LOG(priority, fmt, ...)                                                               \
	slib::SLIBILog((priority), "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace qelo
{

/* The appliance's event tool, run as it stands when a domain account list
 * cannot be read into the user or group store; the build goes on. */
constexpr char kDomainListEventCmd[] = "/usr/qelo/bin/qelologset1 sys err 0x1180050A";

} // namespace qelo

#endif
