#pragma once
// A headless shell with the real grants and every component registered, windows `main` and
// `log`, a private temporary folder and a store folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "config/builtin_config.hpp"
#include "platform/temp_dir.hpp"
#include "shell/components/binary_channel.hpp"
#include "shell/components/components.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vxl-components-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path file(const std::string& relative, const std::string& content = "data") const {
    auto path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

// The private temporary folder for the whole test binary, below a scratch folder of its own.
inline const std::string& test_temp_dir() {
  static Scratch base;
  static std::string temp = [] {
    ::setenv("TMPDIR", base.root.c_str(), 1);
    auto made = vxl::platform::ensure_private_temp_dir();
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }();
  return temp;
}

// An answer with the refusal text at hand ("answered <value>" when it did not fail).
struct Reply : vxl::Result<vxl::Json> {
  Reply(vxl::Result<vxl::Json> answer) : vxl::Result<vxl::Json>(std::move(answer)) {}
  std::string error_or(std::string) const { return has_value() ? "answered " + value().dump() : error(); }
};

struct Components {
  Scratch scratch;
  vxl::shell::Shell shell{vxl::shell::Shell::Options{
      "secret", "vxl://localhost", vxl::shell::Grants::parse(vxl::Json::parse(vxl::config::grants_json())).value()}};
  vxl::shell::HeadlessBackend* backend = nullptr;
  std::string temp = test_temp_dir();
  fs::path store_folder;

  // `folder`: where the stores live (default: inside this fixture's scratch folder).
  explicit Components(fs::path folder = {}) : store_folder(folder.empty() ? scratch.root / "data" : folder) {
    auto b = std::make_unique<vxl::shell::HeadlessBackend>(shell);
    backend = b.get();
    shell.set_backend(std::move(b));
    vxl::shell::register_shell_components(
        shell, {.store_folder = store_folder.string(),
                .identity = {.product_name = "Vextrel", .version = "2.0.0", .identifier = "co.vextrel.converter"}});
    for (const char* label : {"main", "log", "settings"}) {
      vxl::shell::WindowConfig definition;
      definition.label = label;
      definition.title = label;
      (void)shell.windows().build(definition);
    }
  }

  // Calls an operation as the page of `label` would and waits for its answer.
  Reply call(const std::string& label, const std::string& cmd, vxl::Json args = vxl::Json::object()) {
    std::optional<vxl::Result<vxl::Json>> answer;
    vxl::Json message{{"key", "secret"}, {"cmd", cmd}, {"args", args}};
    shell.bridge_message(label, "vxl://localhost/index.html", message.dump(),
                         [&](const vxl::Result<vxl::Json>& a) { answer = a; });
    for (int i = 0; i < 5000 && !answer; ++i) {
      shell.main_queue().drain();
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answer.has_value()) << cmd;
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // A binary-channel request as the page of `label` would send it.
  vxl::shell::ChannelResponse channel(const std::string& label, const std::string& method, const std::string& component,
                                      const std::string& operation, const vxl::Json& args, std::string body = {},
                                      std::string key = "secret") {
    vxl::shell::ChannelRequest request;
    request.label = label;
    request.page_uri = "vxl://localhost/index.html";
    request.method = method;
    request.target = "/__vxl/" + component + "/" + operation + "?args=" + percent_encode(args.dump());
    request.headers = {{"x-vxl-key", key}};
    request.body = std::move(body);
    return vxl::shell::handle_channel_request(shell, std::move(request));
  }

  static std::string percent_encode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
      }
    }
    return out;
  }

  // Events delivered so far to one window.
  std::vector<vxl::Json> events(const std::string& label, const std::string& name) {
    shell.main_queue().drain();
    std::vector<vxl::Json> out;
    for (const auto& d : backend->delivered())
      if (d.label == label && d.event == name) out.push_back(d.payload);
    return out;
  }
};
