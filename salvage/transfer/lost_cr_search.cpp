// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/transfer/lost_cr_search.h"

#include <zlib.h>

#include <vector>

#include "salvage/transfer/crc_splice.h"

namespace tessary {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// How far before the first fault a lost CR is looked for, and how many LF
// bytes there are tried: decoding a stream a byte short goes wrong within
// a few hundred bytes.
constexpr std::size_t kFaultWindow = 8 * 1024;
constexpr std::size_t kMostCandidates = 48;
// Output a CR put back must carry decoding plausibly past the fault to be
// taken without trying the others.
constexpr std::size_t kConfirm = 16 * 1024;
constexpr std::size_t kPastEveryFault = static_cast<std::size_t>(-1);
// Past two lost CRs the choices of a stored member grow too many to try.
constexpr std::size_t kMostStoredMissing = 2;
constexpr std::size_t kCombinationsPerTrial = 4096;
// Choices of a Deflate member's LF bytes few enough to try every one, each
// an inflate, within the trials a member gets.
constexpr std::uint64_t kMostChoices = 190;

std::string RestoredText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " CR byte" : " CR bytes") + " put back";
}

std::vector<std::size_t> LfPositions(std::span<const std::uint8_t> data) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (data[i] == kLf) at.push_back(i);
  return at;
}

std::vector<std::uint8_t> WithCrsAt(std::span<const std::uint8_t> data, const std::vector<std::size_t>& lfs) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + lfs.size());
  std::size_t from = 0;
  for (std::size_t lf : lfs) {
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(lf));
    out.push_back(kCr);
    from = lf;
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
  return out;
}

class StoredCrSearch {
 public:
  StoredCrSearch(std::span<const std::uint8_t> data, DataCheck& check)
      : data_(data), crcs_(data), lfs_(LfPositions(data)), check_(check) {}

  std::optional<std::vector<std::size_t>> Find(std::size_t missing) {
    std::vector<std::size_t> chosen;
    return Choose(missing, 0, 0, crcs_.Of(0, 0), chosen) ? std::optional(chosen) : std::nullopt;
  }

 private:
  // Chooses `left` more LF bytes from the `first`th on, the data from `from`
  // on still to come after the CRC-32 `sofar`.
  bool Choose(std::size_t left, std::size_t first, std::size_t from, std::uint32_t sofar,
              std::vector<std::size_t>& chosen) {
    const std::size_t size = data_.size();
    if (left == 0) {
      if (++combinations_ % kCombinationsPerTrial == 0 && !check_.Trial()) return false;
      return check_.Witnessed(CrcSplice::Join(sofar, crcs_.Of(from, size), size - from));
    }
    for (std::size_t i = first; i + left <= lfs_.size() && !check_.Exhausted(); ++i) {
      const std::size_t lf = lfs_[i];
      const std::uint32_t upToCr = CrcSplice::Join(CrcSplice::Join(sofar, crcs_.Of(from, lf), lf - from), crOnly_, 1);
      chosen.push_back(lf);
      if (Choose(left - 1, i + 1, lf, upToCr, chosen)) return true;
      chosen.pop_back();
    }
    return false;
  }

  std::span<const std::uint8_t> data_;
  CrcSplice crcs_;
  std::vector<std::size_t> lfs_;
  DataCheck& check_;
  const std::uint32_t crOnly_ = static_cast<std::uint32_t>(crc32(0, &kCr, 1));
  std::uint64_t combinations_ = 0;
};

// How far decoding reads well with a CR put back before the LF at `lf`, in
// input bytes; reading well past output `confirmAt` counts as past every
// fault.
std::size_t ReachWithCrAt(std::span<const std::uint8_t> data, std::size_t lf, std::size_t confirmAt, DataCheck& check) {
  const std::vector<std::uint8_t> trial = WithCrsAt(data, {lf});
  const std::optional<DataCheck::Fault> fault = check.FirstFault(trial, confirmAt);
  return fault ? fault->input : kPastEveryFault;
}

