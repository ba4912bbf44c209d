/*
 * Checks how FFmpeg argument lists are rewritten so that transparency survives, using nothing but
 * strings: a header text as FFmpeg prints it goes in, and decoder overrides, a filter graph or a
 * new argument list comes out. The tests climb in layers, from the decoder choice for VP8/VP9 with
 * alpha, through pixel format rules and the graph that joins colour and alpha planes, to the full
 * rewrite built on them. Expected graphs are compared literally, so a changed label, filter order
 * or option order in the media code shows up here. No FFmpeg process is started.
 */
#include <gtest/gtest.h>

#include "media/avif_args.hpp"
#include "media/avif_graph.hpp"
#include "media/vpx_decoder.hpp"
#include "media_fixture.hpp"

using namespace vxl::media;
using Args = std::vector<std::string>;

namespace {

// The line reports yuv420p, with no alpha, so an appended alpha_mode tag is the sole sign of
// transparency. The text ends in a newline so that tests can append metadata lines directly.
const std::string vp9_stream =
    "Input #0, matroska,webm, from 'a.webm':\n"
    "  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 640x360, SAR 1:1 DAR 16:9, 30 fps, "
    "30 tbr, 1k tbn (default)\n";

// Puts the alpha plane in as second video stream #0:1, after the caller's colour line, which must
// come without indentation or newline. The alpha format gets a "(pc)" suffix, so "gray" becomes
// "gray(pc), 64x64".
std::string avif_header(const std::string& colour_line, const std::string& alpha_format) {
  return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.avif':\n  " + colour_line +
         "\n  Stream #0:1: Video: av1 (libdav1d) (Main), " + alpha_format + "(pc), 64x64, 1 fps\n";
}

}  // namespace

TEST(VpxDecoderArgs, AlphaModeOneAfterAVp8OrVp9Stream) {
  using Pairs = std::vector<DecoderOverride>;
  // The option carries the stream's index within the input, so a flagged stream #0:1 gives "-c:1"
  // instead.
  const Pairs vp9{{"-c:0", "libvpx-vp9"}};
  EXPECT_EQ(vpx_decoder_args(media_fixture("headers-webm-alpha.txt")), vp9);
  EXPECT_EQ(vpx_decoder_args(vp9_stream + "    Metadata:\n      alpha_mode      : 1\n"), vp9);
  // CRLF line ends must not spoil the match on the value.
  EXPECT_EQ(vpx_decoder_args(vp9_stream + "    Metadata:\r\n      alpha_mode      : 1\r\n"), vp9);
  EXPECT_EQ(vpx_decoder_args(vp9_stream + "      alpha_mode      : 0\n"), Pairs{});
  EXPECT_EQ(vpx_decoder_args(vp9_stream), Pairs{});
  // The tag name matches in either case and without indentation, and repeating it for one stream
  // still yields a single override.
  EXPECT_EQ(vpx_decoder_args("Input #0, webm:\n  Stream #0:1: Video: vp8, yuv420p(progressive), 320x240\n"
                             "ALPHA_MODE: 1\nalpha_mode: 1\n"),
            (Pairs{{"-c:1", "libvpx"}}));
  // Codec names are matched case-sensitively and as whole words: neither "VP9" nor "vp9x" counts,
  // though both are flagged.
  EXPECT_EQ(vpx_decoder_args("Input #0, webm:\n Stream #0:0: Video: VP9\n alpha_mode:1\n"
                             " Stream #0:1: Video: vp9x\n alpha_mode:1\n"),
            Pairs{});
  // A tag belongs to the nearest stream line above it, whatever its kind. Streams 0 and 2 are
  // flagged directly, but the last tag follows audio stream 13, so vp8 stream 12 gets no override.
  // Overrides keep stream order.
  EXPECT_EQ(vpx_decoder_args("Input #0, webm:\n Stream #0:0: Video: vp9\n alpha_mode:1\n"
                             " Stream #0:1: Audio: opus\n Stream #0:2: Video: vp9,\n alpha_mode:1\n"
                             " Stream #0:12: Video: vp8\n Stream #0:13: Audio: opus\n alpha_mode:1\n"),
            (Pairs{{"-c:0", "libvpx-vp9"}, {"-c:2", "libvpx-vp9"}}));
  // Outside input 0's section, or with no digits after "Stream #0:", nothing counts.
  EXPECT_EQ(vpx_decoder_args("alpha_mode : 1\n" + vp9_stream + "Output #0, webm:\n alpha_mode : 1\n"), Pairs{});
  // "Stream mapping:" closes the input section just as an "Output" line does, so a later tag is
  // not credited to stream 0.
  EXPECT_EQ(vpx_decoder_args(vp9_stream + "Stream mapping:\n alpha_mode : 1\n"), Pairs{});
  EXPECT_EQ(vpx_decoder_args("Input #1, webm:\n Stream #1:0: Video: vp9\n alpha_mode : 1\n"), Pairs{});
  EXPECT_EQ(vpx_decoder_args("Input #0, webm:\n Stream #0:x: Video: vp9\n alpha_mode : 1\n"), Pairs{});
  EXPECT_EQ(vpx_decoder_args(""), Pairs{});
}

