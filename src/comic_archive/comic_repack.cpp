/*
 * Turns a RAR comic into a ZIP or tar holding only its pages. The listing pass walks the headers,
 * rejects what cannot be converted and builds a plan indexed by archive position. The writing pass
 * walks the headers again beside a decoder, checks each entry against the plan, and hands named
 * pages to a sink that hides which layout is written. Both readers must advance by one entry per
 * round, or headers and data would no longer belong together.
 */
#include "comic_archive/comic_repack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <optional>
#include <vector>

#include "comic_archive/archive_writers.hpp"
#include "comic_archive/page_order.hpp"
#include "comic_archive/rar_decoder.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace vxl::comic_archive {

namespace {

// Lower case is required: page_extension lowers the name's ASCII letters and then compares for
// equality.
constexpr std::array<std::string_view, 9> kPageExtensions{"jpg", "jpeg", "png",  "gif", "bmp",
                                                          "tif", "tiff", "webp", "avif"};

constexpr std::string_view kChanged = "The comic changed during conversion; please retry";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The prefix lets each pass word its own message; a failure to read the file and one to parse its
// start are reported alike, as errors of the open phase.
Result<RarHeaderReader> open_headers(const std::string& input, std::string_view prefix) {
  auto bytes = rar_file_bytes(input);
  if (!bytes) return fail(std::string(prefix) + rar_error_text(bytes.error(), RarPhase::Open));
  auto reader = RarHeaderReader::open(std::move(*bytes));
  if (!reader) return fail(std::string(prefix) + rar_error_text(reader.error(), RarPhase::Open));
  return std::move(*reader);
}

}  // namespace

// Encryption, volumes and the entry count are checked for every entry, page or not, while the size
// limits count pages alone.
Result<ComicPlan> plan_comic_pages(const std::string& input) {
  auto reader = VXL_TRY(open_headers(input, "Could not open CBR: "));
  ComicPlan plan;
  std::vector<PageOrderItem> pages;
  std::vector<std::string> extensions;
  std::uint64_t total = 0;
  for (std::uint64_t n = 0;; ++n) {
    auto next = reader.next();
    if (!next) return fail("Could not inspect CBR: " + rar_error_text(next.error(), RarPhase::Header));
    if (!*next) break;
    // Tested after the end-of-archive check, so exactly 100,000 entries pass (the last has n =
    // 99,999) and the next one fails.
    if (n > kComicEntryLimit - 1) return fail("The comic contains too many entries");
    const RarEntry& entry = **next;
    if (entry.flags & kRarEncrypted) return fail("Password-protected comics are not supported");
    if (entry.flags & (kRarSplitBefore | kRarSplitAfter))
      return fail("Multi-volume comics are not supported; combine the volumes first");
    if (auto extension = page_extension(entry); !extension.empty()) {
      if (entry.unpacked_size > kComicPageLimit) return fail("A comic page exceeds the 128 MiB per-page limit");
      // Subtracting keeps the sum from overflowing, and total never exceeds the limit, so the
      // difference cannot wrap. With 100 MiB left, a page of 100 MiB passes and one of 120 MiB
      // fails.
      if (entry.unpacked_size > kComicTotalLimit - total)
        return fail("The comic exceeds the 16 GiB expanded-size limit");
      total += entry.unpacked_size;
      // The position counts all entries, whereas pages and extensions run in parallel by page
      // index; both must be pushed together.
      pages.push_back({entry.name, n});
      extensions.push_back(std::move(extension));
    }
    // libarchive's reader of the RAR 1.5-4 layout takes an entry named like the one before it
    // for the next volume's part of that file, and reads the two as one: the other reader keeps
    // each entry a page of its own.
    const bool repeats_name = !plan.entries.empty() && plan.entries.back().name == entry.name;
    // Comes after the name comparison, which needs the previous entry at the back of the list. One
    // entry that needs the legacy decoder switches the whole archive to it.
    plan.entries.push_back({entry.name, entry.unpacked_size});
    if (rar_entry_needs_legacy_decoder(entry) || (entry.legacy_layout && repeats_name)) plan.legacy = true;
    if (auto skipped = reader.skip(); !skipped)
      return fail("Could not inspect CBR: " + rar_error_text(skipped.error(), RarPhase::Process));
  }
  if (pages.empty()) return fail("No images found in comic archive");

  // Entries that are not pages keep an empty optional, which tells copy_pages to skip them.
  plan.output_names.resize(plan.entries.size());
  auto order = reading_order(pages);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto index = order[k];
    // For "p10.png", "notes.txt", "p2.jpg" the order is page 1, then page 0: position 2 becomes
    // "0001.jpg", position 0 becomes "0002.png", and position 1 stays unnamed.
    plan.output_names[pages[index].position] = page_file_name(k + 1, extensions[index]);
  }
  plan.pages = pages.size();
  return plan;
}

