// vxlassetsrc: a random-access GStreamer source for vxl-asset://localhost/<percent-encoded path>.
// WebKit's media player hands such URLs to GStreamer, which has no source for the scheme; this
// element asks the program (the socket named by VXL_MEDIA_SOCKET) to open the file, so the asset
// scope is judged where the scheme judges it, and then reads only what the player pulls: a seek
// in a large file reads the blocks around the new position, never the whole file.
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPrefix = "vxl-asset://localhost";

// The parent must stay the first member, because GObject casts between the two pointers. The
// element owns uri (freed with g_free) and fd, which is -1 while no file is open; size is a
// snapshot taken by start.
struct AssetSrc {
  GstBaseSrc parent;
  gchar* uri;
  int fd;
  guint64 size;
};

struct AssetSrcClass {
  GstBaseSrcClass parent_class;
};

// Declared ahead because the type macro below names the interface initialiser in the code it
// generates.
GType asset_src_get_type();
void asset_src_uri_init(gpointer iface, gpointer);
G_DEFINE_TYPE_WITH_CODE(AssetSrc, asset_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, asset_src_uri_init))

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// The request path of a URL (still percent-encoded), without query or fragment; empty when the
// URL is not ours.
std::string request_path(const char* uri) {
  std::string_view u(uri ? uri : "");
  if (!u.starts_with(kPrefix)) return {};
  u.remove_prefix(kPrefix.size());
  u = u.substr(0, u.find_first_of("?#"));
  if (!u.starts_with('/')) return {};
  return std::string(u);
}

// Asks the program to open the file. Answers the descriptor, or -1 with the program's status
// (0 when the program could not be asked).
int open_through_program(const std::string& path, int& status) {
  status = 0;
  const char* socket_path = std::getenv("VXL_MEDIA_SOCKET");
  sockaddr_un address{};
  // A name as long as sun_path is refused too, since strcpy below also needs room for the
  // terminating zero.
  if (!socket_path || std::strlen(socket_path) >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path);
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  std::string request = path + '\n';
  int fd = -1;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char text[8] = {};
    // One byte is held back so that text stays zero-terminated for atoi.
    iovec part{text, sizeof text - 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    // The descriptor arrives as ancillary data beside the status text; the flag marks it
    // close-on-exec on receipt, so a process started meanwhile by another thread doesn't inherit
    // it.
    do n = ::recvmsg(sock, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    // A shorter reply, a closed connection (0) or an error (-1) leaves status at 0, which start
    // reports as a general open failure.
    if (n >= 4) {
      status = std::atoi(text);
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
      }
      if (status != 200 && fd >= 0) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  ::close(sock);
  return fd;
}

gboolean asset_src_start(GstBaseSrc* base) {
  auto* self = reinterpret_cast<AssetSrc*>(base);
  std::string path = request_path(self->uri);
  int status = 0;
  int fd = path.empty() ? -1 : open_through_program(path, status);
  struct stat st {};
  // Reading by offset and a fixed size need a regular file. Anything else is closed here and, with
  // status 200, ends in the last error branch below.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (status == 404)
      GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, (nullptr), ("%s: not found", self->uri));
    else if (status == 403)
      GST_ELEMENT_ERROR(base, RESOURCE, NOT_AUTHORIZED, (nullptr), ("%s: outside the asset scope", self->uri));
    else
      GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, (nullptr), ("%s: cannot be opened (status %d)", self->uri, status));
    return FALSE;
  }
  // Stored only after every check has passed, so a failed start leaves fd at -1 and nothing for
  // stop or finalize to close.
  self->fd = fd;
  self->size = static_cast<guint64>(st.st_size);
  return TRUE;
}

