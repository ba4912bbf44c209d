/*
 * Moves the shared update record from step to step and shows the update window the result. Each
 * publisher hands `publish` a lambda that edits just the fields its step owns, so the rest, such
 * as the version and notes found by a check, carry over into download and install. `publish` takes
 * the record's lock itself, which is why `install_update` lets its own go before it publishes.
 */
#include "updater/snapshot.hpp"

#include "shell/app.hpp"

namespace vxl::updater {

namespace {

template <class Change>
std::optional<UpdateSnapshot> publish(shell::App& app, Change&& change) {
  auto record = app.state<UpdateState>().record.lock();
  if (!record) return std::nullopt;
  change(**record);
  // Raised after the change and before the copy, so the copy carries its own number: a fresh
  // record starts at 0 and its first event says 1.
  ++(*record)->revision;
  auto snapshot = update_state_snapshot(**record);
  app.emit_to("update", kStateEvent, snapshot_json(snapshot));
  return snapshot;
}

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

UpdateSnapshot update_state_snapshot(const UpdateRecord& record) {
  // Filled by position, so the order must follow UpdateSnapshot's members: `latest_version` and
  // `notes` share a type, and swapping them would still compile. The pending offer and the package
  // bytes stay behind in the record.
  return {record.revision, record.phase,      record.current_version, record.latest_version,
          record.notes,    record.downloaded, record.total,           record.error};
}

Json snapshot_json(const UpdateSnapshot& snapshot) {
  Json out = Json::object();
  out["revision"] = snapshot.revision;
  out["phase"] = snapshot.phase;
  out["currentVersion"] = snapshot.current_version;
  // An absent value is sent as null, so the page finds the same eight keys in every event.
  out["latestVersion"] = optional_json(snapshot.latest_version);
  out["notes"] = optional_json(snapshot.notes);
  out["downloaded"] = snapshot.downloaded;
  out["total"] = snapshot.total ? Json(*snapshot.total) : Json(nullptr);
  out["error"] = optional_json(snapshot.error);
  return out;
}

std::optional<UpdateSnapshot> publish_update_checking(shell::App& app) {
  // `config` is const, so it is read without the record's lock.
  const auto& version = app.state<UpdateState>().config.version;
  return publish(app, [&](UpdateRecord& r) {
    r.phase = "checking";
    r.current_version = version;
    r.error.reset();
  });
}

std::optional<UpdateSnapshot> publish_update_check_result(shell::App& app, std::optional<std::string> latest,
                                                          std::optional<std::string> notes) {
  return publish(app, [&](UpdateRecord& r) {
    // A version means an update is on offer; none means this copy is current.
    r.phase = latest ? "available" : "current";
    r.latest_version = std::move(latest);
    r.notes = std::move(notes);
    r.error.reset();
    r.downloaded = 0;
    r.total.reset();
  });
}

std::optional<UpdateSnapshot> publish_update_check_failed(shell::App& app) {
  return publish(app, [](UpdateRecord& r) {
    r.phase = "error";
    r.error = kCheckFailedText;
  });
}

std::optional<UpdateSnapshot> publish_updates_not_set_up(shell::App& app) {
  const auto& version = app.state<UpdateState>().config.version;
  return publish(app, [&](UpdateRecord& r) {
    r.phase = "error";
    r.current_version = version;
    r.error = kNotSetUpText;
  });
}

std::optional<UpdateSnapshot> publish_update_error(shell::App& app, std::string text) {
  return publish(app, [&](UpdateRecord& r) {
    r.phase = "error";
    r.error = std::move(text);
  });
}

std::optional<UpdateSnapshot> publish_update_downloading(shell::App& app) {
  return publish(app, [](UpdateRecord& r) {
    r.phase = "downloading";
    r.error.reset();
    r.downloaded = 0;
    r.total.reset();
  });
}

std::optional<UpdateSnapshot> publish_update_progress(shell::App& app, std::uint64_t downloaded,
                                                      std::optional<std::uint64_t> total) {
  return publish(app, [&](UpdateRecord& r) {
    // A running sum, not one chunk: 300 and then 200 bytes of 500 end as 500 of 500. The phase is
    // left alone.
    r.downloaded = downloaded;
    r.total = total;
  });
}

std::optional<UpdateSnapshot> publish_update_verifying(shell::App& app) {
  return publish(app, [](UpdateRecord& r) { r.phase = "verifying"; });
}

std::optional<UpdateSnapshot> publish_update_download_failed(shell::App& app) {
  return publish(app, [](UpdateRecord& r) {
    // Back to "available" rather than "error": the pending offer is still in the record, so the
    // install can be tried again without a new check.
    r.phase = "available";
    r.error = kDownloadFailedText;
  });
}

std::optional<UpdateSnapshot> publish_update_retry_error(shell::App& app, std::string text) {
  return publish(app, [&](UpdateRecord& r) {
    r.phase = "available";
    r.error = std::move(text);
  });
}

std::optional<UpdateSnapshot> publish_update_installing(shell::App& app) {
  return publish(app, [](UpdateRecord& r) {
    r.phase = "installing";
    r.error.reset();
  });
}

std::optional<UpdateSnapshot> publish_update_install_failed(shell::App& app) {
  return publish(app, [](UpdateRecord& r) {
    // `install_update` took the package out of the record and does not return it on this path, so
    // the next attempt downloads again.
    r.phase = "available";
    r.error = kInstallFailedText;
  });
}

shell::WindowRule update_caller_rule() {
  return shell::WindowRule{.labels = {"main", "settings", "update"}, .refusal = "Open updates from the app"};
}

bool update_busy_phase(std::string_view phase) {
  // "checking" does not count as busy, nor does the empty phase of a fresh record.
  return phase == "downloading" || phase == "verifying" || phase == "installing";
}

}  // namespace vxl::updater
