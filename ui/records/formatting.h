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

}  // namespace norvane::ui
