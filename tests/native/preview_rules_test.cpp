// The shared preview rules, the preview argument lists and readers, and the native editor
// views' refusals in their order, without any tool run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "compression_editor/preview_args.hpp"
#include "preview_fixture.hpp"
#include "preview_storage/preview_storage.hpp"

using namespace vxl::compression_editor;
using namespace vxl::preview_storage;
using vxl::Json;
using vxl::testing::kWorker;
using vxl::testing::PreviewShell;

namespace {

using Strings = std::vector<std::string>;
// The 64-bit type matters in products such as 10 * 1024 * MiB, which is 10737418240 and does not
// fit in 32 bits.
constexpr std::uint64_t MiB = 1024 * 1024;

// Several texts match more than one rule, so the table pins which rule wins. Low free space beats
// a write error, and a write error beats a size limit: "permission denied; width exceeds limit"
// gives the write message. Matching ignores case, and text that fits no rule, the empty one
// included, falls through to the decode message.
TEST(PreviewRules, FailureMessagesFollowTheRuleOrder) {
  struct Case {
    const char* error;
    std::optional<std::uint64_t> free;
    std::string_view want;
  } cases[] = {
      {"av_interleaved_write_frame(): No space left on device", 10 * 1024 * MiB, kDiskMessage},
      {"DISK QUOTA EXCEEDED", std::nullopt, kDiskMessage},
      {"Permission denied", 10 * MiB, kDiskMessage},  // the free-space rule comes before the write rule
      {"Invalid data found", kPreviewMinFreeBytes, kDecodeMessage},
      {"Invalid data found", kPreviewMinFreeBytes - 1, kDiskMessage},
      {"Memory allocation failed", std::nullopt, kTooLargeMessage},
      {"convert: UnableToWriteBlob `x.png'", std::nullopt, kWriteMessage},
      {"unable to write", std::nullopt, kDecodeMessage},
      {"permission denied; width exceeds limit", std::nullopt, kWriteMessage},
      {"convert: cache resources exhausted `big.tif'", std::nullopt, kTooLargeMessage},
      {"width or height EXCEEDS LIMIT", std::nullopt, kTooLargeMessage},
      {"", std::nullopt, kDecodeMessage},
  };
  // A missing free value means the space is unknown. Then only the text can select the disk
  // message, as "DISK QUOTA EXCEEDED" does.
  for (const auto& c : cases) EXPECT_EQ(preview_failure_message(c.error, c.free), c.want) << c.error;
  // The typographic apostrophe follows the six bytes of "Couldn", so it is found at byte offset 6.
  // A plain ASCII apostrophe would make find return npos.
  EXPECT_EQ(std::string(kWriteMessage).find("\u2019"), 6u);
  // The floor itself is still enough space: one byte less is below it, and an unknown amount never
  // counts as below.
  EXPECT_TRUE(below_preview_floor(kPreviewMinFreeBytes - 1));
  EXPECT_FALSE(below_preview_floor(kPreviewMinFreeBytes));
  EXPECT_FALSE(below_preview_floor(std::nullopt));
}

// Labels are compared with their case, so "Quick" is neither kind of window. After "quick-job-" a
// whole UUID must follow: hyphenated, plain, in braces or as a urn, with hex digits in either
// case. An unclosed brace or a final "g" makes the label invalid for both checks.
TEST(PreviewRules, ConverterAndWorkerWindows) {
  struct Case {
    const char* label;
    bool converter, worker;
  } cases[] = {
      {"main", true, false},
      {"quick", true, true},
      {"Quick", false, false},
      {"settings", false, false},
      {"quick-job-", false, false},
      {"quick-job-123", false, false},
      {"quick-job-6F1C2E4A-9B7D-4C3E-8A21-0D5F4B3C2A19", true, true},
      {"quick-job-6f1c2e4a9b7d4c3e8a210d5f4b3c2a19", true, true},
      {"quick-job-{6f1c2e4a-9b7d-4c3e-8a21-0d5f4b3c2a19}", true, true},
      {"quick-job-urn:uuid:6f1c2e4a-9b7d-4c3e-8a21-0d5f4b3c2a19", true, true},
      {"quick-job-{6f1c2e4a-9b7d-4c3e-8a21-0d5f4b3c2a19", false, false},
      {"quick-job-6f1c2e4a-9b7d-4c3e-8a21-0d5f4b3c2a1g", false, false},
  };
  // Both predicates are asked about each label, because "main" is the row that tells them apart:
  // it is a converter window but not a worker.
  for (const auto& c : cases) {
    EXPECT_EQ(is_converter_window(c.label), c.converter) << c.label;
    EXPECT_EQ(is_quick_worker_window(c.label), c.worker) << c.label;
  }
}

// The base fixture supplies scratch, a private folder, and temp, which is the tmp folder inside
// it. That is why files written as "tmp/..." below count as lying in the temporary folder.
class PreviewFiles : public vxl::testing::TempFolderTest {};

TEST_F(PreviewFiles, PreviewFilesAndTheEditorSelection) {
  // The prefix with nothing after it is already a valid preview name; no extension or id is
  // required.
  std::string bare = scratch.write("tmp/stage-temp-", "x");
  ::mkdir((temp + "/sub").c_str(), 0700);
  // The name is right, but the file lies one folder too deep: only files directly in the temporary
  // folder are previews.
  std::string nested = scratch.write("tmp/sub/stage-temp-x.png", "x");
  std::string target = scratch.write("tmp/other.png", "x");
  // The link has a preview name and points at a regular file in the same folder, so the refusal
  // can only come from its being a link. Following it would let a preview name stand for some
  // other file.
  std::string link = temp + "/stage-temp-link.png";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(is_preview_temp_file(bare));
  EXPECT_FALSE(is_preview_temp_file(nested));
  EXPECT_FALSE(is_preview_temp_file(link));
  // A relative path is refused even with a preview name, since it does not say which folder it
  // lies in.
  EXPECT_FALSE(is_preview_temp_file("stage-temp-x.png"));

  PreviewShell s;
  std::string a = scratch.write("a.png", "a"), b = scratch.write("b.png", "b");
  // The scratch folder is put in the scope on purpose. Its refusal below then shows that a
  // selected path must be a file, not merely an allowed path. The preview file bare is left out of
  // the scope.
  s.allowed = {a, b, scratch.path()};
  auto& app = s.shell;
  EXPECT_TRUE(check_editor_selection(app, "main", {a, b}));
  EXPECT_TRUE(check_editor_selection(app, kWorker, {a}));
  // The four selections are an empty one, one with a folder, a relative path, and one that adds a
  // preview file outside the scope. One bad entry refuses the whole selection, and being a preview
  // file does not replace being in the scope here.
  for (const auto& files : std::vector<Strings>{{}, {a, scratch.path()}, {"a.png"}, {a, bare}}) {
    auto checked = check_editor_selection(app, "main", files);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), kEditorSelectionGone);
  }
  // The same file passes for "main" above, so this refusal comes from the window label alone.
  EXPECT_FALSE(check_editor_selection(app, "settings", {a}));
}

