#pragma once
// The resident helper: the helper executable started once and kept, so that the converters'
// libraries are loaded and set up a single time. For each conversion it forks one child that
// runs that conversion alone. The child is forked as the program's own child (CLONE_PARENT),
// in a process group of its own, so everything the program does with a conversion child holds
// for it unchanged: the program sees its exit and reaps it, a cancel or a time limit ends its
// tree, a crash ends only it, it dies with the program (its death signal is tied to the
// program's spawner thread, its group listed with the tree guardian), and it has no network
// (the resident helper was started without one and the child inherits that).
//
// The control socket (SOCK_SEQPACKET, the resident's standard output when it starts) carries
// one packet per conversion: "<temporary folder>\0<request text>" with three descriptors, the
// write ends of the child's standard output, of its standard error and of a report pipe. The
// child writes its pid to the report pipe once its group and death signal are set, and closes
// it; a report pipe that closes empty means that no child was started. The resident ends when
// the program closes its end of the socket. The pair has no name in the file system, and the
// resident serves it only when the kernel names its own parent, with our user, as the pair's
// maker; started with anything else on standard output it ends at once with 2.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "conversion_helper/native_converters.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_helper {

inline constexpr std::string_view kResidentFlag = "--conversion-helper-resident";

// The resident's side. False, doing nothing, unless argv[1] is exactly the flag; else serves
// until the program is gone and ends the process.
[[nodiscard]] bool run_resident_mode(int argc, char** argv, const HelperConverters& converters = {});

// The program's side: the child for one conversion, forked by the resident helper of `program`
// (started now when none serves it, with `tunables` as its GLIBC_TUNABLES). Any failure is
// answered so that the caller can start a helper of its own instead; a resident that failed is
// ended, and a new one is started for a later conversion.
[[nodiscard]] Result<platform::Spawned> start_through_resident(const std::string& program, const std::string& tunables,
                                                               std::string_view request, const std::string& folder);

// The resident helper's pid, -1 when none runs; for tests.
pid_t resident_helper_pid();

}  // namespace vxl::conversion_helper
