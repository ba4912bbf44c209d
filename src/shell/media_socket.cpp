/*
 * Answers requests on a Unix socket: a path line comes in, a status line goes out, with an open
 * descriptor attached on success. Each connection gets a heap-allocated Reader, which on_incoming
 * creates and the asynchronous reads hand along until a newline arrives; answer then asks the
 * opener, and reply sends and closes. The socket object, the signal handler and the readers share
 * one State, so a read that finishes after the socket has gone still finds it, with the opener
 * emptied.
 */
#include "shell/media_socket.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdmessage.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "shell/log.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// A percent-encoded path of the longest accepted length (4096 bytes, each escaped) and more.
constexpr std::size_t kMaxRequest = 16 * 1024;
}  // namespace

struct MediaSocket::State {
  Owned<GSocketService> service;
  MediaOpener open;  // reset when the socket closes, so late requests are refused
  gulong handler = 0;
};

namespace {

// Lives on the heap because the pending read writes into its buffer after the function that
// started it has returned.
struct Reader {
  std::shared_ptr<MediaSocket::State> state;
  Owned<GSocketConnection> connection;
  std::string request;
  std::array<char, 4096> buffer{};
};

void reply(Reader& reader, int status, const OpenFile* file) {
  char text[8];
  int length = std::snprintf(text, sizeof text, "%03d\n", status);
  GOutputVector vector{text, static_cast<gsize>(length)};
  GSocket* socket = g_socket_connection_get_socket(reader.connection.get());
  GError* error = nullptr;
  GSocketControlMessage* message = nullptr;
  if (file) {
    message = g_unix_fd_message_new();
    // The message takes a duplicate of the descriptor, so the file keeps its own.
    if (!g_unix_fd_message_append_fd(G_UNIX_FD_MESSAGE(message), file->fd(), &error)) {
      logger("shell")->warn("media socket: cannot attach the file: {}", error->message);
      g_clear_error(&error);
      g_clear_object(&message);
      // The vector points at this text, so the status goes out as 500 and a newline, with its
      // length of four bytes unchanged.
      text[0] = '5', text[1] = '0', text[2] = '0';
    }
  }
  if (g_socket_send_message(socket, nullptr, &vector, 1, message ? &message : nullptr, message ? 1 : 0,
                            G_SOCKET_MSG_NONE, nullptr, &error) < 0) {
    logger("shell")->warn("media socket: cannot answer: {}", error->message);
    g_clear_error(&error);
  }
  if (message) g_object_unref(message);
  g_io_stream_close(G_IO_STREAM(reader.connection.get()), nullptr, nullptr);
}

void answer(Reader& reader) {
  auto end = reader.request.find('\n');
  // Needs a newline in the request, which on_read has checked; bytes after it are ignored. The
  // view is good only while the reader lives.
  std::string_view path(reader.request.data(), end);
  if (!reader.state->open) return reply(reader, 503, nullptr);
  auto opened = reader.state->open(path);
  if (!opened) return reply(reader, opened.error(), nullptr);
  // The opened file is held until reply returns, so its descriptor is still open when attached.
  reply(reader, 200, opened->get());
}

void read_more(Reader* reader);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes the reader back from the finished read, so every return below frees it and its
  // connection reference.
  std::unique_ptr<Reader> reader(static_cast<Reader*>(data));
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n <= 0) return;  // the element went away before asking
  reader->request.append(reader->buffer.data(), static_cast<std::size_t>(n));
  if (reader->request.find('\n') != std::string::npos) return answer(*reader);
  // Checked once per read, so the text may pass the bound by up to one buffer before it is
  // refused.
  if (reader->request.size() > kMaxRequest) return reply(*reader, 400, nullptr);
  read_more(reader.release());
}

void read_more(Reader* reader) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(reader->connection.get()));
  g_input_stream_read_async(input, reader->buffer.data(), reader->buffer.size(), G_PRIORITY_DEFAULT, nullptr, on_read,
                            reader);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* state = static_cast<std::shared_ptr<MediaSocket::State>*>(data);
  // The signal only lends the connection, so the reader takes its own reference.
  auto* reader = new Reader{*state, Owned<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(connection))), {}, {}};
  read_more(reader);
  return TRUE;
}

}  // namespace

Result<std::unique_ptr<MediaSocket>> MediaSocket::listen(std::string path, MediaOpener open) {
  ::unlink(path.c_str());
  auto state = std::make_shared<State>();
  state->open = std::move(open);
  state->service.reset(g_socket_service_new());
  Owned<GSocketAddress> address(g_unix_socket_address_new(path.c_str()));
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(state->service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    std::string why = fmt::format("cannot listen at {}: {}", path, error->message);
    g_error_free(error);
    return std::unexpected(std::move(why));
  }
  // The signal's data lives as long as the service: freed by the handler's destroy notify.
  state->handler = g_signal_connect_data(
      state->service.get(), "incoming", G_CALLBACK(on_incoming), new std::shared_ptr<State>(state),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<State>*>(p); }, GConnectFlags(0));
  g_socket_service_start(state->service.get());
  return std::unique_ptr<MediaSocket>(new MediaSocket(std::move(path), std::move(state)));
}

MediaSocket::~MediaSocket() {
  // Comes first so that a reader still waiting answers 503 instead of calling the opener.
  m_state->open = nullptr;
  g_socket_service_stop(m_state->service.get());
  // Drops the handler's share of the state, which holds the service.
  g_signal_handler_disconnect(m_state->service.get(), m_state->handler);
  g_socket_listener_close(G_SOCKET_LISTENER(m_state->service.get()));
  ::unlink(m_path.c_str());
}

}  // namespace vxl::shell
