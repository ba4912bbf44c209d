// File access: paths are made canonical before the window's scopes are checked, so neither
// ".." nor a link leads out of a scope; picked files join the run-time scope; what is not a
// regular file is refused for reading without blocking; the binary channel's checks.
#include <sys/stat.h>

#include "components_fixture.hpp"
#include "shell/components/file_scope.hpp"

using namespace vxl::shell;
using vxl::Json;

namespace {

// The refusal names the path as the caller wrote it, not its canonical form: a refused link is
// reported under its own name, without telling where it leads.
std::string forbidden(const fs::path& path) { return "forbidden path: " + path.string(); }

}  // namespace

// Builds one tree with files at different depths and links leading in, out and nowhere, then sends
// paths through both the JSON commands and the binary channel. The scope for text reads reaches
// one level below the temporary folder.
TEST(FileAccess, OnlyTheTemporaryFolderItsChildrenAndTheMediaFoldersAreInScope) {
  Components c;
  fs::path temp = c.temp;
  std::ofstream(temp / "direct.txt") << "direct";
  fs::create_directories(temp / "sub");
  std::ofstream(temp / "sub" / "nested.txt") << "nested";
  auto outside = c.scratch.file("outside/secret.txt", "secret");
  auto media = temp / "stage-temp-42.pandoc-media-anchor.d" / "media";
  fs::create_directories(media);
  std::ofstream(media / "image.png") << "png";
  fs::create_symlink(outside, temp / "link-out.txt");
  fs::create_symlink(temp / "direct.txt", temp / "link-in.txt");
  // The target must not exist: the write further down checks that it is not created through this
  // link.
  fs::create_symlink(c.scratch.root / "outside" / "not-yet.txt", temp / "dangling.txt");

  struct Case {
    fs::path path;
    std::optional<std::string> text;  // none: refused as forbidden
  };
  // The verdict falls on the resolved path. sub/../direct.txt becomes direct.txt, a direct child,
  // and is read; sub/nested.txt lies one level too deep; sub/../../ climbs out of the temporary
  // folder and is refused although it starts inside it.
  const Case cases[] = {
      {temp / "direct.txt", "direct"},
      {temp / "sub" / ".." / "direct.txt", "direct"},
      {temp / "link-in.txt", "direct"},
      {temp / "sub" / "nested.txt", std::nullopt},
      {temp / ".." / fs::relative(outside, temp.parent_path()), std::nullopt},
      {temp / "sub" / ".." / ".." / fs::relative(outside, temp.parent_path()), std::nullopt},
      {temp / "link-out.txt", std::nullopt},
      {outside, std::nullopt},
      {"relative/direct.txt", std::nullopt},
      {media / "image.png", std::nullopt},  // media folders are open to read_file and read_dir only
  };
  for (const auto& [path, text] : cases) {
    auto read = c.call("main", "plugin:fs|read_text_file", {{"path", path.string()}});
    if (text) {
      // A failed read is turned into its error text, so a mismatch prints the reason instead of
      // stopping at an empty result.
      EXPECT_EQ(read ? *read : Json(read.error()), Json(*text)) << path;
    } else {
      // A read that wrongly succeeds gives the empty default here, which differs from the refusal
      // and fails the check.
      EXPECT_EQ(read.error_or(""), forbidden(path)) << path;
    }
  }
  // The same rules on the binary channel; the media folders are open to it.
  auto secret = c.channel("main", "GET", "fs", "read_file", {{"path", (temp / "link-out.txt").string()}});
  EXPECT_EQ(secret.status, 403);
  EXPECT_EQ(secret.body, forbidden(temp / "link-out.txt"));
  // The same file was refused to read_text_file above, so the wider media scope belongs to the
  // operation and not to the path alone.
  auto image = c.channel("main", "GET", "fs", "read_file", {{"path", (media / "image.png").string()}});
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, "png");
  auto listed = c.call("main", "plugin:fs|read_dir", {{"path", media.string()}});
  EXPECT_EQ(listed.value_or(Json()),
            Json::parse(R"([{"name":"image.png","isFile":true,"isDirectory":false,"isSymlink":false}])"));

  // Writing through a dangling link would create a file where it points.
  auto through =
      c.call("main", "plugin:fs|write_text_file", {{"path", (temp / "dangling.txt").string()}, {"contents", "x"}});
  EXPECT_EQ(through.error_or(""), forbidden(temp / "dangling.txt"));
  EXPECT_FALSE(fs::exists(c.scratch.root / "outside" / "not-yet.txt"));
  // A link is removed, not what it points to.
  ASSERT_TRUE(c.call("main", "plugin:fs|remove", {{"path", (temp / "link-out.txt").string()}}));
  // link-out.txt could not be read above because its target is outside, yet it can be removed:
  // removal judges the place of the link itself.
  EXPECT_TRUE(fs::exists(outside));
  // Windows without file access are refused by the shell before any scope.
  EXPECT_EQ(c.call("log", "plugin:fs|read_text_file", {{"path", (temp / "direct.txt").string()}}).error_or(""),
            "Command plugin:fs|read_text_file not allowed by ACL");
  fs::remove_all(temp / "sub");
  fs::remove_all(temp / "stage-temp-42.pandoc-media-anchor.d");
  // fs::remove does not follow links, so link-in.txt goes although its target was removed just
  // before it.
  for (const char* name : {"direct.txt", "link-in.txt", "dangling.txt"}) fs::remove(temp / name);
}

