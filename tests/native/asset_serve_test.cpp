/*
 * Checks how a request path turns into a served asset: the key that answers it, the bytes it
 * carries and the content type it gets. The serve tests look paths up in the fixture table, apart
 * from one that builds a one-entry table to see what happens without an index page. The last test
 * calls content_type_for directly with hand-written names and bytes, so its rules are tested apart
 * from what the fixture holds.
 */
#include <gtest/gtest.h>

#include <string>

#include "asset_fixture.hpp"
#include "shell/assets/asset_table.hpp"

namespace {

using vxl::assets::AssetTable;
using vxl::assets::content_type_for;
using vxl::assets::serve;

TEST(ServeAsset, RequestsFallBackToPagesAndFinallyTheIndex) {
  const AssetTable table(vxl::test::fixture_assets());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/QuickApp", "/index.html"},  // a screen name, not a file
      {"/assets/missing-1234.js", "/index.html"},
      {"/sub/", "/sub/index.html"},
      {"/sub", "/sub/index.html"},
      {"/page", "/page.html"},
      {"/page/", "/page.html"},
      {"/page.html", "/page.html"},
      {"/hello%20world.txt", "/hello world.txt"},
      {"/images/app%2Dicon.png", "/images/app-icon.png"},
      {"/hello world.txt", "/hello world.txt"},
      {"/%zz", "/index.html"},  // a malformed escape is in no slot
      {"/assets/app.js", "/assets/app.js"},
  };
  for (const auto& [request, key] : cases) {
    const auto served = serve(table, request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->key, key) << request;
    // The expected body comes from the same table, so this shows only that the right entry was
    // served; asset_table_test.cpp compares the bytes with the source files.
    EXPECT_EQ(served->body, table.get(key)) << request;
  }
}

TEST(ServeAsset, ServedTypesComeFromTheBytesOrTheName) {
  const AssetTable table(vxl::test::fixture_assets());
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/codec.wasm", "application/wasm"},   {"/assets/worker.mjs", "text/javascript"},
      {"/assets/app.js", "text/javascript"}, {"/assets/empty.css", "text/css"},
      {"/images/app-icon.png", "image/png"}, {"/", "text/html"},
      {"/hello%20world.txt", "text/plain"},
  };
  for (const auto& [request, type] : cases) EXPECT_EQ(serve(table, request)->content_type, type) << request;
}

TEST(ServeAsset, WithoutAnIndexPageAMissIsReportedAsAbsent) {
  // A table that holds only the fixture's "/page.html" entry.
  const AssetTable fixture(vxl::test::fixture_assets());
  // The entry is copied, but the data it points to still belongs to the fixture table. The new
  // table's data points into this object in turn, so it has to outlive the table.
  const vxl::test::OneEntryTable one(*fixture.find("/page.html"));
  const AssetTable table(one.data);
  EXPECT_EQ(serve(table, "/page")->key, "/page.html");
  // Any key hashes to the single slot here, so an absent answer depends on comparing the key text
  // and not on landing in an empty slot.
  EXPECT_FALSE(serve(table, "/"));
  EXPECT_FALSE(serve(table, "/other"));
}

TEST(ContentType, SignaturesWinOverNamesAndNamesOverTheDefault) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the bytes after a NUL; read as a plain C string, "\0asm" would be empty.
  // The film literal is split because \x18 followed by the f of ftyp would be read as one longer
  // hex escape. RIFF alone decides nothing: with WEBP after the size it is an image, with WAVE it
  // falls to the default.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"/codec.bin", "\0asm\1\0\0\0"sv, "application/wasm"},
      {"/picture.js", "\x89PNG\r\n\x1a\n...."sv, "image/png"},
      {"/photo", "\xff\xd8\xff\xe0"sv, "image/jpeg"},
      {"/film",
       "\0\0\0\x18"
       "ftypisom"sv,
       "video/mp4"},
      {"/favicon", "\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
      {"/anim", "GIF89a.."sv, "image/gif"},
      {"/still", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"/sound.wav", "RIFF\x10\0\0\0WAVEfmt "sv, "application/octet-stream"},
      {"/index.html", "<!doctype html>"sv, "text/html"},
      {"/a.js", "x"sv, "text/javascript"},
      {"/a.mjs", "x"sv, "text/javascript"},
      {"/a.css", "x"sv, "text/css"},
      {"/a.json", "{}"sv, "application/json"},
      {"/a.svg", "<svg/>"sv, "image/svg+xml"},
      {"/a.woff2", "wOF2"sv, "font/woff2"},
      {"/A.JPG", ""sv, "image/jpeg"},
      {"/notes.txt", "x"sv, "text/plain"},
      {"/a.webp", ""sv, "image/webp"},
      {"/LICENSE", "x"sv, "application/octet-stream"},
      {"/v1.2/LICENSE", "x"sv, "application/octet-stream"},  // a dot in a folder is no extension
      {"/archive.tar.zst", "x"sv, "application/octet-stream"},
      {"/wasm", ""sv, "application/octet-stream"},
  };
  for (const auto& [key, bytes, type] : cases)
    EXPECT_EQ(content_type_for(key, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), type) << key;
}

}  // namespace
