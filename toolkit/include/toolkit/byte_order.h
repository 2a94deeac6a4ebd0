/* 16- and 32-bit little-endian words of the stored layouts (flash entries, list
 * images, cache records, log and deny records), read and written byte by
 * byte so that the layout is the same on every host. */
#ifndef TOOLKIT_BYTE_ORDER_H
#define TOOLKIT_BYTE_ORDER_H

#include <cstdint>

namespace slib
{

constexpr uint32_t LoadLE16(const unsigned char *p) noexcept
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

constexpr void StoreLE16(unsigned char *p, uint32_t v) noexcept
{
	p[0] = static_cast<unsigned char>(v);
	p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr uint32_t LoadLE32(const unsigned char *p) noexcept
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr void StoreLE32(unsigned char *p, uint32_t v) noexcept
{
	p[0] = static_cast<unsigned char>(v);
	p[1] = static_cast<unsigned char>(v >> 8);
	p[2] = static_cast<unsigned char>(v >> 16);
	p[3] = static_cast<unsigned char>(v >> 24);
}

} // namespace slib

#endif
