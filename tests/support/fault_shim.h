// The settings of the fault shim (tests/support/fault_shim.cpp), a library preloaded into a
// whole process (LD_PRELOAD) that counts its file calls, fails one of them, or stops the process
// at one of them as a power loss would. The shim and the tests that drive it share these names.
//
// The calls it sees: pwrite, pwrite64, write, fsync, fdatasync, ftruncate, ftruncate64,
// posix_fallocate, posix_fallocate64, fallocate, fallocate64 on a regular file or a folder
// (standard input, output and error never count), and rename and unlink. They are numbered from
// 1 in the order they are made, across the threads of the process.
#pragma once

namespace kvo::fault {

// A file that receives, when the process ends or is cut short, a line per call seen:
// "N CALL PATH" (for a rename "N rename FROM -> TO").
inline constexpr char kReportVariable[] = "KVO_FAULT_REPORT";
// The number of the call to act on; without it the shim only counts.
inline constexpr char kAtVariable[] = "KVO_FAULT_AT";
// ENOSPC or EIO: that call fails with this error, and the process goes on.
inline constexpr char kErrnoVariable[] = "KVO_FAULT_ERRNO";
// How many calls fail from that one on (1 when missing): a disk that stays full.
inline constexpr char kTimesVariable[] = "KVO_FAULT_TIMES";
// all, none or torn: instead, the process stops before that call as after a power loss. What
// an fsync or fdatasync made durable stays; each file's writes since its last one are kept all
// (a kill), none, or torn: each 512-byte sector of each write kept or not, and a growth of the
// file kept or not. A rename or unlink is durable once its folder is synced; before that, none
// keeps none of them and torn keeps those before a point drawn at random (the file system
// journals them in order).
inline constexpr char kPowerVariable[] = "KVO_FAULT_POWER";
// The seed of torn's choices (0 when missing).
inline constexpr char kSeedVariable[] = "KVO_FAULT_SEED";
// The exit status of a process stopped by the shim.
inline constexpr int kCutStatus = 99;

}  // namespace kvo::fault
