#pragma once
// Skipping the generator's work when its inputs have not changed: a front end that stays
// the same costs no recompression, and the outputs keep their times, so nothing relinks.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "dist.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

// A SHA-256 (hex) over everything the outputs are made from: the files' keys and bytes, the
// quality, the accessor's name, the output folder (the assembler file names it) and the
// generator program itself, so a changed generator never leaves outputs of the old one.
std::string input_digest(std::span<const DistFile> files, int quality, std::string_view function,
                         const std::filesystem::path& out_folder, std::string_view generator);

// Writes the file only when its contents differ, through a temporary file and a rename so an
// interrupted run never leaves half a source behind.
Result<void> write_if_changed(const std::filesystem::path& path, std::string_view bytes);

std::string read_text(const std::filesystem::path& path);  // empty when missing

}  // namespace vxl::assetgen