TEST(AvifGraph, PixelFormatRules) {
  for (const char* f : {"ya8", "ya16be", "yuva420p", "gbrap10le", "rgba64le", "pal8", "argb", "abgr", "bgra"})
    EXPECT_TRUE(pixel_format_has_alpha(f)) << f;
  // "pal8x" guards against prefix matching: pal8 has to be the whole name.
  for (const char* f : {"gbrp", "yuv420p", "gray", "pal8x", ""}) EXPECT_FALSE(pixel_format_has_alpha(f)) << f;
  // Formats with alpha stay as they are, except pal8, which becomes rgba. For the rest, a yuv
  // prefix turns into yuva and loses a "j", gbrp turns into gbrap, and gray becomes yuva444p; a
  // depth suffix such as "10le" is carried over. Names that fit none of these, like nv12 or the
  // too short "yu", fall back to rgba.
  const std::pair<const char*, const char*> alpha[] = {{"gbrap", "gbrap"},
                                                       {"ya8", "ya8"},
                                                       {"pal8", "rgba"},
                                                       {"nv12", "rgba"},
                                                       {"gray", "yuva444p"},
                                                       {"yu", "rgba"},
                                                       {"yuv", "yuva"},
                                                       {"yuvj420p", "yuva420p"},
                                                       {"yuv420p10le", "yuva420p10le"},
                                                       {"gbrp12le", "gbrap12le"},
                                                       {"gray10le", "yuva444p10le"}};
  for (auto [in, out] : alpha) EXPECT_EQ(avif_alpha_pixel_format(in), out) << in;
}

TEST(AvifGraph, EightBitSourcesUseAlphamerge) {
  // With 8-bit colour and alpha, neither the header nor the keep flag affects the graph, hence the
  // meaningless header text.
  for (bool keep : {false, true}) {
    const auto g = avif_source_alpha_graph({"yuv420p", "gray"}, "anything", keep);
    EXPECT_EQ(g.graph, "[0:v:0][0:v:1]alphamerge");
    EXPECT_EQ(g.alpha_format, "yuva420p");
  }
}

TEST(AvifGraph, DeepSourcesUseMergeplanes) {
  const std::string header =
      "Stream #0:0: Video: av1 (libdav1d) (Main), yuv420p10le(tv, bt709/bt709/bt709, progressive), 1920x1080";
  // mergeplanes needs planes of equal size and depth, so the gray alpha is first converted to the
  // colour format, and its plane 0 then becomes output plane 3 (map3s=1:map3p=0). Scaling full to
  // full keeps alpha values from being squeezed into limited range; the setparams step after it
  // merely relabels the frames to agree with the colour branch.
  const auto kept = avif_source_alpha_graph({"yuv420p10le", "gray10le"}, header, true);
  EXPECT_EQ(kept.graph,
            "[0:v:0]format=yuv420p10le[vxl_avif_input_color];[0:v:1]scale=in_range=full:out_range=full,"
            "format=gray10le,format=yuv420p10le,setparams=range=limited:colorspace=bt709[vxl_avif_input_alpha];"
            "[vxl_avif_input_color][vxl_avif_input_alpha]mergeplanes=map0s=0:map0p=0:map1s=0:map1p=1:map2s=0:"
            "map2p=2:map3s=1:map3p=0:format=yuva420p10le");
  EXPECT_EQ(kept.alpha_format, "yuva420p10le");

  // Without the keep flag both branches go through 16-bit planar RGB, and the tags are full range
  // and gbr even though this header says tv and bt709.
  const auto rgb = avif_source_alpha_graph({"yuv420p10le", "gray10le"}, header, false);
  EXPECT_NE(rgb.graph.find("[0:v:0]format=gbrp16le[vxl_avif_input_color]"), std::string::npos);
  EXPECT_NE(rgb.graph.find("format=gray16le,format=gbrp16le,setparams=range=full:colorspace=gbr"), std::string::npos);
  EXPECT_EQ(rgb.alpha_format, "gbrap16le");

  // FFmpeg has no 12-bit yuva420p format, so this case moves up to 16 bits, while yuva444p12le
  // exists and is used as is.
  EXPECT_EQ(avif_source_alpha_graph({"yuv420p12le", "gray12le"}, "", true).alpha_format, "yuva420p16le");
  EXPECT_EQ(avif_source_alpha_graph({"yuv444p12le", "gray12le"}, "", true).alpha_format, "yuva444p12le");
  // The deeper of the two inputs decides: 8-bit colour with 10-bit alpha gives a 10-bit result.
  EXPECT_EQ(avif_source_alpha_graph({"yuv420p", "gray10le"}, "", true).alpha_format, "yuva420p10le");
  EXPECT_EQ(avif_source_alpha_graph({"gbrp10le", "gray10le"}, "", true).alpha_format, "gbrap10le");
  EXPECT_EQ(avif_source_alpha_graph({"bgr24", "gray10le"}, "", true).alpha_format, "yuva444p10le");
  // Depth is a substring test: "nv12" reads as 12 bits.
  EXPECT_EQ(avif_source_alpha_graph({"nv12", "gray10le"}, "", true).alpha_format, "yuva444p12le");
}