// The number of ways to choose `k` of `n`, or `cap` when it is more.
std::uint64_t Choices(std::uint64_t n, std::uint64_t k, std::uint64_t cap) {
  if (k > n) return 0;
  std::uint64_t ways = 1;
  for (std::uint64_t i = 1; i <= k; ++i) {
    ways = ways * (n - k + i) / i;
    if (ways > cap) return cap;
  }
  return ways;
}

// Every choice of LF bytes tried, where there are few: a stream with no
// judge of its output may read on long past a lost byte before it fails,
// so where it fails says little of where the byte was lost.
std::optional<std::vector<std::size_t>> TryEveryChoice(std::span<const std::uint8_t> data, std::size_t missing,
                                                       DataCheck& check) {
  const std::vector<std::size_t> lfs = LfPositions(data);
  std::vector<std::size_t> pick(missing);
  for (std::size_t i = 0; i < missing; ++i) pick[i] = i;
  while (!check.Exhausted()) {
    std::vector<std::size_t> chosen;
    for (std::size_t i : pick) chosen.push_back(lfs[i]);
    if (check.Proves(WithCrsAt(data, chosen))) return chosen;
    // The next choice in lexicographic order.
    std::size_t i = missing;
    while (i > 0 && pick[i - 1] == lfs.size() - missing + i - 1) --i;
    if (i == 0) break;
    ++pick[i - 1];
    for (std::size_t j = i; j < missing; ++j) pick[j] = pick[j - 1] + 1;
  }
  return std::nullopt;
}

// Of the LF bytes before the fault, nearest first, the one a CR before
// which lets decoding read on furthest; the first that reads well far past
// the fault is taken at once.
std::optional<std::size_t> BestLfBefore(const std::vector<std::uint8_t>& data, const DataCheck::Fault& fault,
                                        std::size_t floor, DataCheck& check) {
  std::optional<std::size_t> best;
  std::size_t bestReach = fault.input;
  std::size_t tried = 0;
  for (std::size_t lf = std::min(fault.input + 2, data.size()); lf-- > floor && tried < kMostCandidates;) {
    if (data[lf] != kLf || (lf > 0 && data[lf - 1] == kCr)) continue;
    if (fault.input - std::min(fault.input, lf) > kFaultWindow) break;
    ++tried;
    const std::size_t reach = ReachWithCrAt(data, lf, fault.output + kConfirm, check);
    if (reach == kPastEveryFault) return lf;
    if (reach > bestReach) {
      best = lf;
      bestReach = reach;
    }
  }
  return best;
}

std::optional<RestoredData> RestoreDeflatedCrs(std::span<const std::uint8_t> data, std::size_t missing,
                                               DataCheck& check) {
  if (Choices(LfPositions(data).size(), missing, kMostChoices + 1) <= kMostChoices) {
    const std::optional<std::vector<std::size_t>> lfs = TryEveryChoice(data, missing, check);
    return lfs ? std::optional(RestoredData{WithCrsAt(data, *lfs), RestoredText(missing)}) : std::nullopt;
  }
  std::vector<std::uint8_t> current(data.begin(), data.end());
  std::size_t floor = 0;  // CRs are put back in stream order
  for (std::size_t put = 0; put < missing; ++put) {
    const std::optional<DataCheck::Fault> fault = check.FirstFault(current);
    if (!fault) return std::nullopt;
    const std::optional<std::size_t> lf = BestLfBefore(current, *fault, floor, check);
    if (!lf) return std::nullopt;
    current = WithCrsAt(current, {*lf});
    floor = *lf + 2;
  }
  if (!check.Proves(current)) return std::nullopt;
  return RestoredData{std::move(current), RestoredText(missing)};
}

}  // namespace

std::optional<RestoredData> RestoreLostCrs(std::span<const std::uint8_t> data, std::size_t missing, DataCheck& check) {
  // Each lost CR left its LF behind.
  if (missing == 0 || missing > LfPositions(data).size()) return std::nullopt;
  if (check.deflated()) return RestoreDeflatedCrs(data, missing, check);
  if (missing > kMostStoredMissing) return std::nullopt;
  StoredCrSearch search(data, check);
  const std::optional<std::vector<std::size_t>> lfs = search.Find(missing);
  if (!lfs) return std::nullopt;
  return RestoredData{WithCrsAt(data, *lfs), RestoredText(missing)};
}

}  // namespace tessary
