/* qelo/timedate.h - the local date and time. */
#ifndef QELO_TIMEDATE_H
#define QELO_TIMEDATE_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct {
	int iYear;  /* four digits */
	int iMonth; /* 1 to 12 */
	int iDay;   /* 1 to 31 */
	int iHour;
	int iMinute;
	int iSecond;
} QELOTIMEDATE;

/* The system clock in local time into *pTime (which must be valid). 0, or -1
 * with ERR_TIME_FAILED. */
int QELOTimeDateGet(QELOTIMEDATE *pTime) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
