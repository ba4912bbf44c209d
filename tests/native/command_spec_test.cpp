// A command's declared contract on the headless shell: the window rule before or after the
// arguments, the declared arguments bound in order before the body, a body that binds what
// its declaration does not list, and the table as the manifest document.
#include <gtest/gtest.h>

#include "shell/dispatch.hpp"
#include "shell/headless.hpp"
#include "shell/shell.hpp"
#include "platform/result.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

// Runs commands through the real dispatch on a headless shell and turns each outcome into one
// text, so a test can compare answers and refusals alike. A test fills `table`, wraps a body in
// counted() where it matters whether the body ran, and then uses call(). The count in `bodies_run`
// lasts for the whole test, so expectations on it depend on the calls made before.
struct SpecShell {
  Shell shell{Shell::Options{"key", "vxl://localhost", {}}};
  CommandTable table;
  int bodies_run = 0;

  SpecShell() { shell.set_backend(std::make_unique<HeadlessBackend>(shell)); }

  // Synchronous commands answer inside dispatch.
  std::string call(const std::string& label, const std::string& command, Json args = Json::object()) {
    // The callback writes to this local by reference, so call() suits only commands that answer
    // before dispatch returns.
    std::optional<vxl::Result<vxl::Json>> answer;
    Invocation invocation{command, label, std::move(args), [&](vxl::Result<vxl::Json> a) { answer = std::move(a); }};
    // A false return means the table has no such command; that is kept apart from a command that
    // was found but gave no answer.
    if (!dispatch(shell, table, std::move(invocation))) return "not found";
    if (!answer) return "no answer";
    // Only successes get the "answered" prefix; a refusal is returned bare, so it can be compared
    // with its exact text.
    return *answer ? "answered " + answer->value().dump() : answer->error();
  }

  // The wrapper holds a pointer to this SpecShell, so the object must stay in place while the
  // table is in use. The count goes up before the body runs, so a body that fails is counted too.
  Body counted(Body body) {
    return [this, body = std::move(body)](Call& c) {
      ++bodies_run;
      return body(c);
    };
  }
};

const char* kMissingA = "invalid args `a` for command `guarded_first`: command guarded_first missing required key a";

}  // namespace

// The two commands differ in when the window is checked. A call from "main" without arguments
// breaks both rules at once, and the refusal shows which is checked first: guarded_first answers
// "Only the log", guarded_after names the missing key.
TEST(CommandSpec, WindowRuleIsCheckedBeforeOrAfterTheArgumentsAsDeclared) {
  SpecShell f;
  auto echo = f.counted([](Call& c) -> vxl::Result<vxl::Json> { return Json(VXL_TRY(c.text("a"))); });
  // No `check` is given, so this also pins the default, which is to test the window before the
  // arguments.
  f.table.add({.name = "guarded_first",
               .windows = WindowRule{.labels = {"log"}, .refusal = "Only the log"},
               .args = {arg::text("a")},
               .body = echo});
  // A trailing star matches by prefix, and the rest may be empty: "quick-job-" and "quick-job-7"
  // pass, while "quick-jo" is one character short and is refused.
  f.table.add({.name = "guarded_after",
               .windows = WindowRule{.labels = {"log", "quick-job-*"},
                                     .refusal = "Only the log",
                                     .check = WindowCheck::AfterArguments},
               .args = {arg::text("a")},
               .body = echo});
  struct Case {
    const char* label;
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"main", "guarded_first", Json::object(), "Only the log"},
      {"log", "guarded_first", Json::object(), kMissingA},
      {"main", "guarded_after", Json::object(),
       "invalid args `a` for command `guarded_after`: command guarded_after missing required key a"},
      {"main", "guarded_after", {{"a", "x"}}, "Only the log"},
      {"quick-job-", "guarded_after", {{"a", "x"}}, "answered \"x\""},
      {"quick-job-7", "guarded_after", {{"a", "x"}}, "answered \"x\""},
      {"quick-jo", "guarded_after", {{"a", "x"}}, "Only the log"},
      {"quick", "guarded_after", {{"a", "x"}}, "Only the log"},
      {"log", "guarded_after", {{"a", "y"}}, "answered \"y\""},
  };
  // Counted from the expected texts, so a new row needs no change here; the present rows give 3.
  int answered = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(f.call(c.label, c.command, c.args), c.answer) << c.label << " " << c.command;
    if (c.answer.starts_with("answered")) ++answered;
  }
  // A refused call never reaches the body.
  EXPECT_EQ(f.bodies_run, answered);
}

