// Sort keys of the merges, one per line kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltra::packets {

// Lines of a merge input up to this many bytes, the line end included, are
// merged whole; a longer line arrives in pieces of this many bytes.
inline constexpr std::size_t kMaxMergeLine = std::size_t{1} << 20;
// The largest merge input read: every byte of it must be reachable by a
// signed 32-bit text offset. A larger file counts as missing.
inline constexpr std::uint64_t kMaxMergeInput = 0x7FFFFFFF;

// Decoder output line: the number at its start (after blanks, in double
// precision) times the factor of the first unit letter among its first 20
// characters (n 1, u 1e3, m 1e6, s 1e9): nanoseconds. A line without a
// number or without a unit letter (a relative time, an empty line) gets
// -infinity and is taken before every timed line.
double ParseTimeKey(const char* line, std::size_t length);

// Packet line: the second non-empty comma-separated field read as a decimal
// integer (blanks, a sign, digits) modulo 2^32, so an index printed as a
// negative number orders as the unsigned value it stands for. No such field
// or no digits: 0. scratch holds the copy that the tokeniser cuts.
std::uint32_t ParseSampleKey(const char* line, std::size_t length, std::string& scratch);

}  // namespace veltra::packets
