#pragma once

#include <cstdint>
#include <string>

// Numbers as the interface writes them, in the user's locale (QLocale(), which tests pin).
namespace norvane::ui {

// A whole number with the locale's grouping separators: 1234 → "1,234" in English.
std::string format_count(std::int64_t value);

// File style: decimal units, as file sizes are shown ("999 bytes", "1 KB", "12.3 MB",
// "1.23 GB", "Zero KB"). Memory style: the same texts over binary units (1 KB = 1,024 bytes).
enum class ByteStyle { file, memory };
std::string format_bytes(std::uint64_t bytes, ByteStyle style);

// Signed sums and differences of counts that cannot overflow: out of range they stop at the
// nearest end of the Int range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace norvane::ui
