/*
 * Searches for a hash key and one displacement pair per bucket that together send n keys to n
 * slots without a collision. A try hashes the keys once, groups them into buckets and gives the
 * buckets slots one after another, never moving one already placed. A bucket that fits nowhere
 * ends the try, and the next hash key starts from nothing.
 */
#include "perfect_hash_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "shell/assets/perfect_hash.hpp"
#include "platform/result.hpp"

namespace vxl::assetgen {

namespace {

constexpr std::size_t k_keys_per_pair = 5;
constexpr int k_hash_key_attempts = 64;
constexpr std::size_t k_free = static_cast<std::size_t>(-1);

struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

std::optional<PerfectHash> try_hash_key(std::span<const std::string> keys, std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  // Rounded up, so 11 keys get (11 + 4) / 5 = 3 pairs, and a single key still gets one.
  const std::size_t pair_count = (n + k_keys_per_pair - 1) / k_keys_per_pair;

  std::vector<assets::KeyHash> hashes;
  std::vector<std::vector<std::size_t>> buckets(pair_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(assets::hash_key_text(hash_key, keys[i]));
    buckets[hashes.back().g % pair_count].push_back(i);
  }
  std::vector<std::size_t> order(pair_count);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets are the hardest to fit, so they go while many slots are free. The stable sort
  // keeps equal sizes in bucket order, which makes the result repeatable.
  std::ranges::stable_sort(order, std::greater{}, [&](std::size_t b) { return buckets[b].size(); });

  PerfectHash result{hash_key, std::vector<assets::Displacement>(pair_count), std::vector<std::size_t>(n, k_free)};
  // Slots taken by the displacement being tried, marked with the try's number so nothing
  // needs clearing between tries.
  std::vector<std::uint64_t> tried_in(n, 0);
  // Raised at the start of each try, so the first is number 1 and the zeros in tried_in match
  // none.
  std::uint64_t attempt = 0;
  std::vector<std::size_t> slots;

  auto fits = [&](const std::vector<std::size_t>& bucket, assets::Displacement d) {
    ++attempt;
    slots.clear();
    for (std::size_t key : bucket) {
      const std::size_t slot = assets::slot_of(hashes[key], d, n);
      if (result.key_in_slot[slot] != k_free || tried_in[slot] == attempt) return false;
      tried_in[slot] = attempt;
      slots.push_back(slot);
    }
    return true;
  };

  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) break;  // sorted largest first, so the rest are empty too
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1)
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2)
        if (fits(bucket, {d1, d2})) {
          result.displacements[b] = {d1, d2};
          // The slots are still those of the successful try, in the bucket's order, because placed
          // stops both loops before fits runs again.
          for (std::size_t i = 0; i < bucket.size(); ++i) result.key_in_slot[slots[i]] = bucket[i];
          placed = true;
        }
    if (!placed) return std::nullopt;
  }
  return result;
}

}  // namespace

Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  if (keys.empty()) return std::unexpected("there are no keys to index");
  // Equal keys hash alike under any hash key, so no displacement could part them and the search
  // would use up its attempts in vain.
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    return std::unexpected("the keys are not unique");

  SplitMix64 generator{0x76786c2d61737365ULL};
  for (int i = 0; i < k_hash_key_attempts; ++i)
    if (auto table = try_hash_key(keys, generator.next())) return std::move(*table);
  return std::unexpected(fmt::format("no hash key of {} tried indexes the {} keys", k_hash_key_attempts, keys.size()));
}

}  // namespace vxl::assetgen
