#pragma once
// A headless shell with the conversion commands and the module installed, driven
// through the bridge as a page would drive it: answers and events reach the page through
// the main queue, which the test drains.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_test_support.hpp"
#include "conversion_jobs/commands.hpp"
#include "conversion_jobs/install.hpp"
#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"

namespace vxl::testing {

struct ConversionShell {
  shell::Shell shell{shell::Shell::Options{"key", "vxl://localhost", {}}};
  shell::CommandTable table;
  shell::HeadlessBackend* backend = nullptr;
  // What the page saw, in order: "answer <label>" entries between the delivered events.
  std::vector<std::string> page_order;

  explicit ConversionShell(std::vector<std::string> labels = {"main"}) {
    auto headless = std::make_unique<shell::HeadlessBackend>(shell);
    backend = headless.get();
    shell.set_backend(std::move(headless));
    conversion_jobs::register_conversion_jobs_commands(table);
    shell.set_invoke_handler([this](shell::App& app, shell::Invocation invocation) {
      return shell::dispatch(app, table, std::move(invocation));
    });
    conversion_jobs::install(shell);
    for (const auto& label : labels) {
      shell::WindowConfig definition;
      definition.label = label;
      (void)backend->build(definition);
    }
  }

  using Slot = std::shared_ptr<std::optional<vxl::Result<vxl::Json>>>;

  Slot invoke(const std::string& label, const std::string& command, Json args) {
    auto slot = std::make_shared<std::optional<vxl::Result<vxl::Json>>>();
    Json message = {{"cmd", command}, {"key", "key"}, {"args", std::move(args)}};
    shell.bridge_message(
        label, "vxl://localhost/index.html", message.dump(), [this, slot, label](const vxl::Result<vxl::Json>& answer) {
          page_order.push_back(fmt::format("{} events, then answer {}", backend->delivered().size(), label));
          *slot = answer;
        });
    return slot;
  }

  vxl::Result<vxl::Json> wait(const Slot& slot, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    eventually(
        [&] {
          shell.main_queue().drain();
          return slot->has_value();
        },
        limit);
    if (!slot->has_value()) return std::unexpected(std::string("<no answer in time>"));
    return **slot;
  }

  vxl::Result<vxl::Json> call(const std::string& label, const std::string& command, Json args) {
    return wait(invoke(label, command, std::move(args)));
  }

  // Log payloads delivered to one window on one event.
  std::vector<std::string> payloads(const std::string& label, const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& d : backend->delivered()) {
      if (d.label == label && d.event == event) out.push_back(d.payload.get<std::string>());
    }
    return out;
  }

  // The log lines in those payloads: one payload carries the lines of one read, joined by "\n".
  std::vector<std::string> lines(const std::string& label, const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& payload : payloads(label, event)) {
      std::size_t start = 0;
      for (auto end = payload.find('\n'); end != std::string::npos; end = payload.find('\n', start)) {
        out.push_back(payload.substr(start, end - start));
        start = end + 1;
      }
      out.push_back(payload.substr(start));
    }
    return out;
  }
};

// A fresh conversion id per call, so suites never meet in the process-wide registry.
inline std::string fresh_id(std::string_view stem = "job") {
  static int counter = 0;
  return fmt::format("{}-{}-{}", stem, ::getpid(), ++counter);
}

}  // namespace vxl::testing
