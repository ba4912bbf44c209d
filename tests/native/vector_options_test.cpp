// The tracing options read from a conversion's option list: presets, keys and aliases, value
// forms, bounds, and which failure is reported first.
#include <gtest/gtest.h>

#include <functional>

#include "vector/trace_options.hpp"

namespace vxl::vector {
namespace {

TraceOptions defaults() { return TraceOptions{}; }

// Applies the change to a default record, so a case spells out just the fields that its options
// move away from the defaults.
TraceOptions with(const std::function<void(TraceOptions&)>& change) {
  TraceOptions o;
  change(o);
  return o;
}

// Compares whole records, so an option that also disturbs an unrelated field fails its case.
TEST(TraceOptions, ListsGiveRecords) {
  struct Case {
    Items items;
    TraceOptions expected;
  };
  // Shared by the cases that spell the same key with two dashes, one dash or none, and with the
  // value after an equals sign or in the next item.
  auto logo = with([](TraceOptions& o) {
    o.filter_speckle = 8;
    o.color_precision = 8;
    o.corner_threshold = 75;
  });
  // The 2 comes from the explicit key and the other three fields from the photo preset. Both item
  // orders expect this record: an explicit key beats the preset even when it stands before it.
  auto photo_speckle_2 = with([](TraceOptions& o) {
    o.filter_speckle = 2;
    o.color_precision = 8;
    o.layer_difference = 48;
    o.corner_threshold = 180;
  });
  // Keys are case-sensitive, so Vectorize_Preset is ignored, while named values are trimmed and
  // matched without regard to case. An empty preset, or a key at the end of the list with no item
  // after it, leaves the defaults. Of two keys for the same field the earlier item wins here:
  // gradient step 20 stands before layer difference 30, giving 20.
  const std::vector<Case> cases = {
      {{}, defaults()},
      {{"-y", "--preset=logo", "vectorize"}, defaults()},
      {{"--vectorize_preset=logo"}, logo},
      {{"-vectorize_preset=logo"}, logo},
      {{"vectorize_preset", "logo"}, logo},
      {{"Vectorize_Preset=logo"}, defaults()},
      {{"vectorize_preset="}, defaults()},
      {{"vectorize_preset= Smooth Photo "}, with([](TraceOptions& o) {
         o.filter_speckle = 10;
         o.color_precision = 8;
         o.layer_difference = 48;
         o.corner_threshold = 180;
       })},
      {{"vectorize_preset=Black and White"}, with([](TraceOptions& o) { o.color_mode = ColorMode::BlackAndWhite; })},
      {{"vectorize_preset=poster"}, with([](TraceOptions& o) { o.color_precision = 8; })},
      {{"vectorize_max_iterations"}, defaults()},
      {{"vectorize_preset=photo", "vectorize_filter_speckle=2"}, photo_speckle_2},
      {{"vectorize_filter_speckle=2", "vectorize_preset=photo"}, photo_speckle_2},
      {{"vectorize_preset=bw", "vectorize_color_mode=color"}, defaults()},
      {{"vectorize_gradient_step=20", "vectorize_layer_difference=30"},
       with([](TraceOptions& o) { o.layer_difference = 20; })},
      {{"vectorize_color_mode=BW"}, with([](TraceOptions& o) { o.color_mode = ColorMode::BlackAndWhite; })},
      {{"vectorize_color_mode", " black-and-white "},
       with([](TraceOptions& o) { o.color_mode = ColorMode::BlackAndWhite; })},
      {{"vectorize_color_precision=+8"}, with([](TraceOptions& o) { o.color_precision = 8; })},
      {{"vectorize_segment_length=1e1"}, with([](TraceOptions& o) { o.length_threshold = 10; })},
      {{"vectorize_length_threshold", "3.5"}, with([](TraceOptions& o) { o.length_threshold = 3.5; })},
      {{"vectorize_path_precision= NONE "}, with([](TraceOptions& o) { o.path_precision = std::nullopt; })},
      {{"vectorize_path_precision=0"}, with([](TraceOptions& o) { o.path_precision = 0; })},
      {{"vectorize_mode=none", "vectorize_hierarchical=CUTOUT"}, with([](TraceOptions& o) {
         // For the curve mode, none is a name for Pixel. For the path precision it clears the
         // optional instead, which differs from a precision of 0.
         o.mode = CurveMode::Pixel;
         o.hierarchical = Hierarchy::Cutout;
       })},
      {{"vectorize_mode=Polygon", "vectorize_splice_threshold=-0", "vectorize_corner_threshold=180"},
       with([](TraceOptions& o) {
         // A signed zero is accepted and reads as 0, and 180 is still inside the corner
         // threshold's range.
         o.mode = CurveMode::Polygon;
         o.splice_threshold = 0;
         o.corner_threshold = 180;
       })},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep item boundaries and stray spaces visible in a failure message, as in
    // [vectorize_color_mode][ black-and-white ].
    for (const auto& item : c.items) shown += "[" + item + "]";
    auto read = read_trace_options(c.items);
    // Must stop the test here, because the next line dereferences the result. A mismatched record,
    // by contrast, lets the remaining cases run.
    ASSERT_TRUE(read) << shown << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << shown;
  }
}

// The order of the reader's steps decides which error is reported, not the order of the items: a
// speckle filter of 99 comes first in its list and is out of range, yet the unknown curve mode is
// the answer.
TEST(TraceOptions, FailuresAnswerTheFirstFailingStep) {
  // An unknown preset is quoted as given, spaces included, but an unknown colour mode is quoted
  // trimmed and lowercased, beyond ASCII too. Numbers fail in two stages, reading and then bounds:
  // speckle 17 reads but exceeds 16, while -1 does not read at all; a corner threshold of -5 does
  // read and fails its bounds. For the segment length, nan, infinities and 1e999 count as numbers
  // and must fail the bounds. Comparisons with nan are false, so a check for only "below 3.5 or
  // above 10" would let it through.
  const std::vector<std::pair<Items, std::string>> cases = {
      {{"vectorize_preset=sketch"}, "Unknown Vectorizer preset: sketch"},
      {{"vectorize_preset= Sketch "}, "Unknown Vectorizer preset:  Sketch "},
      {{"vectorize_color_mode=black_and_white"}, "Unknown Vectorizer color mode: black_and_white"},
      {{"vectorize_color_mode= Grey "}, "Unknown Vectorizer color mode: grey"},
      {{"vectorize_color_mode=ÉCRAN"}, "Unknown Vectorizer color mode: écran"},
      {{"vectorize_hierarchical=flat"}, "Unknown Vectorizer hierarchy mode: flat"},
      {{"vectorize_filter_speckle=99", "vectorize_mode=curvy"}, "Unknown Vectorizer curve mode: curvy"},
      {{"vectorize_filter_speckle=-1"}, "Vectorizer speckle filter must be a whole number"},
      {{"vectorize_filter_speckle=17"}, "Vectorizer speckle filter must be between 0 and 16"},
      {{"vectorize_filter_speckle=99999999999999999999"}, "Vectorizer speckle filter must be a whole number"},
      {{"vectorize_filter_speckle="}, "Vectorizer speckle filter must be a whole number"},
      {{"vectorize_filter_speckle=+"}, "Vectorizer speckle filter must be a whole number"},
      {{"vectorize_corner_threshold=-5"}, "Vectorizer corner threshold must be between 0 and 180"},
      {{"vectorize_color_precision=4.5"}, "Vectorizer color precision must be a number"},
      {{"vectorize_color_precision=+-4"}, "Vectorizer color precision must be a number"},
      {{"vectorize_color_precision=2147483648"}, "Vectorizer color precision must be a number"},
      {{"vectorize_layer_difference=0"}, "Vectorizer layer difference must be between 1 and 255"},
      {{"vectorize_segment_length=3.4"}, "Vectorizer segment length must be between 3.5 and 10"},
      {{"vectorize_segment_length=nan"}, "Vectorizer segment length must be between 3.5 and 10"},
      {{"vectorize_segment_length=-Infinity"}, "Vectorizer segment length must be between 3.5 and 10"},
      {{"vectorize_segment_length=1e999"}, "Vectorizer segment length must be between 3.5 and 10"},
      {{"vectorize_segment_length=0x5"}, "Vectorizer segment length must be a number"},
      {{"vectorize_segment_length=nan(1)"}, "Vectorizer segment length must be a number"},
      {{"vectorize_segment_length=five"}, "Vectorizer segment length must be a number"},
      // A key's value is the next item exactly as it stands, dashes and all.
      {{"vectorize_max_iterations", "-5"}, "Vectorizer max iterations must be a whole number"},
      {{"vectorize_max_iterations=0"}, "Vectorizer max iterations must be between 1 and 20"},
      {{"vectorize_splice_threshold=181"}, "Vectorizer splice threshold must be between 0 and 180"},
      {{"vectorize_path_precision=7"}, "Vectorizer path precision must be between 0 and 6"},
      {{"vectorize_path_precision=4294967296"}, "Vectorizer path precision must be a whole number"},
      {{"vectorize_path_precision=auto"}, "Vectorizer path precision must be a whole number"},
  };
  for (const auto& [items, message] : cases) {
    auto read = read_trace_options(items);
    // The first item labels the case, so each list in this table needs at least one. Stopping here
    // also keeps error() from being asked of a successful read.
    ASSERT_FALSE(read) << items[0];
    EXPECT_EQ(read.error(), message);
  }
}

// Covers the lookup by itself, with values returned as raw text before any trimming, number
// reading or bounds.
TEST(TraceOptions, FindingAnOptionTakesTheFirstItemThatNamesAKey) {
  // The items are walked in order and each is tested against the whole key list. The length
  // threshold is the first key asked for, but the segment length is the first item that matches,
  // so the answer is 5 and not 6.
  EXPECT_EQ(find_vector_option({"vectorize_segment_length=5", "vectorize_length_threshold=6"},
                               {"vectorize_length_threshold", "vectorize_segment_length"}),
            "5");
  // An item of dashes only names nothing; a value item is still examined as an item.
  EXPECT_EQ(find_vector_option({"---", "x", "vectorize_mode", "vectorize_mode=pixel"}, {"vectorize_mode"}),
            "vectorize_mode=pixel");
  // An empty value is a found value: the search ends there instead of going on to pixel, and the
  // result differs from nullopt. What emptiness means is left to the reader, which takes it as no
  // preset but rejects it for the speckle filter.
  EXPECT_EQ(find_vector_option({"vectorize_mode=", "vectorize_mode=pixel"}, {"vectorize_mode"}), "");
  // "key=..." with another key is skipped, not tried as a bare key.
  EXPECT_EQ(find_vector_option({"other=vectorize_mode", "pixel"}, {"vectorize_mode"}), std::nullopt);
}

}  // namespace
}  // namespace vxl::vector
