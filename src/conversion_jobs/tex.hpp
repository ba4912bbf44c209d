#pragma once
// The TeX folders a TeX-using child (every Pandoc run, the TeX check) gets in front of its
// PATH, and the check that pdflatex starts the way those children start it.
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "conversion_jobs/bounded_run.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

// ~/bin (a per-user MiKTeX links its programs there) when there is a home folder, then the
// TeX Live folders /usr/local/texlive/<year>/bin/x86_64-linux for 2023 down to 2000.
std::vector<std::string> tex_folder_list();
// The managed TeX folder when there is one, the list, then the process's own PATH (the
// system default path when that is empty or unset, never an empty entry).
std::string tex_search_path();
// "TeX/LaTeX: <first line of pdflatex --version>", or one of "Could not spawn pdflatex: {}",
// "TeX/LaTeX not found", "pdflatex produced empty output".
[[nodiscard]] Result<std::string> check_tex(std::chrono::milliseconds limit = kToolCheckLimit);

}  // namespace vxl::conversion_jobs
