/* qelo/flashdrv.h - requests of the appliance's flash driver and the two
 * system calls of its kernel, beyond standard Linux.
 *
 * The numbers are the driver's own and are used literally: for the
 * whole-flash partition requests the size bits of the number do not match
 * the argument, so they cannot be recomputed from the argument types.
 * Request arguments are 32-bit little-endian words, built and read byte by
 * byte on every host. */
#ifndef QELO_FLASHDRV_H
#define QELO_FLASHDRV_H

/* On the partition's own device: {start, size} in bytes, two words. */
#define MEMMODIFYPARTSIZE 0x40084D16UL
/* On the FIS partition: the 28-byte FIS update record. */
#define MEMMODIFYFISENTRY 0x401C4D17UL
/* On "/dev/mtd0": erase blocks to format, by value. */
#define MEMMSYSFORMAT 0x40044D18UL
/* On "/dev/mtd0": 8 signed erase-block counts, partitions 0 to 7. */
#define MEMMSYSPARTITION 0x40044D19UL
/* On "/dev/mtd0": 8 pairs {size, data length} in bytes, 64 bytes, cleared by the caller. */
#define MEMMSYSGETPARTINFO 0x80044D1AUL

/* Erase blocks that MEMMSYSFORMAT is given. */
#define MSYS_FORMAT_BLOCKS 967
/* Partitions of a whole-flash device. */
#define MSYS_PARTITION_COUNT 8

/* syscall(SYS_MTD_MSYS_QUERY, &word): 0 with bit 0 set on a whole-flash
 * device; any other outcome means a FIS-directory device. */
#define SYS_MTD_MSYS_QUERY 401
/* syscall(SYS_MTD_DRIVER_BUFFER, 1) reserves the driver's buffer, 0 releases
 * it; ENOSYS means a kernel without the call. */
#define SYS_MTD_DRIVER_BUFFER 405

#endif
