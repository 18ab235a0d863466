#pragma once
// LZFSE, the codec of the packed tools file: our own encoder and decoder,
// written from the format's public description.
//
// The encoder writes compressed v2 blocks and, for input that does not
// shrink, raw blocks. The decoder reads every block kind of the format (v1,
// v2, LZVN and raw) and treats its input as hostile: every length is checked
// against the bytes that remain, and a damaged stream is refused without any
// read or write out of bounds. Neither keeps state: both are safe on many
// threads at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrow::run::lzfse {

// The stream for `input` in `output` and its size; 0 (output empty) when the
// stream would be longer than `capacity`.
std::size_t compress(std::span<const std::uint8_t> input, std::size_t capacity, std::vector<std::uint8_t>& output);

// The decoded size (output holds the bytes); capacity + 1 when the decoded
// bytes would not fit `capacity` (nothing past it is written); 0 for a
// damaged stream. `output` grows only as bytes are produced, so a stream that
// claims a huge size costs no memory until it delivers.
std::size_t decompress(std::span<const std::uint8_t> input, std::size_t capacity, std::vector<std::uint8_t>& output);

}  // namespace kestrow::run::lzfse
