#pragma once
// Free output names beside a source: the first of "stem[ (compressed)][ N].ext" (or a folder)
// that can be created exclusively is taken, so two reservations never share a name and no
// output lands on the source or on any file that exists.
#include <expected>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "platform/result.hpp"

namespace vxl::quick {

inline constexpr int kMaxNameNumber = 9999;

// The key under which a reserved path is recorded: components joined by one "/", so that
// "/out/./a.png" and "/out//a.png" are "/out/a.png".
std::string path_key(std::string_view path);

// Trimmed, leading dots removed, lower case; none unless ASCII letters, digits and "_".
std::optional<std::string> output_extension(std::string_view extension);
// The source's name without its last extension, with " (compressed)" when compressing;
// "converted" when the source has no name or its stem is empty.
std::string output_base(std::string_view source, bool compress);
// The candidate for name number i (1 is the base alone).
std::string output_candidate(std::string_view folder, std::string_view base, int i,
                             const std::optional<std::string>& extension);

struct ReserveRequest {
  std::string source;
  std::string extension;
  bool compress = false;
  bool folder = false;
};

// Creates the placeholder, allows it in the scope, records it for the window `label` (in memory
// and in the durable record): {"path", "source"}.
[[nodiscard]] Result<Json> quick_reserve_output(shell::App& app, std::string_view label, const ReserveRequest& request);
// Forgets the reservation; the file stays.
void quick_release_output(shell::App& app, const std::string& path);
// Forgets it and removes the placeholder when it is still the one made and stayed empty. An
// unreserved path is never touched.
void quick_discard_output(shell::App& app, const std::string& path);
// Discards every reservation of the window `label`, or every reservation at all: what a run
// that ended without saving (its window gone, the program ending) still holds.
void discard_outputs_of(shell::App& app, std::optional<std::string_view> label);
// The source a reserved output was made for, by its path key.
std::optional<std::string> reserved_source_exists(shell::App& app, std::string_view source);

}  // namespace vxl::quick
