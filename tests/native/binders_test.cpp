// The argument binders and the dispatcher's refusal texts, on the headless shell.
#include <gtest/gtest.h>

#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

// A shell with the headless backend, enough to make calls by hand. The backend is set in the
// constructor body because it is built from the shell, which has to exist first. Calls are made
// from this shell, so it is kept alive for as long as they are used.
struct BinderShell {
  Shell shell{Shell::Options{"key", "vxl://localhost", {}}};
  BinderShell() { shell.set_backend(std::make_unique<HeadlessBackend>(shell)); }
  // Builds the call directly and skips dispatch, so the command needs no registration and no body
  // runs. The default name is also written into the texts of missing and mismatch below; change
  // all three together.
  Call call(Json args, std::string command = "begin_conversion") {
    return Call(shell, std::move(command), "main", std::move(args));
  }
};

// The key appears twice, in the common prefix and in the reason. For "k" the text is: invalid args
// `k` for command `begin_conversion`: command begin_conversion missing required key k.
std::string missing(std::string_view key) {
  return "invalid args `" + std::string(key) +
         "` for command `begin_conversion`: command begin_conversion missing required key " + std::string(key);
}

// Has the same prefix as missing, followed by the reason alone. The tests compare the whole text,
// so a change of wording in the binders shows up here.
std::string mismatch(std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `begin_conversion`: " + std::string(reason);
}

// Binds one kind from {"k": value} and answers the bound value as JSON or the refusal.
using Binder = std::function<vxl::Result<Json>(Call&)>;

template <class T>
Json to_json(const T& v) {
  return Json(v);
}
// Overload resolution prefers this one for optionals as the more specialised template. An empty
// optional becomes null, which lets the table below state "accepted, but without a value" as
// Json(nullptr).
template <class T>
Json to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : Json(nullptr);
}
// Being no template, this wins over the two above for exactly this type. The byte is widened first
// so that it is compared as a plain number, 255 for instance.
Json to_json(const std::optional<std::uint8_t>& v) { return v ? Json(static_cast<unsigned>(*v)) : Json(nullptr); }

// Takes a pointer to a member of Call and hides its return type behind Binder, so binders of
// different types fit in one table. The key is fixed to "k", and so the argument objects below use
// that name.
template <class M>
Binder kind(M method) {
  return [method](Call& c) -> vxl::Result<Json> {
    // A refusal leaves the lambda here as its error; only a bound value goes on to be turned into
    // JSON.
    auto r = VXL_TRY((c.*method)("k"));
    return to_json(r);
  };
}

struct Case {
  const char* name;
  Binder bind;
  Json args;  // the argument object
  // Whether this is set decides the expected outcome. Json(nullptr) expects success with a null
  // value, while an empty optional, written {} in the table, expects a refusal with the text
  // below.
  std::optional<Json> expected_value;
  std::string expected_error;  // reason; "missing" means the missing-key text
};

}  // namespace

