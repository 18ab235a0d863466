#pragma once
// One compressed v2 block from its literals and triples: the encoder's block
// writer, open to tests so they can build blocks that lie (a distance before
// the output's start, more bytes than the block declares). Internal to the
// codec.

#include <cstdint>
#include <span>
#include <vector>

namespace kestrow::run::lzfse_format {

struct Triple {
  std::uint32_t L, M, D;  // D = 0: the previous distance again
};

// The block's bytes; `rawBytes` is written as the decoded size it declares.
std::vector<std::uint8_t> encodeV2Block(std::span<const std::uint8_t> literals, std::span<const Triple> triples,
                                        std::uint32_t rawBytes);

}  // namespace kestrow::run::lzfse_format
