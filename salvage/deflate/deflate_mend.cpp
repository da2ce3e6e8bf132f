// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_mend.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "salvage/deflate/deflate_decoder.h"

namespace tessary {
namespace {

constexpr std::size_t kPointSpacing = 1024;   // output bytes between restart points
constexpr std::uint64_t kSearchBits = 2048 * 8;  // compressed bits tried before a fault
constexpr std::size_t kConfirm = 1024;        // output a change must carry plausibly past the fault
constexpr std::size_t kLeastGain = 256;       // a change that fails again must still gain this much
constexpr std::size_t kFewBytes = 32;         // reading this much further weighs less than rewriting less
constexpr int kMostRounds = 24;
constexpr std::uint64_t kNearMiss = 64;         // bits either side of a kept change tried in its place
constexpr std::size_t kSlack = 64;       // plausible bytes before a fault that damage may still have written
constexpr std::uint64_t kSettle = 2048;  // bits searched further back once a good change is in hand
constexpr std::size_t kMostContenders = 8;  // changes decoded on to the end to choose among
constexpr std::uint32_t kPairPartSize = 64u << 10;  // parts small enough for pairs of changes
constexpr std::uint64_t kPairWindow = 768;          // bits before where decoding stopped, about a block's code tables
constexpr std::uint64_t kPairSpan = 256;            // bits between the two changes of a pair
constexpr std::uint64_t kPairWork = 48'000'000;     // the most a pair search spends, half a file's allowance
// The work of a member's mending, in decoded bytes per byte of the member.
// Our decoder runs a few times slower than zlib's inflate, so this keeps
// the time a good way below a thousand plain inflates.
constexpr std::uint64_t kWorkPerByte = 100;

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(0, data, static_cast<uInt>(size)));
}

class Mender {
 public:
  Mender(std::span<const std::uint8_t> compressed, std::uint32_t size, std::uint32_t crc, const OutputJudge* judge,
         const std::atomic<int>* runningFlag, std::uint64_t workBudget)
      : input_(compressed.begin(), compressed.end()),
        size_(size),
        crc_(crc),
        judge_(judge),
        running_(runningFlag),
        budget_(workBudget),
        workLeft_(workBudget) {}

  DeflateMend Run() {
    DeflateMend result;
    for (int round = 0; MayGoOn(); ++round) {
      DecodeReference();
      if (fault_ == size_ && Crc(ref_.data(), size_) == crc_) {
        result.whole = true;
        break;
      }
      if (fault_ == size_ || round == kMostRounds) break;  // plausible to the end: nothing left to point at
      auto flip = SearchBefore(fault_);
      if (!flip) {
        const auto pair = SearchPairs();
        if (!pair) break;
        Flip(pair->first);
        Flip(pair->second);
        result.flippedBits.push_back(pair->first);
        result.flippedBits.push_back(pair->second);
        continue;
      }
      Flip(*flip);
      result.flippedBits.push_back(*flip);
    }
    if (!result.whole && fault_ == size_ && !result.flippedBits.empty()) result.whole = Refine(result.flippedBits);
    result.stopped = stopped_;
    result.plausibleToEnd = fault_ == size_;
    result.workSpent = budget_ - workLeft_;
    ref_.resize(refOut_);
    result.data = std::move(ref_);  // the mender is done with it: no second copy of a large part
    return result;
  }

 private:
  void Flip(std::uint64_t bit) { input_[bit >> 3] ^= static_cast<std::uint8_t>(1u << (bit & 7)); }

  void Spend(const DecodePoint& from, const DecodePoint& to) {
    const std::uint64_t cost = TrialWork(from, to);
    workLeft_ = workLeft_ > cost ? workLeft_ - cost : 0;
  }

  bool MayGoOn() {
    if (running_ && running_->load() == 0) stopped_ = true;
    if (workLeft_ == 0) stopped_ = true;
    return !stopped_;
  }

