/* Cutting the line end and trailing blanks of a template line. */
#include "qelo/mail.h"

#include <cstring>

void QELOMailTrimTail(char *szLine) noexcept
{
	if (!szLine)
		return;
	size_t n = std::strlen(szLine);
	while (n > 0 && std::strchr("\t \r\n", szLine[n - 1]))
		szLine[--n] = '\0';
}