// Where the seek goes is the point of this test. With -ss before -i FFmpeg seeks in the input; for
// AVI files it comes after -i, where FFmpeg decodes and drops frames up to the position.
TEST(PreviewArgs, PosterFrames) {
  // Every list ends the same way. The quotes inside the scale filter keep the commas of min() from
  // being read as filter separators. A 3200x1800 frame is bounded by 1600x1600 and comes out as
  // 1600x900, while a 640x480 one keeps its size. The -update option lets the image writer take a
  // plain file name without a number pattern.
  const Strings tail = {
      "-frames:v", "1", "-vf", "scale=w='min(1600,iw)':h='min(1600,ih)':force_original_aspect_ratio=decrease",
      "-update",   "1", "-y",  "/t/p.png"};
  // The head is taken by value so that the tail can be appended to the copy and the result
  // returned.
  auto with = [&](Strings head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Zero, negative zero, negative and NaN positions all leave -ss out. A position is written as a
  // plain decimal without an exponent or needless zeros: 3.0 becomes "3" and 0.0000001 stays in
  // full. The extension test ignores case, but "/v/.avi" is a name without an extension and
  // ".avi2" is another extension, so both seek before -i. The .m2ts row also forces the mpegts
  // reader.
  struct Case {
    const char* input;
    double position;
    Strings want;
  } cases[] = {
      {"/v/clip.mp4", 0, with({"-nostdin", "-hide_banner", "-max_pixels", "100000000", "-i", "/v/clip.mp4"})},
      {"/v/clip.mp4", -0.0, with({"-nostdin", "-hide_banner", "-max_pixels", "100000000", "-i", "/v/clip.mp4"})},
      {"/v/clip.mp4", -3, with({"-nostdin", "-hide_banner", "-max_pixels", "100000000", "-i", "/v/clip.mp4"})},
      {"/v/clip.mp4", std::nan(""),
       with({"-nostdin", "-hide_banner", "-max_pixels", "100000000", "-i", "/v/clip.mp4"})},
      {"/v/clip.mp4", 12.5,
       with({"-nostdin", "-hide_banner", "-ss", "12.5", "-max_pixels", "100000000", "-i", "/v/clip.mp4"})},
      {"/v/clip.AVI", 12.5,
       with({"-nostdin", "-hide_banner", "-max_pixels", "100000000", "-i", "/v/clip.AVI", "-ss", "12.5"})},
      {"/v/.avi", 2, with({"-nostdin", "-hide_banner", "-ss", "2", "-max_pixels", "100000000", "-i", "/v/.avi"})},
      {"/v/clip.avi2", 3.0,
       with({"-nostdin", "-hide_banner", "-ss", "3", "-max_pixels", "100000000", "-i", "/v/clip.avi2"})},
      {"/v/movie.m2ts", 0.1,
       with({"-nostdin", "-hide_banner", "-ss", "0.1", "-max_pixels", "100000000", "-f", "mpegts", "-i",
             "/v/movie.m2ts"})},
      {"/v/a.mp4", 0.0000001,
       with({"-nostdin", "-hide_banner", "-ss", "0.0000001", "-max_pixels", "100000000", "-i", "/v/a.mp4"})},
  };
  for (const auto& c : cases) EXPECT_EQ(poster_frame_args(c.input, c.position, "/t/p.png"), c.want) << c.input;
}

TEST(PreviewArgs, GifMovieAndMagickLists) {
  auto gif = gif_preview_args("/t/in.gif", "/t/out.mp4");
  // H.264 in yuv420p needs even sides. The width is capped at 640 and rounded down to an even
  // number, never below 2: 81 gives trunc(40.5)*2 = 80, 1000 gives 640, and 1 gives 2. The -2 lets
  // FFmpeg choose an even height that keeps the proportions. The -ignore_loop option belongs to
  // the GIF reader and so has to stand before -i.
  EXPECT_EQ(gif, (Strings{"-nostdin",     "-v",        "error",
                          "-ignore_loop", "1",         "-i",
                          "/t/in.gif",    "-vf",       "scale=max(2\\,trunc(min(640\\,iw)/2)*2):-2",
                          "-an",          "-c:v",      "libx264",
                          "-preset",      "ultrafast", "-crf",
                          "18",           "-pix_fmt",  "yuv420p",
                          "-threads",     "2",         "-fps_mode",
                          "vfr",          "-y",        "/t/out.mp4"}));
  // Forty characters means one backslash before each comma, as FFmpeg's filter parser needs; with
  // the backslashes doubled in the string itself it would be 42.
  EXPECT_EQ(gif[8].size(), 40u);
  auto magick = magick_preview_args("/in/photo.tif", "/t/p.png");
  // The size is asserted first, because a shorter list would make the index below read past its
  // end.
  ASSERT_EQ(magick.size(), 19u);
  // The suffix [0] selects the first image, so a TIFF with many pages yields one picture instead
  // of one for each page.
  EXPECT_EQ(magick[9], "/in/photo.tif[0]");
  // The order carries meaning. The limits precede the input so that they hold while it is read.
  // The size is written to info: before -resize, so it reports the source's size and not the
  // preview's. The ">" only shrinks: a 640x480 picture is left as it is.
  EXPECT_EQ(magick, (Strings{"-limit", "memory", "128MiB", "-limit", "map", "256MiB", "-limit", "disk", "512MiB",
                             "/in/photo.tif[0]", "+repage", "-format", "%w %h", "-write", "info:", "-resize",
                             "1600x1600>", "-strip", "/t/p.png"}));
}

// This reads the "%w %h" text that the ImageMagick list above prints.
TEST(PreviewArgs, ImageDimensionsAndPixelFormats) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // Surrounding whitespace, a leading plus and the no-break space U+00A0 as a separator are all
  // accepted.
  for (auto [text, want] : std::vector<std::pair<const char*, Size>>{
           {"640 480", {640, 480}}, {"640 480\n", {640, 480}}, {"+640 480", {640, 480}}, {"\t7\u00a0 9 ", {7, 9}}}) {
    auto read = parse_image_dimensions(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, want) << text;
  }
  // Exactly two positive 32-bit numbers are required. 4294967296 is one more than the largest
  // value of std::uint32_t and is refused rather than wrapped to 0; a sign without digits and a
  // negative number fail too.
  for (const char* bad : {"0 480", "640", "640 480 1", "640x480", "", "4294967296 10", "+ 480", "-640 480"}) {
    auto read = parse_image_dimensions(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error(), "Couldn\u2019t read the image dimensions");
  }
  // The line ends in CRLF, and the carriage return must not stay attached to the last name, or it
  // would be "nv12\r".
  EXPECT_EQ(parse_pixel_formats("Encoder libx264 [H.264]:\r\n    Supported pixel formats: yuv420p nv12\r\nlater\n"),
            (Strings{"yuv420p", "nv12"}));
  // The first matching line decides; a second one is not added to the list.
  EXPECT_EQ(parse_pixel_formats("Supported pixel formats: a\nSupported pixel formats: b"), Strings{"a"});
  // An encoder that FFmpeg does not know gives an empty list and not an error.
  EXPECT_EQ(parse_pixel_formats("Codec 'x' is not recognized"), Strings{});
  EXPECT_EQ(parse_pixel_formats("  Supported pixel formats:\n"), Strings{});
  // The heading after other text on its line, with no newline at the end, yields nothing.
  EXPECT_EQ(parse_pixel_formats("last line Supported pixel formats: x"), Strings{});
}

