#pragma once
// Small files private to the user (the diagnostics log): created with mode 0600 and never
// opened through a symbolic link. Every call opens, works and closes; none throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::files {

// Appends `bytes`, creating the file when missing. False when the file cannot be opened
// or written.
bool appendPrivate(const std::filesystem::path& file, std::string_view bytes);
// Replaces the content of an existing file. False when it cannot be opened or written.
bool replacePrivate(const std::filesystem::path& file, std::string_view bytes);
// The whole content when the file is larger than `threshold` bytes; none when it is not,
// or cannot be read.
std::optional<std::string> readPrivateIfLarger(const std::filesystem::path& file, std::uintmax_t threshold);

}  // namespace orvel::files
