#pragma once
// What a tool is handed to read must be a regular file or a folder. Opening a FIFO blocks
// until some writer comes, a device (/dev/zero, /dev/urandom) reads without end and a socket
// cannot be opened as a file at all: the tool would sit in open() or in its reading for good,
// holding the window's one conversion slot until a cancel. So the arguments are looked at
// before anything starts, by their metadata only (stat, links followed), never by opening them.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include "platform/result.hpp"

namespace vxl::platform {

// Answers "<path> is not a regular file" for the first argument that names a FIFO, a device or
// a socket. An argument counts as a path when it is absolute, when it is the absolute value of
// an option ("--reference-doc=/a/b.docx"), after a "file:" protocol prefix, and, given the
// working folder, when it is a relative name that is not an option. A name that names nothing
// passes: the tool says itself what is missing.
[[nodiscard]] Result<void> refuse_special_files(std::span<const std::string> args,
                                                const std::optional<std::string>& cwd = {});

}  // namespace vxl::platform
