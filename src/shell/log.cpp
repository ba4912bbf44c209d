/*
 * Hands out named spdlog loggers that share one list of sinks and one level, with no sinks and the
 * level off until the environment sets them. A logger made early gets them when
 * configure_logging_from_env goes over the registry; one made later copies them at creation. One
 * mutex guards both paths.
 */
#include "shell/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace vxl::shell {

namespace {
std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;
spdlog::level::level_enum g_level = spdlog::level::off;
}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  std::lock_guard lock(g_mutex);
  std::string name(target);
  // Look-up and registration share the lock, since registering a name twice throws.
  if (auto existing = spdlog::get(name)) return existing;
  auto made = std::make_shared<spdlog::logger>(name, g_sinks.begin(), g_sinks.end());
  made->set_level(g_level);
  made->flush_on(spdlog::level::trace);
  spdlog::register_logger(made);
  return made;
}

bool configure_logging_from_env() {
  const char* value = std::getenv("VXL_LOG");
  if (!value || !*value) return false;
  std::string setting(value);
  std::string level = setting, file;
  if (auto colon = setting.find(':'); colon != std::string::npos) {
    level = setting.substr(0, colon);
    file = setting.substr(colon + 1);
  }
  auto parsed = spdlog::level::from_str(level);
  // from_str answers off for an unknown name, so only the literal word may mean off.
  if (parsed == spdlog::level::off && level != "off") return false;
  std::lock_guard lock(g_mutex);
  try {
    if (file.empty()) {
      g_sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    } else {
      g_sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file));
    }
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
  g_level = parsed;
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) {
    l->sinks() = g_sinks;
    l->set_level(g_level);
  });
  return true;
}

}  // namespace vxl::shell
