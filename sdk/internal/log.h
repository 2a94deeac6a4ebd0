/* The SDK's way to syslog: every line is led by the source file's name and
 * line. Formats using %m must be logged before anything can change errno,
 * so a failure is logged first and recorded after. */
#ifndef SDK_INTERNAL_LOG_H
#define SDK_INTERNAL_LOG_H

#include "toolkit/log.h"

#define QELO_LOG(priority, fmt, ...)                                                               \
	slib::SLIBILog((priority), "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#endif