TEST(CommandSpec, DeclaredArgumentsBindInOrderBeforeTheBody) {
  SpecShell f;
  // The order of `args` is the order of checking, which decides the key an error names when
  // several are bad.
  f.table.add({.name = "two_arguments",
               .args = {arg::optional_count("first"), arg::boolean("second")},
               .body = f.counted([](Call&) -> vxl::Result<vxl::Json> { return Json(nullptr); })});
  // The body reads nothing, yet a bad argument is refused, naming the first failing key.
  EXPECT_EQ(f.call("main", "two_arguments", {{"first", -1}, {"second", "no"}}),
            "invalid args `first` for command `two_arguments`: invalid value: integer `-1`, expected u64");
  // Null counts as an absent optional value, so `first` passes and the check moves on to `second`.
  // The text "no" is not converted to false.
  EXPECT_EQ(f.call("main", "two_arguments", {{"first", nullptr}, {"second", "no"}}),
            "invalid args `second` for command `two_arguments`: invalid type: string \"no\", expected a boolean");
  // This has to stand before the next call, which is the first to reach the body.
  EXPECT_EQ(f.bodies_run, 0);
  // An optional key may be left out altogether, and a key that is not declared, such as `extra`,
  // is ignored.
  EXPECT_EQ(f.call("main", "two_arguments", {{"second", true}, {"extra", 1}}), "answered null");
}

TEST(CommandSpec, RecordArgumentIsReadByItsReaderBeforeTheBody) {
  SpecShell f;
  // The reader supplies only the reason; dispatch puts the key and the command name in front of
  // it, as the expected refusal shows.
  auto reader = [](const Json& v) -> vxl::Result<int> {
    if (v == "small-square") return 5;
    return std::unexpected(std::string("unknown variant"));
  };
  // The same reader is used twice: the declaration checks the value before the body runs, and the
  // body reads it again to get the typed 5. "Preset" is the kind name that the manifest would
  // show.
  f.table.add(
      {.name = "with_record",
       .args = {arg::record("preset", "Preset", reader)},
       .body = [reader](Call& c) -> vxl::Result<vxl::Json> { return Json(VXL_TRY(c.record<int>("preset", reader))); }});
  EXPECT_EQ(f.call("main", "with_record", {{"preset", "huge"}}),
            "invalid args `preset` for command `with_record`: unknown variant");
  EXPECT_EQ(f.call("main", "with_record", {{"preset", "small-square"}}), "answered 5");
}

TEST(CommandSpec, BodyBindingWhatItsDeclarationDoesNotListFails) {
  SpecShell f;
  // The declaration lists `a` as optional text only. The key `wrong_kind` picks the branch: with
  // it the body binds `a` as required text, without it the undeclared `b`.
  f.table.add({.name = "out_of_step", .args = {arg::optional_text("a")}, .body = [](Call& c) -> vxl::Result<vxl::Json> {
                 if (c.args().contains("wrong_kind")) return Json(VXL_TRY(c.text("a")));
                 return Json(VXL_TRY(c.text("b")));
               }});
  // The value "x" would be valid text, so the refusal is about the declaration: a listed key bound
  // as another kind counts as not listed.
  EXPECT_EQ(f.call("main", "out_of_step", {{"a", "x"}, {"wrong_kind", 1}}),
            "command `out_of_step` binds `a` as text, which its declaration does not list");
  // The caller did send `b`, but its presence does not make up for the missing declaration.
  EXPECT_EQ(f.call("main", "out_of_step", {{"b", "x"}}),
            "command `out_of_step` binds `b` as text, which its declaration does not list");
  // An operation without a declaration binds whatever its body reads.
  f.table.add("plugin:x|free", Mode::Sync,
              [](Call& c) -> vxl::Result<vxl::Json> { return Json(VXL_TRY(c.text("b"))); });
  EXPECT_EQ(f.call("main", "plugin:x|free", {{"b", "x"}}), "answered \"x\"");
}

TEST(CommandSpec, ManifestListsDeclaredCommandsSortedByName) {
  CommandTable table;
  auto none = [](Call&) -> vxl::Result<vxl::Json> { return Json(nullptr); };
  // Added before alpha_command, so the sorted order in the manifest cannot come from the order of
  // adding.
  table.add({.name = "zeta_command",
             .mode = Mode::Async,
             .windows = WindowRule{.labels = {"main", "quick-job-*"}, .refusal = "No"},
             .args = {arg::text("path"), arg::optional_small_count("strength"),
                      arg::record("action", "QuickAction", [](const Json&) -> vxl::Result<int> { return 1; })},
             .body = none});
  // With no mode, windows or arguments given, the manifest shows the defaults: "sync", null for
  // windows and an empty list.
  table.add({.name = "alpha_command", .body = none, .audience = Audience::TestHook});
  // Added by name, mode and body without a declaration, so it must be absent from the manifest.
  table.add("plugin:fs|stat", Mode::Sync, none);
  // The expected text is parsed before comparing, so its layout does not matter, but the order of
  // commands and arguments does. A record's kind is the type name given to arg::record.
  EXPECT_EQ(describe_commands(table), Json::parse(R"({"commands":[
    {"name":"alpha_command","mode":"sync","windows":null,"args":[],"testHook":true},
    {"name":"zeta_command","mode":"async","windows":["main","quick-job-*"],"args":[
      {"key":"path","kind":"text","optional":false},
      {"key":"strength","kind":"smallCount","optional":true},
      {"key":"action","kind":"QuickAction","optional":false}],"testHook":false}]})"));
}