TEST(FileAccess, WhatIsNotARegularFileIsRefusedForReadingWithoutBlocking) {
  Components c;
  auto fifo = fs::path(c.temp) / "pipe";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a read
  // without the type check would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(c.call("main", "plugin:fs|read_text_file", {{"path", fifo.string()}}).error_or(""),
            fifo.string() + " is not a regular file");
  auto bytes = c.channel("main", "GET", "fs", "read_file", {{"path", fifo.string()}});
  // The pipe is a direct child of the temporary folder and passes the scope, so the answer is 500
  // and not the 403 of a forbidden path.
  EXPECT_EQ(bytes.status, 500);
  EXPECT_EQ(bytes.body, fifo.string() + " is not a regular file");
  // A folder gets the same refusal as a pipe; the temporary folder itself is in scope, so the type
  // check is what stops it.
  EXPECT_EQ(c.call("main", "plugin:fs|read_text_file", {{"path", c.temp}}).error_or(""),
            c.temp + " is not a regular file");
  fs::remove(fifo);
}

TEST(FileAccess, PickedFilesAndFoldersJoinTheRunTimeScope) {
  Scratch user;
  auto picked = user.file("docs/picked.txt", "picked bytes");
  auto sibling = user.file("docs/sibling.txt", "sibling");
  auto nested = user.file("folder/deep/inner.txt", "inner");
  // One JSON answer per line, used up in order by the dialogs below: a string for a single pick,
  // null for a cancelled dialog, an array for a multiple pick.
  auto answers = user.file("answers.txt", Json(picked.string()).dump() + "\n" + "null\n" +
                                              Json::array({(user.root / "folder").string()}).dump() + "\n");
  ::setenv("VXL_TEST_DIALOG_ANSWERS", answers.c_str(), 1);
  // Built while the variable is set, which is cleared right afterwards, so the order of these
  // lines matters and later tests do not inherit the answers.
  Components c;
  ::unsetenv("VXL_TEST_DIALOG_ANSWERS");

  auto read = [&](const fs::path& path) {
    return c.channel("main", "GET", "fs", "read_file", {{"path", path.string()}});
  };
  // Refused before the dialog and allowed after it, which shows that the pick itself opens the
  // file.
  EXPECT_EQ(read(picked).status, 403);
  EXPECT_EQ(c.call("main", "plugin:dialog|open", {{"title", "Pick"}}).value(), Json(picked.string()));
  EXPECT_EQ(read(picked).body, "picked bytes");
  EXPECT_EQ(read(picked).status, 200);
  EXPECT_EQ(read(sibling).status, 403);  // a picked file brings only itself
  EXPECT_EQ(c.call("main", "plugin:dialog|save", Json::object()).value(), Json(nullptr));  // cancelled
  EXPECT_EQ(c.call("main", "plugin:dialog|open", {{"directory", true}, {"multiple", true}}).value(),
            Json::array({(user.root / "folder").string()}));
  EXPECT_EQ(read(nested).body, "inner");  // a picked folder brings everything below it
  // No further line: the dialog counts as cancelled.
  EXPECT_EQ(c.call("main", "plugin:dialog|open", Json::object()).value(), Json(nullptr));

  // A dropped folder brings everything below it, like a picked one.
  auto dropped = user.file("dropped/a/b.txt", "dropped");
  // The folder is handed over on the native side, with no dialog, and its file two levels down
  // becomes readable.
  EXPECT_TRUE(c.shell.state<FileAccess>().allow_handed_over((user.root / "dropped").string()));
  EXPECT_EQ(read(dropped).body, "dropped");

  // Commands add to the same scope through the native side.
  EXPECT_TRUE(c.shell.state<FileAccess>().allow_path(sibling.string(), false));
  // The sibling was refused after the pick of its neighbour, so this read succeeds only through
  // the grant just made.
  EXPECT_EQ(read(sibling).body, "sibling");
  // new.txt does not exist: the scope judges a path by where it lies. In docs, two files were
  // granted one by one, and that leaves other.txt closed.
  EXPECT_TRUE(c.shell.state<FileAccess>().runtime_allows((user.root / "folder" / "new.txt").string()));
  EXPECT_FALSE(c.shell.state<FileAccess>().runtime_allows((user.root / "docs" / "other.txt").string()));
}

