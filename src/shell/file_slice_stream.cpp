#include "shell/file_slice_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace vxl::shell {

namespace {

struct SliceStream {
  GInputStream parent;
  FileSlice* slice;    // owned; the file stays open while the stream lives
  std::uint64_t sent;  // bytes of the slice already read
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

GType slice_stream_get_type();
G_DEFINE_TYPE(SliceStream, slice_stream, G_TYPE_INPUT_STREAM)

void slice_stream_init(SliceStream* self) {
  self->slice = nullptr;
  self->sent = 0;
}

// Called on a worker of GIO's pool for the asynchronous reads WebKit makes, never on the main
// thread, so a slow disk does not stall the windows.
gssize slice_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<SliceStream*>(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  std::uint64_t left = self->slice->length - self->sent;
  gsize want = static_cast<gsize>(std::min<std::uint64_t>(left, count));
  if (want == 0) return 0;
  for (;;) {
    ssize_t n = ::pread(self->slice->file->fd(), buffer, want, static_cast<off_t>(self->slice->offset + self->sent));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "cannot read the file: %s", g_strerror(code));
      return -1;
    }
    // A file that shrank while being sent ends early instead of repeating zero reads.
    if (n == 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file became shorter while it was read");
      return -1;
    }
    self->sent += static_cast<std::uint64_t>(n);
    return n;
  }
}

gboolean slice_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void slice_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<SliceStream*>(object);
  delete self->slice;
  self->slice = nullptr;
  G_OBJECT_CLASS(slice_stream_parent_class)->finalize(object);
}

void slice_stream_class_init(SliceStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = slice_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_stream_close;
}

}  // namespace

GInputStream* file_slice_stream_new(FileSlice slice) {
  auto* self = static_cast<SliceStream*>(g_object_new(slice_stream_get_type(), nullptr));
  self->slice = new FileSlice(std::move(slice));
  return G_INPUT_STREAM(self);
}

}  // namespace vxl::shell
