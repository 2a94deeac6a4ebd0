/* Recording a failure at the point where it happens.
 *
 * Each source file names itself once (constexpr char kSrc[] = "list_insert";)
 * and returns SLIB_FAIL(code) or SLIB_FAIL_NULL(code): the code, the file's
 * stem and the line go into the error record, the failure value comes back.
 * The record is the core's, so the macros are the core's too: the core and
 * the layers above it reach them (slib_restricted), the toolkit under the
 * core does not. */
#ifndef SLIBI_FAIL_H
#define SLIBI_FAIL_H

#include "slib/err.h"

#define SLIB_FAIL(code) (SLIBErrSet((code), kSrc, __LINE__), -1)
#define SLIB_FAIL_NULL(code) (SLIBErrSet((code), kSrc, __LINE__), nullptr)

#endif