TEST(AvifGraph, RangeAndColourSpaceFromTheFirstVideoLine) {
  // The description is the bracketed text after the pixel format, read by position. Its first item
  // gives the range: tv is limited, pc is full, and others such as jpeg or an empty item are
  // unspecified. The second item, up to a slash, gives the colour space, so "bt709/bt709/bt709"
  // yields bt709; "reserved" and "progressive" become unknown. Surrounding blanks are trimmed.
  struct Case {
    const char* description;
    const char* expected;
  } cases[] = {
      {"pc, bt709/bt709/bt709", "range=full:colorspace=bt709"},
      {"jpeg, bt709", "range=unspecified:colorspace=bt709"},
      {", bt2020nc/bt2020/smpte2084", "range=unspecified:colorspace=bt2020nc"},
      {"tv, reserved", "range=limited:colorspace=unknown"},
      {"tv, progressive", "range=limited:colorspace=unknown"},
      {"tv", "range=limited:colorspace=unknown"},
      {" tv , chroma-derived-nc ", "range=limited:colorspace=chroma-derived-nc"},
  };
  for (const auto& c : cases) {
    const std::string header = std::string("Stream #0:0: Video: av1, yuv420p10le(") + c.description + "), 8x8";
    // The keep flag must be true here, since the RGB route writes fixed tags and would hide what
    // was parsed.
    EXPECT_NE(avif_source_alpha_graph({"yuv420p10le", "gray10le"}, header, true).graph.find(c.expected),
              std::string::npos)
        << c.description;
  }
  // The third header has a usable description, but for yuv420p rather than the requested
  // yuv420p10le, so it is ignored like an absent video line.
  for (const char* header : {"", "Stream #0:0: Audio: aac\n", "Stream #0:0: Video: av1, yuv420p(tv, bt709), 8x8"})
    EXPECT_NE(avif_source_alpha_graph({"yuv420p10le", "gray10le"}, header, true)
                  .graph.find("range=unspecified:colorspace=unknown"),
              std::string::npos)
        << header;
}

TEST(AvifArgs, VideoStreamPixelFormat) {
  EXPECT_EQ(video_stream_pixel_format("Stream #0:0: Video: av1 (libdav1d) (Main), yuv420p(tv, progressive), 1920x1080"),
            "yuv420p");
  EXPECT_EQ(video_stream_pixel_format("Stream #0:0: Video: png, rgba(pc, gbr/unknown/unknown), 64x64"), "rgba");
  // Without a frame size after it, the format is not recognised and the result is empty.
  EXPECT_FALSE(video_stream_pixel_format("Stream #0:0: Video: h264, yuv420p"));
  EXPECT_FALSE(video_stream_pixel_format("Stream #0:0: Audio: aac, 48000 Hz"));
  EXPECT_EQ(header_video_pixel_formats(media_fixture("headers-mp4.txt")), Args{"yuv420p"});
  // Formats are listed in stream order from the input section; the rgba of the output section must
  // not appear.
  EXPECT_EQ(header_video_pixel_formats(avif_header("Stream #0:0: Video: av1, yuv420p(tv), 64x64", "gray") +
                                       "Output #0, png:\n  Stream #0:0: Video: png, rgba, 64x64\n"),
            (Args{"yuv420p", "gray"}));
}

