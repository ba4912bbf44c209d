#pragma once
// The last resort for the names quick convert holds: when the program is ended by a signal that
// does not take the exit path (SIGQUIT, SIGUSR1, SIGALRM, a crash ...), a handler removes the
// placeholders still held, as remove_placeholder does, before the signal takes its usual
// course (the same signal ends the program, a core dump included). SIGTERM, SIGINT and SIGHUP
// take the exit path; SIGKILL cannot be caught, and the next start clears what it left.
//
// The handler works from a fixed table, read without locks or allocation as a signal handler
// must. The reservation code keeps it in step with the set it holds; placeholders beyond the
// table's size are left to the durable record.
#include <cstddef>
#include <vector>

#include "quick/reservation_record.hpp"

namespace vxl::quick {

inline constexpr std::size_t kSignalCleanupSlots = 64;

// Makes the table hold exactly these placeholders (the first kSignalCleanupSlots of them). Call
// with the reservations held, so that two calls never overlap.
void keep_for_signals(const std::vector<Placeholder>& placeholders);

// Installs the handler for every signal that ends the program by default and still has its
// default action (one another part of the program handles or ignores is left alone). Once, in
// the program only: a test process keeps its own handlers.
void install_signal_cleanup();

}  // namespace vxl::quick