  // A change kept because the output went on plausibly may sit a few bits
  // off the real fault, leaving a slightly wrong stretch behind: try its
  // neighbours in its place, and keep the one whose CRC-32 matches.
  bool Refine(std::vector<std::uint64_t>& flips) {
    const std::uint64_t bits = input_.size() * 8ull;
    for (std::uint64_t& kept : flips) {
      const std::uint64_t low = kept > kNearMiss ? kept - kNearMiss : 0;
      const std::uint64_t high = std::min(bits, kept + kNearMiss + 1);
      for (std::uint64_t other = low; other < high; ++other) {
        if (other == kept) continue;
        if (!MayGoOn()) return false;
        Flip(kept);
        Flip(other);
        if (DecodesWhole(std::min(kept, other))) {
          kept = other;
          DecodeReference();
          return true;
        }
        Flip(other);
        Flip(kept);
      }
    }
    return false;
  }

  // Puts the reference's first `count` bytes in the trial buffer.
  void CopyReference(std::size_t count) {
    if (trial_.size() < count) trial_.resize(count);
    std::copy_n(ref_.begin(), count, trial_.begin());
  }

  // Whether decoding again from before `bit` gives the member whole.
  bool DecodesWhole(std::uint64_t bit) {
    const DecodePoint& from = points_[PointBefore(bit)];
    CopyReference(from.out);
    DeflateDecoder decoder(input_, trial_, size_);
    const InflateStatus status = decoder.Run(from, kNoLimit);
    Spend(from, decoder.at());
    return status == InflateStatus::Ended && decoder.at().out == size_ && Crc(trial_.data(), size_) == crc_;
  }

  // How far a decode's output is good: up to its first implausible byte,
  // and clean when the stream also went on to `limit` or ended at the size.
  struct Reach {
    std::size_t good;
    bool clean;
  };
  Reach Judge(InflateStatus status, std::size_t out, std::size_t limit, OutputJudge* judge,
              const std::uint8_t* data, std::size_t from) const {
    const bool clean = (status == InflateStatus::Limit && out >= limit) || (status == InflateStatus::Ended && out == size_);
    std::size_t good = out;
    if (judge) good = from + judge->Feed(data + from, out - from);
    return {good, clean && good == out};
  }

  void DecodeReference() {
    points_.Clear();
    DeflateDecoder decoder(input_, ref_, size_);
    const InflateStatus status = decoder.Run({}, kNoLimit, &points_, kPointSpacing);
    refOut_ = decoder.at().out;
    refStopBit_ = decoder.at().bit;
    Spend({}, decoder.at());
    const std::unique_ptr<OutputJudge> judge = judge_ ? judge_->Clone() : nullptr;
    const Reach reach = Judge(status, refOut_, kNoLimit, judge.get(), ref_.data(), 0);
    fault_ = reach.clean ? size_ : reach.good;
  }