namespace {

// One writer for either layout.
class PageSink {
 public:
  // Exactly one of the two writers is set on success. An existing output file is emptied at once.
  static Result<PageSink> create(const std::string& output, bool zip) {
    PageSink sink;
    sink.m_file.reset(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!sink.m_file) return fail("Could not create comic output: " + platform::last_os_error_text());
    if (zip) {
      // ZipWriter closes the descriptor it is given, so it gets a duplicate, which shares the file
      // position. The sink keeps its own and can report an error from closing it. TarWriter only
      // borrows, so it needs no duplicate.
      platform::UniqueFd duplicate(::fcntl(sink.m_file.get(), F_DUPFD_CLOEXEC, 0));
      if (!duplicate) return fail(platform::last_os_error_text());
      sink.m_zip.emplace(std::move(duplicate));
    } else {
      sink.m_tar.emplace(sink.m_file.get());
    }
    return sink;
  }
  Result<void> add(std::string_view name, std::span<const std::uint8_t> bytes) {
    // ZIP entries are dated at the moment of writing, not with a date from the RAR.
    if (m_zip) return m_zip->add(name, bytes, std::time(nullptr));
    return m_tar->add(name, bytes);
  }
  Result<void> finish() {
    auto finished = m_zip ? m_zip->finish() : m_tar->finish();
    if (!finished) return finished;
    // The writers go first: the ZIP's duplicate is released and the tar's borrowed number is
    // dropped before the file itself is closed.
    m_zip.reset();
    m_tar.reset();
    if (!m_file.close()) return std::unexpected(platform::last_os_error_text());
    return {};
  }