TEST(AvifArgs, AvifSourceWithAlphaPlane) {
  const auto header = avif_header("Stream #0:0: Video: av1 (libdav1d) (Main), yuv420p(tv), 64x64", "gray");
  // FFmpeg refuses a simple filter on a stream fed by a complex graph, so the -vf text is moved
  // into the graph behind the merge. The closing null filter carries the output label that -map
  // then selects.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-vf", "scale=320:-1", "out.png"}, header).value(),
            (Args{"-i", "in.avif", "-filter_complex", "[0:v:0][0:v:1]alphamerge,scale=320:-1,null[vxl_avif_video]",
                  "-map", "[vxl_avif_video]", "out.png"}));
  // Filters aimed at the first video stream are chained in argument order, a,b,d, whereas
  // -filter:v:1 targets another stream and stays in place. The input's extension matches in upper
  // case too.
  EXPECT_EQ(rewrite_avif_alpha_args({"-y", "-i", "in.AVIF", "-vf", "a", "-filter:v", "b", "-filter:v:1", "c",
                                     "-filter:v:0", "d", "out.webp"},
                                    header)
                .value(),
            (Args{"-y", "-i", "in.AVIF", "-filter:v:1", "c", "-filter_complex",
                  "[0:v:0][0:v:1]alphamerge,a,b,d,null[vxl_avif_video]", "-map", "[vxl_avif_video]", "out.webp"}));

  // AVIF output needs colour and mask as separate streams again, so the merged picture is split.
  // With these short arguments the graph sits at index 3 and the mask's pixel format at index 9,
  // which later checks rely on.
  const auto to_avif = rewrite_avif_alpha_args({"-i", "in.avif", "out.avif"}, header).value();
  EXPECT_EQ(to_avif.at(3),
            "[0:v:0][0:v:1]alphamerge,format=yuva420p,split[vxl_avif_color][vxl_avif_mask];"
            "[vxl_avif_mask]alphaextract,setparams=colorspace=bt709:range=full[vxl_avif_alpha]");
  EXPECT_EQ(to_avif.at(9), "gray");

  const auto deep = avif_header("Stream #0:0: Video: av1, yuv420p10le(tv, bt709), 64x64", "gray10le");
  const auto deep_png = rewrite_avif_alpha_args({"-i", "in.avif", "out.png"}, deep).value();
  EXPECT_TRUE(deep_png.at(3).starts_with("[0:v:0]format=gbrp16le[vxl_avif_input_color]")) << deep_png.at(3);
  EXPECT_TRUE(deep_png.at(3).ends_with("format=gbrap16le,null[vxl_avif_video]")) << deep_png.at(3);
  const auto deep_avif = rewrite_avif_alpha_args({"-i", "in.avif", "out.avif"}, deep).value();
  // The repeated text is not a duplicate filter: the first format= is the last option of
  // mergeplanes, the second is the format filter placed ahead of split.
  EXPECT_NE(deep_avif.at(3).find("format=yuva420p10le,format=yuva420p10le,split"), std::string::npos);
  EXPECT_EQ(deep_avif.at(9), "gray10le");

  // A single colour stream has no alpha plane; so does a PNG source named .avif only on output.
  const auto plain = avif_header("Stream #0:0: Video: av1, yuv420p(tv), 64x64", "yuv420p");
  // This file does have a second video stream, but its format is yuv420p rather than gray, so it
  // is not taken for an alpha plane.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "out.png"}, plain).value(), (Args{"-i", "in.avif", "out.png"}));
}