// Resetting fd to -1 keeps finalize from closing the same number again, which by then could belong
// to another file. A later start asks the program for the file anew.
gboolean asset_src_stop(GstBaseSrc* base) {
  auto* self = reinterpret_cast<AssetSrc*>(base);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

gboolean asset_src_get_size(GstBaseSrc* base, guint64* size) {
  auto* self = reinterpret_cast<AssetSrc*>(base);
  if (self->fd < 0) return FALSE;
  *size = self->size;
  return TRUE;
}

// Holds for whatever start accepts: a regular file can be read at any offset.
gboolean asset_src_is_seekable(GstBaseSrc*) { return TRUE; }

// Fills one buffer from the given offset. Asked for 65536 bytes at offset 65536 of a 100000-byte
// file, pread yields 34464, the buffer shrinks to that and its end offset becomes 100000; a call
// at 100000 then answers end of stream.
GstFlowReturn asset_src_fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
  auto* self = reinterpret_cast<AssetSrc*>(base);
  if (offset >= self->size) return GST_FLOW_EOS;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  ssize_t n;
  // pread takes the offset with each call and leaves the descriptor's position alone, so a seek
  // needs no work here beyond a new offset.
  do n = ::pread(self->fd, map.data, length, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  gst_buffer_unmap(buffer, &map);
  if (n < 0) {
    GST_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr), ("%s: %s", self->uri, g_strerror(errno)));
    return GST_FLOW_ERROR;
  }
  // Reached when the file has become shorter since start measured it.
  if (n == 0) return GST_FLOW_EOS;
  gst_buffer_resize(buffer, 0, n);
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(n);
  return GST_FLOW_OK;
}

// Covers an element released without a stop. The parent's finalize comes last, because it goes on
// to release the instance these fields live in.
void asset_src_finalize(GObject* object) {
  auto* self = reinterpret_cast<AssetSrc*>(object);
  g_free(self->uri);
  if (self->fd >= 0) ::close(self->fd);
  G_OBJECT_CLASS(asset_src_parent_class)->finalize(object);
}

void asset_src_init(AssetSrc* self) {
  self->uri = nullptr;
  // Zero is a valid descriptor, so the zero-filled memory GObject provides would not do as
  // "closed".
  self->fd = -1;
  self->size = 0;
  // Bigger blocks than the default 4 KiB when the player pushes from the start.
  gst_base_src_set_blocksize(GST_BASE_SRC(self), 64 * 1024);
}

// Hooks the functions above into the base class, which calls start before the first fill and stop
// when the element goes back down to READY.
void asset_src_class_init(AssetSrcClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = asset_src_finalize;
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &src_template);
  gst_element_class_set_static_metadata(element, "Program file source", "Source/File",
                                        "Reads vxl-asset:// files that the program opens", "Vextrel");
  auto* base = GST_BASE_SRC_CLASS(klass);
  base->start = asset_src_start;
  base->stop = asset_src_stop;
  base->get_size = asset_src_get_size;
  base->is_seekable = asset_src_is_seekable;
  base->fill = asset_src_fill;
}

GstURIType asset_src_uri_type(GType) { return GST_URI_SRC; }

// The list ends with a null pointer and is static, since the caller gets a pointer to it and not a
// copy.
const gchar* const* asset_src_protocols(GType) {
  static const gchar* const protocols[] = {"vxl-asset", nullptr};
  return protocols;
}

// The caller owns the copy; before an address is set, g_strdup turns null into null.
gchar* asset_src_get_uri(GstURIHandler* handler) { return g_strdup(reinterpret_cast<AssetSrc*>(handler)->uri); }

// Start reads uri on the way from READY to PAUSED, so a later change would leave the open file and
// the reported address in disagreement.
gboolean asset_src_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  auto* self = reinterpret_cast<AssetSrc*>(handler);
  if (GST_STATE(self) != GST_STATE_NULL && GST_STATE(self) != GST_STATE_READY) {
    g_set_error_literal(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "the address cannot change while playing");
    return FALSE;
  }
  // Checked before the old address is freed, so a refused one leaves the element as it was.
  if (request_path(uri).empty()) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "not a vxl-asset://localhost/ address: %s", uri);
    return FALSE;
  }
  g_free(self->uri);
  self->uri = g_strdup(uri);
  return TRUE;
}

void asset_src_uri_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = asset_src_uri_type;
  handler->get_protocols = asset_src_protocols;
  handler->get_uri = asset_src_get_uri;
  handler->set_uri = asset_src_set_uri;
}

// The primary rank lets GStreamer choose this element by itself when asked for a source for the
// scheme.
gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "vxlassetsrc", GST_RANK_PRIMARY, asset_src_get_type());
}

}  // namespace

// GST_PLUGIN_DEFINE expands PACKAGE, so it must be defined before that macro is used.
#define PACKAGE "vextrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vxlasset, "Program file source for the web view", plugin_init,
                  "2.0.0", "Proprietary", "vextrel", "vextrel")
