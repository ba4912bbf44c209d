// plugin:store|… — the pages' access to the process-wide stores, by resource id.
#include <fmt/format.h>

#include "shell/components/registration.hpp"
#include "shell/components/store.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// Stands both for a page that gives no autoSave and for one that passes true, so the two cases
// save alike.
constexpr auto kDefaultAutoSave = std::chrono::milliseconds(100);

// Starts from the defaults and lets the given fields override them. Missing or null options, and a
// null field, keep the default. A field of the wrong type fails the whole call, so a store isn't
// opened with settings other than those the page asked for.
Result<StoreOptions> read_options(const Call& call) {
  StoreOptions options;
  options.auto_save = kDefaultAutoSave;
  auto given = VXL_TRY(call.optional_value("options"));
  if (!given || given->is_null()) return options;
  if (!given->is_object())
    return std::unexpected(call.mismatch("options", invalid_type(*given, "struct StoreOptions")));
  if (auto it = given->find("autoSave"); it != given->end() && !it->is_null()) {
    if (it->is_boolean()) {
      // False clears the delay, which leaves only explicit saves writing the file.
      options.auto_save = it->get<bool>() ? std::optional(kDefaultAutoSave) : std::nullopt;
    } else if (it->is_number() && it->get<double>() >= 0) {
      // A fraction is cut off: 250.9 becomes 250 ms. Zero is still an automatic save with no
      // delay, not the same as false; a negative number goes to the error below.
      options.auto_save = std::chrono::milliseconds(static_cast<long long>(it->get<double>()));
    } else {
      return std::unexpected(call.mismatch("options", invalid_type(*it, "a boolean or a number of milliseconds")));
    }
  }
  if (auto it = given->find("defaults"); it != given->end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(call.mismatch("options", invalid_type(*it, "a map")));
    options.defaults = *it;
  }
  if (auto it = given->find("createNew"); it != given->end() && !it->is_null()) {
    if (!it->is_boolean()) return std::unexpected(call.mismatch("options", invalid_type(*it, "a boolean")));
    options.create_new = it->get<bool>();
  }
  return options;
}

// Turns the id a page got from load or get_store back into the store. An id that no store has is
// reported to the page as an error.
Result<std::shared_ptr<Store>> store_of(const Call& call) {
  auto rid = VXL_TRY(call.count("rid"));
  auto store = call.app().state<Stores>().find(rid);
  if (!store) return std::unexpected(fmt::format("Unknown store resource {}", rid));
  return store;
}

// Resolves the store before the handler runs, so handlers never see an unknown id. The closure
// holds its own copy of f because it is called after registration has returned, and the local
// shared pointer keeps the store alive until f is done.
template <class F>
Body with_store(F f) {
  return [f](Call& call) -> Result<Json> {
    auto store = VXL_TRY(store_of(call));
    return f(call, *store);
  };
}

}  // namespace

// The operations that may touch the disk (load, reload, save) run as Async; the others work on the
// copy in memory and run as Sync. Only load and get_store take a path, the rest take a rid.
void register_store_operations(Shell& shell) {
  auto& table = shell.components();

  table.add("plugin:store|load", Mode::Async, [](Call& call) -> Result<Json> {
    auto path = VXL_TRY(call.text("path"));
    auto options = VXL_TRY(read_options(call));
    // The options count only for the first open of a file. A later load gets the same store and
    // the same rid, whatever defaults or delay it passes.
    auto store = VXL_TRY(call.app().state<Stores>().open(path, std::move(options)));
    return store->rid();
  });
  table.add("plugin:store|get_store", Mode::Sync, [](Call& call) -> Result<Json> {
    auto path = VXL_TRY(call.text("path"));
    auto store = call.app().state<Stores>().find(path);
    // A file not opened yet gives null instead of an error, so a page can ask without creating a
    // store.
    return store ? Json(store->rid()) : Json(nullptr);
  });
  table.add("plugin:store|get", Mode::Sync, with_store([](Call& call, Store& store) -> Result<Json> {
              auto key = VXL_TRY(call.text("key"));
              auto value = store.get(key);
              // A key that holds null and a missing key both send a null value; exists tells them
              // apart.
              return Json{{"exists", value.has_value()}, {"value", value.value_or(nullptr)}};
            }));
  table.add("plugin:store|set", Mode::Sync, with_store([](Call& call, Store& store) -> Result<Json> {
              auto key = VXL_TRY(call.text("key"));
              auto value = VXL_TRY(call.value("value"));
              store.set(key, std::move(value));
              return nullptr;
            }));
  table.add("plugin:store|has", Mode::Sync,
            with_store([](Call& call, Store& store) -> Result<Json> { return store.has(VXL_TRY(call.text("key"))); }));
  table.add("plugin:store|delete", Mode::Sync, with_store([](Call& call, Store& store) -> Result<Json> {
              return store.remove(VXL_TRY(call.text("key")));
            }));
  table.add("plugin:store|clear", Mode::Sync, with_store([](Call&, Store& store) -> Result<Json> {
              store.clear();
              return nullptr;
            }));
  table.add("plugin:store|reset", Mode::Sync, with_store([](Call&, Store& store) -> Result<Json> {
              store.reset();
              return nullptr;
            }));
  table.add("plugin:store|keys", Mode::Sync,
            with_store([](Call&, Store& store) -> Result<Json> { return Json(store.keys()); }));
  table.add("plugin:store|values", Mode::Sync, with_store([](Call&, Store& store) -> Result<Json> {
              Json out = Json::array();
              // The list is a copy made for this call, so moving values out of it leaves the
              // store's own data intact.
              for (auto& value : store.values()) out.push_back(std::move(value));
              return out;
            }));
  table.add("plugin:store|entries", Mode::Sync, with_store([](Call&, Store& store) -> Result<Json> {
              Json out = Json::array();
              // Each entry goes out as a two-element array, such as ["theme", "dark"], not as an
              // object.
              for (auto& [key, value] : store.entries()) out.push_back(Json::array({key, std::move(value)}));
              return out;
            }));
  table.add("plugin:store|length", Mode::Sync,
            with_store([](Call&, Store& store) -> Result<Json> { return store.length(); }));
  table.add("plugin:store|reload", Mode::Async, with_store([](Call&, Store& store) -> Result<Json> {
              VXL_TRY(store.reload());
              return nullptr;
            }));
  table.add("plugin:store|save", Mode::Async, with_store([](Call&, Store& store) -> Result<Json> {
              VXL_TRY(store.save());
              return nullptr;
            }));
}

}  // namespace vxl::shell