TEST(AvifArgs, AvifOutputFromAlphaSources) {
  const std::string png =
      "Input #0, png_pipe, from 'in.png':\n"
      "  Stream #0:0: Video: png, rgba(pc, gbr/unknown/unknown), 64x64\n";
  // Map order matters: colour comes first and becomes v:0, so the options with the :v:1 suffix
  // reach the mask alone. The output path stays last.
  const Args tail{"-map", "[vxl_avif_color]", "-map",  "[vxl_avif_alpha]", "-pix_fmt:v:1", "gray",    "-crf:v:1",
                  "0",    "-colorspace:v:1",  "bt709", "-color_range:v:1", "pc",           "out.avif"};
  Args expected{"-i",
                "in.png",
                "-c:v",
                "libaom-av1",
                "-filter_complex",
                "[0:v:0]format=rgba,split[vxl_avif_color][vxl_avif_mask];[vxl_avif_mask]alphaextract,"
                "setparams=colorspace=bt709:range=full[vxl_avif_alpha]"};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.png", "-c:v", "libaom-av1", "out.avif"}, png).value(), expected);

  const auto rgba64 = "Input #0, png_pipe:\n  Stream #0:0: Video: png, rgba64be(pc), 64x64\n";
  // The source has 16 bits per channel, but AV1 stores at most 12, so the mask is capped at
  // gray12le.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.png", "out.avif"}, rgba64).value().at(9), "gray12le");

  const auto webm = vp9_stream + "      alpha_mode      : 1\n";
  // The header still says yuv420p, yet the alpha_mode tag makes the graph ask for yuva420p. The
  // two decoder arguments in front shift the graph from index 3 to 5.
  const auto from_webm = rewrite_avif_alpha_args({"-c:0", "libvpx-vp9", "-i", "a.webm", "out.avif"}, webm).value();
  EXPECT_EQ(from_webm.at(5),
            "[0:v:0]format=yuva420p,split[vxl_avif_color][vxl_avif_mask];[vxl_avif_mask]alphaextract,"
            "setparams=colorspace=bt709:range=full[vxl_avif_alpha]");
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "a.webm", "out.mp4"}, webm).value(), (Args{"-i", "a.webm", "out.mp4"}));
  // A VP9 line without a frame size has no readable pixel format; the libvpx output is assumed.
  const auto sizeless = rewrite_avif_alpha_args({"-i", "a.webm", "out.avif"},
                                                "Input #0, webm:\n Stream #0:0: Video: vp9\n alpha_mode : 1\n");
  EXPECT_NE(sizeless.value().at(3).find("format=yuva420p,split"), std::string::npos);
}

TEST(AvifArgs, CustomGraphsAndMappings) {
  const auto header = avif_header("Stream #0:0: Video: av1, yuv420p(tv), 64x64", "gray");
  // The merge is put in front of the caller's graph and its [0:v] label is replaced by the merged
  // one, so the caller's own output label and -map keep working.
  EXPECT_EQ(
      rewrite_avif_alpha_args({"-i", "in.avif", "-filter_complex", "[0:v]scale=64:64[out]", "-map", "[out]", "out.png"},
                              header)
          .value(),
      (Args{"-i", "in.avif", "-filter_complex",
            "[0:v:0][0:v:1]alphamerge[vxl_avif_rgba];[vxl_avif_rgba]scale=64:64[out]", "-map", "[out]", "out.png"}));
  const std::string graph_error = "The custom AVIF filter graph must explicitly preserve the alpha stream";
  // This graph names no input label, so there is nowhere to attach the merged picture, and an
  // error is returned instead of silently losing alpha.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-lavfi", "scale=64:64", "out.png"}, header).error(),
            graph_error);
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-lavfi", "[0:v]null", "out.avif"}, header).error(), graph_error);
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "out.png", "-filter_complex"}, header).error(),
            "Missing FFmpeg filter graph");

  const std::string mapping_error = "The custom AVIF stream mapping must explicitly preserve transparency";
  // A second input or an explicit -map without a custom graph makes the stream choice ambiguous,
  // so it is refused.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-i", "b.png", "out.png"}, header).error(), mapping_error);
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-map", "0", "out.png"}, header).error(), mapping_error);
  const auto no_alpha = avif_header("Stream #0:0: Video: av1, yuv420p(tv), 64x64", "yuv420p");
  // The same -map passes untouched once the source has no alpha plane to lose.
  EXPECT_EQ(rewrite_avif_alpha_args({"-i", "in.avif", "-map", "0", "out.png"}, no_alpha).value(),
            (Args{"-i", "in.avif", "-map", "0", "out.png"}));
}

TEST(AvifArgs, ListsThatStayUnchanged) {
  const auto header = avif_header("Stream #0:0: Video: av1, yuv420p(tv), 64x64", "gray");
  // Unchanged cases, in order: no -i, no output after the input, two pipe outputs, no AVIF on
  // either side, ".avif" not being the final extension, and a filter that already holds a
  // vxl_avif_ label, which marks a rewritten list.
  for (const Args& args : std::vector<Args>{{"in.avif", "out.png"},
                                            {"-i", "in.avif"},
                                            {"-i", "in.avif", "pipe:1"},
                                            {"-i", "in.avif", "-f", "image2pipe", "-"},
                                            {"-i", "in.png", "out.png"},
                                            {"-i", "in.avif.png", "out.png"},
                                            {"-i", "in.avif", "-vf", "[vxl_avif_x]", "out.png"}})
    EXPECT_EQ(rewrite_avif_alpha_args(args, header).value(), args);
  // The answer is already rewritten: a second pass gives it back unchanged.
  const auto once = rewrite_avif_alpha_args({"-i", "in.avif", "out.avif"}, header).value();
  // Without that marker check, a second pass would merge and split the planes again.
  EXPECT_EQ(rewrite_avif_alpha_args(once, header).value(), once);
}
