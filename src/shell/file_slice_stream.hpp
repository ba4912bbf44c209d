#pragma once
// A GInputStream over one slice of an open file, read with pread as WebKit pulls the answer of a
// scheme request, so that a Range request of a large file reads only the bytes it asks for.
#include <gio/gio.h>

#include "shell/scheme.hpp"

namespace vxl::shell {

// A new stream (one reference, the caller's) that owns a share of the slice's file.
GInputStream* file_slice_stream_new(FileSlice slice);

}  // namespace vxl::shell
