// Large files through vxl-asset:// without reading them whole, and the socket that opens asset
// files for the web view's media source.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/schemes.hpp"
#include "shell/file_slice_stream.hpp"
#include "shell/media_socket.hpp"
#include "platform/result.hpp"

using namespace vxl::shell;
namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path root = fs::temp_directory_path() / ("vxl-media-" + std::to_string(getpid()));
  Folder() { fs::create_directories(root / "allowed"); }
  ~Folder() { fs::remove_all(root); }
};

// Bytes this process has read so far (every read and pread, from any file).
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

struct Answer {
  std::string status;
  int fd = -1;
};

// The media source's side of the socket: one request, one answer with maybe a descriptor.
Answer ask(const std::string& socket_path, const std::string& request) {
  Answer answer;
  int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return answer;
  }
  (void)::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  char text[8] = {};
  iovec part{text, sizeof text - 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(sock, &message, MSG_CMSG_CLOEXEC) > 0) {
    answer.status = text;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_type == SCM_RIGHTS) std::memcpy(&answer.fd, CMSG_DATA(c), sizeof(int));
  }
  ::close(sock);
  return answer;
}

// Runs the client on a thread while the main context answers, as the program's loop does.
Answer ask_while_serving(const std::string& socket_path, std::string request) {
  auto pending = std::async(std::launch::async, [&] { return ask(socket_path, request); });
  while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  return pending.get();
}

}  // namespace

TEST(AssetStreaming, ASeekInALargeFileReadsOnlyItsSlice) {
  Folder folder;
  auto path = folder.root / "allowed" / "large.mp4";
  constexpr std::uint64_t kSize = 200ull * 1024 * 1024;
  constexpr std::uint64_t kAt = 150ull * 1024 * 1024;
  {
    // Sparse: 200 MB that cost no disk, with a marker where the seek lands.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    ASSERT_EQ(::pwrite(fd, "seek here", 9, static_cast<off_t>(kAt)), 9);
    ::close(fd);
  }
  AssetScope scope;
  scope.allow(fs::canonical(path).string(), false);
  SchemeRequest request;
  request.path = path.string();
  request.headers["range"] = "bytes=" + std::to_string(kAt) + "-" + std::to_string(kAt + 65535);

  auto before = bytes_read();
  auto response = apply_range(request, vxl::app::serve_asset_file(scope, request));
  ASSERT_EQ(response.status, 206);
  ASSERT_TRUE(response.file.has_value());
  EXPECT_EQ(response.file->length, 65536u);
  GInputStream* stream = file_slice_stream_new(*response.file);
  std::string body;
  char buffer[16384];
  for (gssize n; (n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
    body.append(buffer, n);
  g_object_unref(stream);
  auto read = bytes_read() - before;

  EXPECT_EQ(body.size(), 65536u);
  EXPECT_EQ(body.substr(0, 9), "seek here");
  EXPECT_EQ(response.content_type, "video/mp4");
  // The slice and the head read for the content type; the whole file would be 200 MB.
  EXPECT_LT(read, 1024u * 1024u) << read << " bytes read";
  std::printf("bytes read for a 64 KiB range at 150 MB of a 200 MB file: %llu\n",
              static_cast<unsigned long long>(read));
}

TEST(MediaSocket, HandsOutDescriptorsOfScopedFilesOnly) {
  Folder folder;
  std::ofstream(folder.root / "allowed" / "clip one.mp4") << "movie";
  std::ofstream(folder.root / "secret") << "private";
  AssetScope scope;
  scope.allow(fs::canonical(folder.root / "allowed").string(), true);
  auto socket_path = (folder.root / "media.sock").string();
  auto socket = MediaSocket::listen(socket_path, [&scope](std::string_view path) {
    auto opened = vxl::app::open_asset_file(scope, path);
    return opened ? vxl::Result<std::shared_ptr<const OpenFile>, int>(opened->file)
                  : std::unexpected(opened.error().status);
  });
  ASSERT_TRUE(socket.has_value()) << socket.error();

  auto allowed = fs::canonical(folder.root / "allowed").string() + "/clip%20one.mp4";
  auto ok = ask_while_serving(socket_path, allowed + "\n");
  EXPECT_EQ(ok.status, "200\n");
  ASSERT_GE(ok.fd, 0);
  char text[8] = {};
  EXPECT_EQ(::pread(ok.fd, text, sizeof text, 0), 5);
  EXPECT_STREQ(text, "movie");
  ::close(ok.fd);

  struct Case {
    std::string request;
    const char* status;
  };
  const Case refused[] = {
      {(folder.root / "secret").string() + "\n", "403\n"},
      {fs::canonical(folder.root / "allowed").string() + "/../secret\n", "403\n"},
      {fs::canonical(folder.root / "allowed").string() + "/none.mp4\n", "404\n"},
      {"relative.mp4\n", "400\n"},
      {std::string(17 * 1024, 'x'), "400\n"},  // never a newline: refused once too long
  };
  for (const auto& c : refused) {
    auto answer = ask_while_serving(socket_path, c.request);
    EXPECT_EQ(answer.status, c.status) << c.request.substr(0, 80);
    EXPECT_EQ(answer.fd, -1) << c.request.substr(0, 80);
    if (answer.fd >= 0) ::close(answer.fd);
  }

  // Closed: the socket file is gone and nobody answers.
  socket->reset();
  EXPECT_FALSE(fs::exists(socket_path));
}
