#pragma once
// What the simulated card tells tools and benchmarks beyond the card's own
// functions; the program never asks. How many blocks it dropped:
// - in the process that loaded it, the export SimDroppedBlocks (plain C
//   calling convention, so the name is `SimDroppedBlocks` everywhere);
// - from another process (the card host's), the file that the environment
//   variable TOVIRA_SIM_DROPPED_FILE names, which each StopIntr writes.

#include <cstdint>

extern "C" {
/// Blocks the card completed since the last StartIntr that were dropped
/// because the queue was full (the oldest waiting block gives way).
using SimDroppedBlocksFn = std::int64_t (*)();
}

inline constexpr char kSimDroppedBlocksExport[] = "SimDroppedBlocks";

/// The environment variable naming the file into which each StopIntr writes
/// the blocks dropped since the last StartIntr, as one decimal line.
inline constexpr char kSimDroppedFileVariable[] = "TOVIRA_SIM_DROPPED_FILE";