TEST(Binders, EveryKindAcceptsItsValuesAndRefusesTheRest) {
  BinderShell f;
  // Absent and null are different inputs. A required text answers the first with the missing-key
  // text and the second with "invalid type: null", while an optional one takes both as no value.
  // The plain value binder refuses an absent key but accepts null as a value.
  const Json absent = Json::object();
  const Json null = {{"k", nullptr}};
  // The wording follows the kind of failure. JSON of the wrong kind is an "invalid type", and so
  // is 1.5 for a u64; an integer outside the range is an "invalid value", such as -1 for a u64 or
  // 256 for a u8. In a list or map the refusal names the offending element's value but still gives
  // "k" as the key, without an index.
  std::vector<Case> cases = {
      {"text", kind(&Call::text), {{"k", "a"}}, Json("a"), ""},
      {"text absent", kind(&Call::text), absent, {}, "missing"},
      {"text null", kind(&Call::text), null, {}, "invalid type: null, expected a string"},
      {"text number", kind(&Call::text), {{"k", 1}}, {}, "invalid type: integer `1`, expected a string"},
      {"optional text absent", kind(&Call::optional_text), absent, Json(nullptr), ""},
      {"optional text null", kind(&Call::optional_text), null, Json(nullptr), ""},
      {"optional text bool",
       kind(&Call::optional_text),
       {{"k", true}},
       {},
       "invalid type: boolean `true`, expected a string"},
      {"boolean", kind(&Call::boolean), {{"k", false}}, Json(false), ""},
      {"boolean string",
       kind(&Call::boolean),
       {{"k", "true"}},
       {},
       "invalid type: string \"true\", expected a boolean"},
      {"boolean absent", kind(&Call::boolean), absent, {}, "missing"},
      {"optional boolean null", kind(&Call::optional_boolean), null, Json(nullptr), ""},
      {"number integer", kind(&Call::number), {{"k", 300}}, Json(300.0), ""},
      {"number float", kind(&Call::number), {{"k", 1.5}}, Json(1.5), ""},
      {"number string", kind(&Call::number), {{"k", "1"}}, {}, "invalid type: string \"1\", expected f64"},
      {"optional number absent", kind(&Call::optional_number), absent, Json(nullptr), ""},
      {"count", kind(&Call::count), {{"k", 7}}, Json(7), ""},
      {"count negative", kind(&Call::count), {{"k", -1}}, {}, "invalid value: integer `-1`, expected u64"},
      {"count fraction", kind(&Call::count), {{"k", 1.5}}, {}, "invalid type: floating point `1.5`, expected u64"},
      {"count null", kind(&Call::count), null, {}, "invalid type: null, expected u64"},
      {"optional count null", kind(&Call::optional_count), null, Json(nullptr), ""},
      {"small count", kind(&Call::optional_small_count), {{"k", 255}}, Json(255), ""},
      {"small count too big",
       kind(&Call::optional_small_count),
       {{"k", 256}},
       {},
       "invalid value: integer `256`, expected u8"},
      {"small count absent", kind(&Call::optional_small_count), absent, Json(nullptr), ""},
      {"texts", kind(&Call::texts), {{"k", {"a", "b"}}}, Json({"a", "b"}), ""},
      {"texts with a number",
       kind(&Call::texts),
       {{"k", Json::array({"a", 2})}},
       {},
       "invalid type: integer `2`, expected a string"},
      {"texts not a list", kind(&Call::texts), {{"k", "a"}}, {}, "invalid type: string \"a\", expected a sequence"},
      {"optional texts null", kind(&Call::optional_texts), null, Json(nullptr), ""},
      {"booleans", kind(&Call::booleans), {{"k", {true, false}}}, Json({true, false}), ""},
      {"booleans with text",
       kind(&Call::booleans),
       {{"k", Json::array({true, "x"})}},
       {},
       "invalid type: string \"x\", expected a boolean"},
      {"values", kind(&Call::values), {{"k", Json::array({1, "x", nullptr})}}, Json::array({1, "x", nullptr}), ""},
      {"values absent", kind(&Call::values), absent, {}, "missing"},
      {"optional values absent", kind(&Call::optional_values), absent, Json(nullptr), ""},
      {"bytes", kind(&Call::bytes), {{"k", {0, 255}}}, Json({0, 255}), ""},
      {"bytes with 256", kind(&Call::bytes), {{"k", {1, 256}}}, {}, "invalid value: integer `256`, expected u8"},
      {"bytes with -1", kind(&Call::bytes), {{"k", {-1}}}, {}, "invalid value: integer `-1`, expected u8"},
      {"text map", kind(&Call::text_map), {{"k", {{"a", "b"}}}}, Json({{"a", "b"}}), ""},
      {"text map with number",
       kind(&Call::text_map),
       {{"k", {{"a", 1}}}},
       {},
       "invalid type: integer `1`, expected a string"},
      {"text map list", kind(&Call::text_map), {{"k", Json::array()}}, {}, "invalid type: sequence, expected a map"},
      {"value", kind(&Call::value), {{"k", {{"x", 1}}}}, Json({{"x", 1}}), ""},
      {"value null is null", kind(&Call::value), null, Json(nullptr), ""},
      {"value absent", kind(&Call::value), absent, {}, "missing"},
      {"optional value absent", kind(&Call::optional_value), absent, Json(nullptr), ""},
  };
  for (auto& c : cases) {
    auto call = f.call(c.args);
    auto got = c.bind(call);
    if (c.expected_value) {
      // The ASSERT lines end the whole test, since the value or error read next would not exist;
      // the cases after a failed one are then not run. A wrong value or text is only recorded, and
      // the loop goes on.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.expected_value) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      // "missing" is a marker and not a reason: it selects the text that names the key twice. Any
      // other string is taken as the reason.
      EXPECT_EQ(got.error(), c.expected_error == "missing" ? missing("k") : mismatch("k", c.expected_error)) << c.name;
    }
  }
}

TEST(Binders, RecordUsesItsOwnReader) {
  BinderShell f;
  // The reader turns the JSON into the caller's type, and its error text becomes the reason after
  // the usual prefix: "huge" gives "unknown variant".
  auto reader = [](const Json& v) -> vxl::Result<int> {
    if (v == "small-square") return 5;
    return std::unexpected(std::string("unknown variant"));
  };
  auto good = f.call({{"preset", "small-square"}});
  EXPECT_EQ(good.record<int>("preset", reader).value(), 5);
  auto bad = f.call({{"preset", "huge"}});
  EXPECT_EQ(bad.record<int>("preset", reader).error(), mismatch("preset", "unknown variant"));
  auto none = f.call(Json::object());
  // Without the key the answer is the missing-key text and not the reader's "unknown variant".
  EXPECT_EQ(none.record<int>("preset", reader).error(), missing("preset"));
}

TEST(Binders, FirstFailingKeyInParameterOrderIsNamed) {
  BinderShell f;
  // Written like a command body: the arguments are bound one after another, and the first refusal
  // ends it. The order of these lines therefore decides which key an error names.
  auto body = [](Call& c) -> vxl::Result<vxl::Json> {
    auto a = VXL_TRY(c.text("first"));
    auto b = VXL_TRY(c.boolean("second"));
    return Json{{"a", a}, {"b", b}};
  };
  // Both arguments are bad here, "first" being absent and "second" a string. Only "first" is
  // named, because it is bound first and "second" is never reached.
  auto call = f.call({{"second", "no"}});
  EXPECT_EQ(body(call).error(), missing("first"));
  // With "first" in order the refusal moves on to "second". The key "extra" is not bound by the
  // body and causes no refusal of its own.
  auto call2 = f.call({{"first", "x"}, {"second", "no"}, {"extra", 1}});
  EXPECT_EQ(body(call2).error(), mismatch("second", "invalid type: string \"no\", expected a boolean"));
}
