/* slib/base.h - declarations shared by every public header of the library. */
#ifndef SLIB_BASE_H
#define SLIB_BASE_H

#ifdef __cplusplus
#define SLIB_BEGIN_DECLS extern "C" {
#define SLIB_END_DECLS }
#define SLIB_NOEXCEPT noexcept
#else
#define SLIB_BEGIN_DECLS
#define SLIB_END_DECLS
#define SLIB_NOEXCEPT
#endif

#endif
