#pragma once
// The field step holds n x v doubles and writes them once more into the
// result: a request asking for more than the machine holds is refused before
// anything is generated.
#include <cstdint>
#include <string>

namespace morvex::sd {

// Error code 1 when 16·n·v bytes exceed the physical memory; the remedies end
// the texts ("covariates, buffer radii or quantile levels").
void check_field_memory(uint64_t samples, uint64_t variables, const std::string& remedy_en,
                        const std::string& remedy_zh);

// The same against a given memory size, for tests.
void check_field_memory(uint64_t samples, uint64_t variables, const std::string& remedy_en,
                        const std::string& remedy_zh, double memory_bytes);

}  // namespace morvex::sd