  std::size_t PointBefore(std::uint64_t bit) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), bit,
                               [](std::uint64_t b, const DecodePoint& p) { return b < p.bit; });
    return it == points_.begin() ? 0 : static_cast<std::size_t>(it - points_.begin()) - 1;
  }

  // The compressed bit at which the output reaches `out`.
  std::uint64_t BitOf(std::size_t out) {
    auto it = std::upper_bound(points_.begin(), points_.end(), out,
                               [](std::size_t o, const DecodePoint& p) { return o < p.out; });
    const DecodePoint& from = it == points_.begin() ? points_.front() : *(it - 1);
    DeflateDecoder decoder(input_, ref_, size_);
    decoder.Run(from, out);
    Spend(from, decoder.at());
    return std::min<std::uint64_t>(decoder.at().bit, input_.size() * 8ull);
  }

  // A change found by the search: how far its output stays plausible, and
  // how much of the plausible output before the fault it rewrites.
  struct Candidate {
    std::uint64_t bit = 0;
    std::size_t reach = 0;
    std::size_t rewritten = 0;
    bool clean = false;
  };

  // The better of two changes that both carry the output well past the
  // fault: the one that leaves more of the output before the fault as it
  // was. Plausible output is evidence: a change in a block's code tables may
  // turn it into other plausible output and still read on, where the true
  // change sits just before the first implausible byte. Then the one that
  // reads further; where one reads only a token or two further, the one
  // that rewrites less.
  static bool Better(const Candidate& a, const Candidate& b) {
    auto rewrote = [](const Candidate& c) { return c.rewritten > kSlack ? c.rewritten : 0; };
    if (rewrote(a) != rewrote(b)) return rewrote(a) < rewrote(b);
    if (a.clean != b.clean) return a.clean;
    const std::size_t apart = a.reach > b.reach ? a.reach - b.reach : b.reach - a.reach;
    if (apart < kFewBytes && a.rewritten != b.rewritten) return a.rewritten < b.rewritten;
    return a.reach > b.reach;
  }

  // Tries single-bit changes before the fault at output `fault`, nearest
  // first. A change that carries the output plausibly well past the fault
  // while rewriting next to nothing before it is taken at once, unless a
  // better one was seen; otherwise the best of those that gained enough (see
  // Better), looking no further back than kSettle bits behind one that
  // is clean or rewrites next to nothing.
  std::optional<std::uint64_t> SearchBefore(std::size_t fault) {
    if (points_.empty()) return std::nullopt;
    // The faulty symbol itself is tried too: its bits follow the point where
    // its output would start.
    const std::uint64_t end = std::min<std::uint64_t>(BitOf(fault) + kLongestSymbol, input_.size() * 8ull);
    const std::uint64_t low = end > kSearchBits ? end - kSearchBits : 0;
    const std::size_t base = PointBefore(low);
    const std::size_t last = PointBefore(end);
    std::vector<std::unique_ptr<OutputJudge>> snapshots;
    if (judge_) {
      const std::unique_ptr<OutputJudge> judge = judge_->Clone();
      std::size_t fed = 0;
      for (std::size_t k = base; k <= last; ++k) {
        fed += judge->Feed(ref_.data() + fed, points_[k].out - fed);
        snapshots.push_back(judge->Clone());
      }
    }
    CopyReference(refOut_);
    std::size_t dirtyFrom = refOut_;
    const std::size_t limit = std::min<std::size_t>(size_, fault + kConfirm);
    std::optional<Candidate> best;
    std::vector<Candidate> contenders;
    std::optional<std::uint64_t> settledAt;  // the first change seen that is clean or rewrites next to nothing
    for (std::uint64_t bit = end; bit-- > low;) {
      if (!MayGoOn()) return std::nullopt;
      if (settledAt && *settledAt - bit > kSettle) break;
      const std::size_t k = PointBefore(bit);
      const DecodePoint& from = points_[k];
      if (dirtyFrom < from.out) std::memcpy(trial_.data() + dirtyFrom, ref_.data() + dirtyFrom, from.out - dirtyFrom);
      dirtyFrom = std::min(dirtyFrom, from.out);
      Flip(bit);
      DeflateDecoder decoder(input_, trial_, size_);
      const InflateStatus status = decoder.Run(from, limit == size_ ? kNoLimit : limit);
      Flip(bit);
      const std::size_t out = decoder.at().out;
      Spend(from, decoder.at());
      const std::unique_ptr<OutputJudge> judge = judge_ ? snapshots[k - base]->Clone() : nullptr;
      const Reach reach = Judge(status, out, limit, judge.get(), trial_.data(), from.out);
      if (!reach.clean && reach.good < fault + kLeastGain) continue;
      const Candidate candidate{bit, reach.good, fault - FirstDifference(from.out, std::min(out, fault)), reach.clean};
      if (candidate.clean) Contend(contenders, candidate);
      if (!settledAt && (candidate.clean || candidate.rewritten <= kSlack)) settledAt = bit;
      if (best && !Better(candidate, *best)) continue;
      if (candidate.clean && candidate.rewritten <= kSlack) return bit;
      best = candidate;
    }
    if (!best) return std::nullopt;
    if (best->rewritten <= kSlack) return best->bit;
    return FurthestReading(contenders, snapshots, base).value_or(best->bit);
  }

  // Keeps the kMostContenders best changes seen, by Better.
  static void Contend(std::vector<Candidate>& contenders, const Candidate& candidate) {
    auto at = std::find_if(contenders.begin(), contenders.end(), [&](const Candidate& c) { return Better(candidate, c); });
    contenders.insert(at, candidate);
    if (contenders.size() > kMostContenders) contenders.pop_back();
  }

  // Where every change rewrites some of the plausible output before the
  // fault (the damage wrote more than kSlack plausible bytes), how much each
  // rewrites tells little: of the changes that read cleanly past the fault,
  // one a few bits off the true change often reads as well for a while and
  // breaks a little further on, where the true one reads on to the next
  // damage. So each of those is decoded on without a limit, and the one whose
  // output stays plausible furthest is taken; among equals, the better by
  // Better.
  std::optional<std::uint64_t> FurthestReading(const std::vector<Candidate>& contenders,
                                               const std::vector<std::unique_ptr<OutputJudge>>& snapshots,
                                               std::size_t base) {
    if (contenders.size() < 2) return std::nullopt;
    std::optional<std::uint64_t> chosen;
    std::size_t furthest = 0;
    for (const Candidate& candidate : contenders) {
      if (!MayGoOn()) return std::nullopt;
      const std::size_t k = PointBefore(candidate.bit);
      const DecodePoint& from = points_[k];
      CopyReference(from.out);
      Flip(candidate.bit);
      DeflateDecoder decoder(input_, trial_, size_);
      const InflateStatus status = decoder.Run(from, kNoLimit);
      Flip(candidate.bit);
      Spend(from, decoder.at());
      const std::unique_ptr<OutputJudge> judge = judge_ ? snapshots[k - base]->Clone() : nullptr;
      const Reach reach = Judge(status, decoder.at().out, kNoLimit, judge.get(), trial_.data(), from.out);
      const std::size_t read = reach.clean ? std::size_t{size_} + 1 : reach.good;
      if (!chosen || read > furthest) {
        chosen = candidate.bit;
        furthest = read;
      }
    }
    return chosen;
  }

  // Where no single change helps a small part, two changes close together
  // may: two flips inside one block's code tables leave it invalid whichever
  // one alone is undone. Pairs are tried from the first bad byte back to
  // kPairWindow bits before it, within kPairSpan bits of each other, and only a pair that makes the part whole by its CRC-32 is taken:
  // with two changes to choose, plausible output alone proves too little.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> SearchPairs() {
    if (size_ > kPairPartSize || points_.empty()) return std::nullopt;
    const std::uint64_t bits = input_.size() * 8ull;
    // Both changes lie before the symbol that gave the first bad byte; where
    // decoding stopped without one, the second may lie a little after that.
    const std::uint64_t end =
        std::min(bits, refOut_ > fault_ ? BitOf(fault_ + 1) + kLongestSymbol : refStopBit_ + kPairSpan);
    const std::uint64_t low = end > kPairWindow ? end - kPairWindow : 0;
    const std::uint64_t stopAt = workLeft_ > kPairWork ? workLeft_ - kPairWork : 0;
    for (std::uint64_t first = end; first-- > low;) {
      for (std::uint64_t second = first; second-- > low && first - second <= kPairSpan;) {
        if (!MayGoOn() || workLeft_ <= stopAt) return std::nullopt;
        Flip(first);
        Flip(second);
        const bool whole = DecodesWhole(second);
        Flip(second);
        Flip(first);
        if (whole) return std::pair{second, first};
      }
    }
    return std::nullopt;
  }

  // The first output byte in [from, to) where the trial differs from the
  // reference; `to` when none does.
  std::size_t FirstDifference(std::size_t from, std::size_t to) const {
    while (from < to && trial_[from] == ref_[from]) ++from;
    return from;
  }

  std::vector<std::uint8_t> input_;
  std::uint32_t size_;
  std::uint32_t crc_;
  const OutputJudge* judge_;
  const std::atomic<int>* running_;
  std::vector<std::uint8_t> ref_;
  std::vector<std::uint8_t> trial_;
  std::uint64_t budget_;
  std::uint64_t workLeft_;
  bool stopped_ = false;
  RestartPoints points_;
  std::size_t refOut_ = 0;
  std::uint64_t refStopBit_ = 0;  // where the reference decode stopped
  std::size_t fault_ = 0;
};

}  // namespace

DeflateMend MendDeflate(std::span<const std::uint8_t> compressed, std::uint32_t size, std::uint32_t crc32,
                        const OutputJudge* judge, const std::atomic<int>* runningFlag, std::uint64_t workBudget) {
  return Mender(compressed, size, crc32, judge, runningFlag, workBudget).Run();
}

std::uint64_t MendingBudget(std::uint32_t size) { return kWorkPerByte * size; }

}  // namespace tessary