 private:
  platform::UniqueFd m_file;
  std::optional<ZipWriter> m_zip;
  std::optional<TarWriter> m_tar;
};

// The headers say what each entry should be and the decoder supplies the bytes. Nothing reaches
// the sink before name, size and, where given, CRC agree.
Result<void> copy_pages(const std::string& input, const ComicPlan& plan, PageSink& sink) {
  auto headers = open_headers(input, "");
  if (!headers) return std::unexpected(headers.error());
  auto decoder = plan.legacy ? RarDecoder::open_legacy(input) : RarDecoder::open(input);
  if (!decoder) return fail(rar_error_text(decoder.error(), RarPhase::Open));
  std::uint64_t p = 0;
  for (;; ++p) {
    auto next = headers->next();
    if (!next) return fail("Could not read CBR: " + rar_error_text(next.error(), RarPhase::Header));
    if (!*next) break;
    const RarEntry& entry = **next;
    // The bound is tested first because the other two conditions index the plan; an archive that
    // has grown ends here.
    if (p >= plan.entries.size() || entry.name != plan.entries[p].name ||
        entry.unpacked_size != plan.entries[p].unpacked_size)
      return fail(kChanged);
    // The decoder walks the same file headers; an entry it does not see, or sees with another
    // size, means the two readers disagree about the archive.
    auto decoded = decoder->next(entry);
    if (!decoded) return fail("Could not read CBR: " + rar_error_text(decoded.error(), RarPhase::Header));
    if (!*decoded) return fail("Could not read CBR: " + rar_error_text(kRarBadData, RarPhase::Header));
    const auto& name = plan.output_names[p];
    // Link entries carry their target as data, which the decoder does not count as size.
    if (const auto& size = **decoded; name && size && *size != entry.unpacked_size) return fail(kChanged);

    // Both readers skip, even though nothing is written, to stay on the same entry.
    if (!name) {
      if (auto skipped = decoder->skip(); !skipped) return fail(rar_error_text(skipped.error(), RarPhase::Process));
      if (auto skipped = headers->skip(); !skipped) return fail(rar_error_text(skipped.error(), RarPhase::Process));
      continue;
    }
    // The whole page is held in memory; the plan's 128 MiB limit bounds it, since the size was
    // just matched against the plan.
    auto page = decoder->read(entry.unpacked_size);
    if (!page) return fail("Could not read comic page: " + rar_error_text(page.error(), RarPhase::Process));
    if (page->longer || page->bytes.size() != entry.unpacked_size)
      return fail("Comic page size did not match its header");
    // The decoder does not check the CRC of stored entries; a flipped byte must not pass.
    if (entry.crc && crc32_bytes(page->bytes) != *entry.crc)
      return fail("Could not read comic page: " + rar_error_text(kRarBadData, RarPhase::Process));
    VXL_TRY(sink.add(*name, page->bytes));
    // Only the headers skip here: for the decoder, reading the page took the place of skipping it.
    if (auto skipped = headers->skip(); !skipped) return fail(rar_error_text(skipped.error(), RarPhase::Process));
  }
  // An archive that lost entries at its end passes every check in the loop and is caught only by
  // this count.
  if (p < plan.entries.size()) return fail(kChanged);
  return {};
}

}  // namespace

// For Unix, a regular file's 0x81A4 has none of the bits 0x7000 and passes, while a folder's
// 0x41ED has 0x4000 and does not.
std::string page_extension(const RarEntry& entry) {
  if (entry.flags & kRarDirectory || entry.redirection) return {};
  // A Unix mode marks folders, links and special files in the bits 0x7000. On DOS and Windows
  // those bits mean offline, not-indexed and encrypted files, which are pages like any other:
  // there only the folder and reparse-point (link) attributes rule an entry out.
  if (entry.host == RarHost::Unix ? (entry.attributes & 0x7000) != 0 : (entry.attributes & 0x0410) != 0) return {};
  auto dot = entry.name.rfind('.');
  // Without a dot the whole name is the extension, so a file named just "JPG" counts as a page;
  // "cover.jpg.txt" does not, as only the last dot matters.
  std::string extension = dot == std::string::npos ? entry.name : entry.name.substr(dot + 1);
  for (auto& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto known : kPageExtensions) {
    if (extension == known) return extension;
  }
  return {};
}

std::string page_file_name(std::uint64_t number, std::string_view extension) {
  std::string digits = std::to_string(number);
  // Page 7 becomes "0007" and page 12345 stays as it is. The padding keeps up to 9,999 names in
  // order for readers that sort them as plain text.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits + "." + std::string(extension);
}

Result<std::uint64_t> write_comic_pages(const std::string& input, const ComicPlan& plan, const std::string& output,
                                        const std::string& format) {
  // Checked before the sink is created, so an unknown format leaves an existing output file
  // untouched.
  if (format != "cbz" && format != "cbt") return fail("Unsupported native comic output");
  auto sink = VXL_TRY(PageSink::create(output, format == "cbz"));
  VXL_TRY(copy_pages(input, plan, sink));
  // The archive is complete only after this: the closing records are written here, and late write
  // errors can surface.
  VXL_TRY(sink.finish());
  return plan.pages;
}

Result<std::uint64_t> convert_comic_archive(const std::string& input, const std::string& output,
                                            const std::string& format) {
  // Repeats the check in write_comic_pages so that a wrong format fails before the listing pass
  // reads the archive.
  if (format != "cbz" && format != "cbt") return fail("Unsupported native comic output");
  auto plan = VXL_TRY(plan_comic_pages(input));
  return write_comic_pages(input, plan, output, format);
}

}  // namespace vxl::comic_archive