TEST(FileAccess, WritesAndTheBinaryChannelRefusalsInTheBridgeOrder) {
  Components c;
  auto target = fs::path(c.temp) / "written.bin";
  std::string bytes(3 << 20, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so the 3145728 bytes hold
  // zeros and sequences that are not valid UTF-8. A body cut at a zero or converted as text would
  // not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  auto wrote = c.channel("main", "POST", "fs", "write_file", {{"path", target.string()}}, bytes);
  EXPECT_EQ(wrote.status, 200) << wrote.body;
  EXPECT_EQ(c.channel("main", "GET", "fs", "read_file", {{"path", target.string()}}).body, bytes);
  // createNew refuses a file that is already there instead of replacing it.
  auto again = c.channel("main", "POST", "fs", "write_file",
                         {{"path", target.string()}, {"options", {{"createNew", true}}}}, "x");
  EXPECT_EQ(again.body, "File exists: " + target.string());
  ASSERT_TRUE(c.call("main", "plugin:fs|write_text_file",
                     {{"path", target.string()}, {"contents", "!"}, {"options", {{"append", true}}}}));
  // One byte more than the first write, 3145729, shows both that the refused createNew left the
  // file alone and that append kept its contents.
  EXPECT_EQ(fs::file_size(target), bytes.size() + 1);

  struct Case {
    const char* label;
    const char* method;
    const char* operation;
    Json args;
    std::string key;
    int status;
    std::string text;
  };
  const Json path{{"path", target.string()}};
  // Each row spoils one thing in an otherwise valid request, so status and text tell which check
  // stopped it. missing.bin gets 404 and not 403, since a path in scope need not exist to pass the
  // scope.
  const Case cases[] = {
      {"main", "GET", "read_file", path, "wrong", 403, "Command plugin:fs|read_file called with an invalid invoke key"},
      {"log", "GET", "read_file", path, "secret", 403, "Command plugin:fs|read_file not allowed by ACL"},
      {"main", "GET", "read", path, "secret", 404, "Command plugin:fs|read not found"},
      {"main", "POST", "read_file", path, "secret", 405, "Command plugin:fs|read_file expects the method GET"},
      {"main", "GET", "read_file", Json::object(), "secret", 400,
       "invalid args `path` for command `plugin:fs|read_file`: command plugin:fs|read_file missing required key path"},
      {"main",
       "GET",
       "read_file",
       {{"path", c.temp + "/missing.bin"}},
       "secret",
       404,
       "No such file or directory: " + c.temp + "/missing.bin"},
  };
  for (const auto& k : cases) {
    auto answer = c.channel(k.label, k.method, "fs", k.operation, k.args, {}, k.key);
    EXPECT_EQ(answer.status, k.status) << k.operation << " " << k.label;
    EXPECT_EQ(answer.body, k.text);
  }
  ASSERT_TRUE(c.call("main", "plugin:fs|remove", path));
  // A missing file is a plain false here, not an error.
  EXPECT_EQ(c.call("main", "plugin:fs|exists", path).value(), Json(false));
}

TEST(FileAccess, CanonicalPathsResolveLinksAndRefuseDotDotInWhatDoesNotExist) {
  Scratch s;
  // The root is resolved first, as the temporary folder may itself be reached through a link and
  // the expected paths would then differ.
  auto real = fs::canonical(s.root);
  fs::create_directories(real / "a");
  fs::create_symlink(real / "a", real / "to-a");
  // The part that exists is resolved, to-a becoming a, and the missing rest, new/file, is appended
  // unchanged.
  EXPECT_EQ(canonical_path((real / "to-a" / "new" / "file").string()), (real / "a" / "new" / "file").string());
  EXPECT_EQ(canonical_path((real / "to-a").string(), FinalLink::Keep), (real / "to-a").string());
  // Striking out "missing/.." as text would give the existing folder a, but a parent cannot be
  // resolved through something that does not exist, so there is no result.
  EXPECT_EQ(canonical_path((real / "missing" / ".." / "a").string()), std::nullopt);
  // The parent of the root is the root itself, so climbing above it is no error.
  EXPECT_EQ(canonical_path("/.."), "/");
  // A relative path is not completed from the working directory, which is why
  // "relative/direct.txt" is refused in the first test.
  EXPECT_EQ(canonical_path("a/b"), std::nullopt);
}

// A path no system call could take is refused before any work that grows with it: a 1 MB path
// used to take minutes, each of its half million prefixes built and resolved in turn.
TEST(FileAccess, OverLongPathsAndNamesAreRefusedAtOnce) {
  Components c;
  fs::path temp = c.temp;
  std::string huge;
  while (huge.size() < (1u << 20)) huge += "/a";
  struct Case {
    std::string path;
    std::string refusal;
  };
  // "/a" is 2 bytes, so the first path ends at exactly 1048576. The last row is 1 + 4095 = 4096
  // bytes, one too many, and its name is over 255 as well: the length of the whole path is
  // reported first.
  const Case cases[] = {
      {huge, "path too long: 1048576 bytes, more than the 4095 a path may have"},
      {(temp / std::string(256, 'n')).string(), "name too long in path: 256 bytes, more than the 255 a name may have"},
      {"/" + std::string(4095, 'x'), "path too long: 4096 bytes, more than the 4095 a path may have"},
  };
  for (const auto& [path, refusal] : cases) {
    EXPECT_EQ(c.call("main", "plugin:fs|read_text_file", {{"path", path}}).error_or(""), refusal);
    auto channel = c.channel("main", "GET", "fs", "read_file", {{"path", path}});
    // 400 and not 403, although two of these paths lie outside the scope: length is judged before
    // scope.
    EXPECT_EQ(channel.status, 400);
    EXPECT_EQ(channel.body, refusal);
    EXPECT_EQ(canonical_path(path), std::nullopt);
  }
  // At the limits a path is an ordinary one.
  std::ofstream(temp / std::string(255, 'n')) << "long name";
  EXPECT_EQ(c.call("main", "plugin:fs|read_text_file", {{"path", (temp / std::string(255, 'n')).string()}}).value(),
            Json("long name"));
  std::string deep = temp.string();
  while (deep.size() < 4093) deep += "/b";
  // Adding 2 bytes at a time ends at 4093 or 4094, within the limit of 4095. None of the "/b"
  // folders exist, so they come back unchanged behind the resolved temporary folder.
  EXPECT_EQ(canonical_path(deep), fs::canonical(temp).string() + deep.substr(temp.string().size()));
}
