#pragma once
// What the tool installation suites share: a scratch HOME, an application that records its
// events, Ed25519 keys made for the test, and archives written entry by entry (names the tar
// command line would refuse included).
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.hpp"
#include "child_test_support.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "tool_install/trust.hpp"
#include "platform/result.hpp"

namespace vxl::testing {

namespace fs = std::filesystem;

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// HOME (and the data folder) point into a scratch folder while the scope lives.
class HomeScope {
 public:
  HomeScope() : m_home(m_scratch / "home") {
    fs::create_directories(m_home);
    save("HOME");
    save("XDG_DATA_HOME");
    ::setenv("HOME", m_home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_scratch / "data").c_str(), 1);
  }
  ~HomeScope() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  const std::string& home() const { return m_home; }
  std::string tools() const { return m_home + "/.vextrel"; }
  const ScratchDir& scratch() const { return m_scratch; }

 private:
  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ScratchDir m_scratch;
  std::string m_home;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// An application without windows: events are recorded, posted work runs at once. Its tasks
// are waited for before it goes, so that a test cut short never leaves one writing into it.
class RecordingApp final : public shell::App {
 public:
  ~RecordingApp() override {
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(m_mutex);
      tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task.join();
  }
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(std::string(event), payload);
  }
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void post(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  Result<void> spawn(std::function<void()> fn) override {
    // A pool with no worker to spare: a command that waited for a task of its own would hang.
    if (refuse_tasks) return std::unexpected(std::string("no free worker"));
    std::lock_guard lock(m_mutex);
    m_tasks.emplace_back(std::move(fn));
    return {};
  }
  bool refuse_tasks = false;
  shell::Windows& windows() override { throw std::logic_error("no windows here"); }
  void exit(int) override {}
  shell::States& states() override { return m_states; }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  void clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

 private:
  shell::States m_states;
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
  std::vector<std::thread> m_tasks;
};

// A fresh Ed25519 key: its public half as catalogue key text, and signatures as text.
class SigningKey {
 public:
  SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
  std::string public_text() const {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(m_key.get(), raw, &length);
    return vxl::platform::base64_encode(std::string_view(reinterpret_cast<char*>(raw), length));
  }
  std::string sign_raw(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
    std::size_t length = 0;
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    EVP_DigestSign(ctx.get(), nullptr, &length, data, bytes.size());
    std::string out(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, data, bytes.size());
    return out;
  }
  std::string sign(std::string_view bytes) const { return vxl::platform::base64_encode(sign_raw(bytes)); }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// One archive entry as a test writes it.
struct TestEntry {
  std::string path;
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice } kind = Kind::File;
  std::string data = {};  // file content, or the link's target
  int mode = 0644;
};

enum class TestFormat { TarGz, TarXz, Zip, PlainTar };

inline void write_archive(const std::string& path, const std::vector<TestEntry>& entries, TestFormat format) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  if (format == TestFormat::Zip) {
    archive_write_set_format_zip(a.get());
  } else {
    archive_write_set_format_pax_restricted(a.get());
    if (format == TestFormat::TarGz) archive_write_add_filter_gzip(a.get());
    if (format == TestFormat::TarXz) archive_write_add_filter_xz(a.get());
  }
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) throw std::runtime_error("archive open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case TestEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case TestEntry::Kind::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case TestEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.data.c_str());
        break;
      case TestEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.data.c_str());
        break;
      case TestEntry::Kind::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
      case TestEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), 0x0103);
        break;
    }
    archive_write_header(a.get(), entry.get());
    if (e.kind == TestEntry::Kind::File && !e.data.empty()) archive_write_data(a.get(), e.data.data(), e.data.size());
  }
  archive_write_close(a.get());
}

// Every path below `root`, relative, sorted: what a folder holds, links not followed.
inline std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vxl::testing
