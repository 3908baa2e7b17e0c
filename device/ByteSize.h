// Sizes in bytes as people write them in settings such as
// EMULSA_MEMORY_BUDGET: "512K", "50MiB", "50MB", "0.05G", "5e7", " 2G ".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A number (digits, an optional fraction and exponent) and an optional unit
// K, M, G or T (powers of 1024, any case), which may be followed by "i"
// and/or "B"; a lone "B" means bytes. Blanks around are ignored. Sizes past
// 2^64 - 1 bytes become 2^64 - 1. Empty, negative or anything else: none.
std::optional<uint64_t> parseByteSize(std::string_view text);