// Each native view: its refusals in the order it checks them, then its platform answer.
TEST_F(PreviewFiles, NativeViewsRefuseInOrderThenAnswerForThisPlatform) {
  PreviewShell s;
  std::string pdf = scratch.write("doc.pdf", "%PDF-1.4");
  // This file exists but is left out of the scope, so a refusal of it is about the scope and not
  // about a missing file.
  std::string outside = scratch.write("outside.pdf", "%PDF-1.4");
  std::string preview = scratch.write("tmp/stage-temp-p.png", "png");
  // The folder is allowed, so that its row below is refused for not being a file.
  s.allowed = {pdf, scratch.path()};
  Json labels = Json::object();
  // Many rows break more than one rule, and the answer shows which check ran first. An empty
  // selection with mode "x" gives the selection sentence, so the selection is checked before the
  // mode. In the playback rows an allowed file is still refused, because only a preview file will
  // do there.
  struct Case {
    const char* label;
    const char* command;
    // A braced list of pairs that each begin with a string becomes an object, and other lists
    // become arrays, so {pdf} is an array of one path. An empty array has to be spelled
    // Json::array().
    Json args;
    // PreviewShell::error() wraps a success as "<ok ...>", so "<ok null>" marks a row that passes
    // every check.
    std::string want;
  } cases[] = {
      // choose_quick_edit: selection, then mode and count, then the platform.
      {"settings",
       "choose_quick_edit",
       {{"files", {pdf}}, {"labels", labels}, {"editorId", "e"}, {"mode", "crop"}, {"metadata", {1}}},
       "The editor selection is no longer available"},
      {"main",
       "choose_quick_edit",
       {{"files", Json::array()}, {"labels", labels}, {"editorId", "e"}, {"mode", "x"}, {"metadata", Json::array()}},
       "The editor selection is no longer available"},
      {"main",
       "choose_quick_edit",
       {{"files", {pdf}}, {"labels", labels}, {"editorId", "e"}, {"mode", "Crop"}, {"metadata", {1}}},
       "Invalid editor mode"},
      {"main",
       "choose_quick_edit",
       {{"files", {pdf, pdf}}, {"labels", labels}, {"editorId", "e"}, {"mode", "crop"}, {"metadata", {1}}},
       "Invalid editor mode"},
      {"main",
       "choose_quick_edit",
       {{"files", {pdf}},
        {"labels", labels},
        {"editorId", "e"},
        {"mode", "crop"},
        {"metadata", Json::object({{"a", 1}})}},
       "invalid args `metadata` for command `choose_quick_edit`: invalid type: map, expected a sequence"},
      {kWorker,
       "choose_quick_edit",
       {{"files", {pdf}}, {"labels", labels}, {"editorId", "e"}, {"mode", "trim"}, {"metadata", {nullptr}}},
       "The native editor requires macOS"},
      // update_compression_preview: argument types first, even from another window.
      {"settings",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 2.5}},
       "invalid args `generation` for command `update_compression_preview`: invalid type: floating point `2.5`, "
       "expected u64"},
      {"settings",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 1}},
       "Preview is only available to a converter window"},
      {"main",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 1}, {"path", pdf}, {"estimatedBytes", 0}, {"playbackPath", pdf}},
       "Invalid compression preview file"},
      {"main",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 1}, {"path", preview}, {"estimatedBytes", -5}},
       "Invalid preview size estimate"},
      {"main",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 1}, {"estimatedBytes", 1e-300}, {"playbackPath", pdf}},
       "Invalid playback preview file"},
      {"quick",
       "update_compression_preview",
       {{"editorId", "e"}, {"generation", 1}, {"estimatedBytes", nullptr}, {"playbackPath", preview}},
       "<ok null>"},
      // choose_compression: the worker only, then its selection, with no preview exception.
      {"main",
       "choose_compression",
       {{"files", {pdf}}, {"labels", labels}, {"editorId", "e"}},
       "The compression editor is only available to the right-click worker"},
      {"quick",
       "choose_compression",
       {{"files", Json::array()}, {"labels", labels}, {"editorId", "e"}},
       "The compression selection is no longer available"},
      {"quick",
       "choose_compression",
       {{"files", {pdf, preview}}, {"labels", labels}, {"editorId", "e"}},
       "The compression selection is no longer available"},
      {"quick",
       "choose_compression",
       {{"files", {pdf}}, {"labels", labels}, {"editorId", "e"}},
       "The native compression editor requires macOS"},
      // core_audio_source_precision: one sentence for every refusal.
      {"settings", "core_audio_source_precision", {{"path", pdf}}, "The audio source is no longer available"},
      {"main", "core_audio_source_precision", {{"path", "doc.pdf"}}, "The audio source is no longer available"},
      {"main", "core_audio_source_precision", {{"path", scratch.path()}}, "The audio source is no longer available"},
      {"main", "core_audio_source_precision", {{"path", outside}}, "The audio source is no longer available"},
      {"main", "core_audio_source_precision", {{"path", preview}}, "Core Audio conversion is only available on macOS"},
      // update_app_preview
      {"quick", "update_app_preview", {{"data", {{"x", 1}}}}, "Update the preview in the converter"},
      {"main", "update_app_preview", Json::object(),
       "invalid args `data` for command `update_app_preview`: command update_app_preview missing required key data"},
      {"main", "update_app_preview", {{"data", nullptr}}, "<ok null>"},
      // sample_pdf_preview
      {"settings", "sample_pdf_preview", {{"filePath", pdf}, {"pages", 1}}, "Invalid PDF preview selection"},
      {"main", "sample_pdf_preview", {{"filePath", pdf}, {"pages", 0}}, "Invalid PDF preview selection"},
      {"main", "sample_pdf_preview", {{"filePath", pdf}, {"pages", 4}}, "Invalid PDF preview selection"},
      {"main", "sample_pdf_preview", {{"filePath", outside}, {"pages", 2}}, "Invalid PDF preview selection"},
      {"main",
       "sample_pdf_preview",
       {{"filePath", pdf}, {"pages", 3}},
       "Native PDF sampling is not available on this platform"},
      {kWorker,
       "sample_pdf_preview",
       {{"filePath", preview}, {"pages", 1}, {"poster", true}},
       "Native PDF sampling is not available on this platform"},
      // attach_app_preview
      {kWorker, "attach_app_preview", {{"data", {{"files", {pdf}}}}}, "Open the preview in the converter"},
      {"main", "attach_app_preview", {{"data", {pdf}}}, "Missing preview file"},
      {"main", "attach_app_preview", {{"data", {{"mode", "crop"}}}}, "Missing preview file"},
      {"main", "attach_app_preview", {{"data", {{"files", Json::array()}}}}, "The preview file is no longer available"},
      {"main", "attach_app_preview", {{"data", {{"files", {pdf, 3}}}}}, "The preview file is no longer available"},
      {"main", "attach_app_preview", {{"data", {{"files", {pdf}}, {"mode", "Crop"}}}}, "Unknown preview mode"},
      {"main",
       "attach_app_preview",
       {{"data", {{"files", {pdf, pdf}}, {"mode", "trim"}, {"index", 2}}}},
       "Invalid preview selection"},
  };
  // The arguments are passed by value, so each row's own copy is still whole when a failure prints
  // it.
  for (const auto& c : cases) EXPECT_EQ(s.error(c.label, c.command, c.args), c.want) << c.command << " " << c.args;
  // A lenient index reads as 0: each of these passes to the platform answer.
  for (Json index : {Json(-1), Json(1.5), Json("x"), Json(nullptr)}) {
    // Two files are given, so index 0 is in range; above, index 2 with two files was refused.
    Json data = {{"files", {pdf, pdf}}, {"mode", "preview"}};
    // Null stands for leaving the key out, so the last round tests a missing index.
    if (!index.is_null()) data["index"] = index;
    EXPECT_EQ(s.error("main", "attach_app_preview", {{"data", data}}), "The native editor requires macOS") << index;
  }
}

}  // namespace
