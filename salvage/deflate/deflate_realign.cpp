// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/deflate/deflate_realign.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "salvage/deflate/deflate_decoder.h"
#include "salvage/deflate/deflate_mend.h"

namespace tessary {

std::optional<ByteRange> FirstWipedStretch(std::span<const std::uint8_t> compressed, std::size_t last) {
  constexpr std::size_t kZeroRun = 16;  // zero bytes in a row: a wiped stretch, not Deflate data
  for (std::size_t i = 0; i < compressed.size() && i <= last;) {
    if (compressed[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < compressed.size() && compressed[j] == 0) ++j;
    if (j - i >= kZeroRun) return ByteRange{i, j};
    i = j;
  }
  return std::nullopt;
}
namespace {

// Where the ideas come from:
// - R. Brown, "Reconstructing corrupt DEFLATEd files" (DFRWS 2011) and its
//   follow-up "Improved recovery and reconstruction of DEFLATEd files"
//   (DFRWS 2013): past a corrupted stretch, decoding resumes inside the same
//   block, whose Huffman codes are known, and output copied from the lost
//   stretch is carried as unknown bytes rather than guessed.
// - pugz (Kerbiriou and Chikhi): a decode started at a guessed bit soon falls
//   into step with the true symbol boundaries, so decodes from neighbouring
//   guesses agree from some point on.
// - rapidgzip (Knespel and Brunst): its block finder's strict check of a
//   dynamic block header, and its marked window (DeflateDecoder::MarkKnown).
// - zlib's puff.c: the decoder itself.

constexpr std::size_t kHeadSpacing = 64;     // output bytes between the head's restart points
constexpr std::size_t kWindow = 32768;       // the farthest a back-reference reaches
constexpr std::size_t kZeroSlack = 64;       // a wiped stretch this far past the fault is still its cause
// Damage other than a wipe often decodes to plausible bytes for a while
// before the output breaks; so much of the head before the break is not
// trusted.
constexpr std::size_t kHeadDoubt = 256;
// Nor is it known where such damage ends: decoding resumes this many bits
// past the break, so that the decodes tried start beyond it.
constexpr std::uint64_t kResumeDoubt = 512;
constexpr std::size_t kJoinChunk = 64;       // output between checks whether a trial fell into step
// Decodes from neighbouring bits fall into step within a few symbols; one
// that has not within this much output is taken to go its own way. Only so
// far are a decode's symbol boundaries kept.
constexpr std::size_t kStepReach = 65536;
constexpr std::uint64_t kWorkPerHeader = 16;

// Whether the known bytes of [from, to) could be a text part's: valid UTF-8
// without control characters. A character cut by unknown bytes is let be.
bool KnownLooksLikeText(const std::uint8_t* data, const std::uint8_t* known, std::size_t from, std::size_t to) {
  int continuation = -1;  // -1: after unknown bytes, where a character's tail may be left
  for (std::size_t i = from; i < to; ++i) {
    if (!known[i]) {
      continuation = -1;
      continue;
    }
    const std::uint8_t c = data[i];
    if ((c & 0xC0) == 0x80) {
      if (continuation == 0) return false;
      if (continuation > 0) --continuation;
      continue;
    }
    if (continuation > 0) return false;
    continuation = 0;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    } else if (c >= 0xC2 && c <= 0xDF) {
      continuation = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      continuation = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      continuation = 3;
    } else {
      return false;
    }
  }
  return true;
}

// Whether every stretch of known bytes in [from, to) could be a piece of
// the member. A rest placed wrongly copies from wrong places in the head,
// which seldom stays plausible for long.
bool KnownPiecesPlausible(const OutputJudge& judge, const std::uint8_t* data, const std::uint8_t* known,
                          std::size_t from, std::size_t to) {
  for (std::size_t begin = from; begin < to;) {
    if (!known[begin]) {
      ++begin;
      continue;
    }
    std::size_t end = begin;
    while (end < to && known[end]) ++end;
    if (judge.Fragment()->Feed(data + begin, end - begin) != end - begin) return false;
    begin = end;
  }
  return true;
}

// A decode of the rest of the stream, started after the damage with nothing
// known before it: kWindow unknown bytes, then its output.
struct Tail {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> known;
  RestartPoints points;  // every symbol boundary on its way, as far as the budget holds them
  std::size_t end = 0;
};

// Where decoding resumes, and how much output follows to the stream's end.
struct Resume {
  DecodePoint point;
  std::size_t length = 0;
};

// The most output `bits` compressed bits can give: a 258-byte match coded
// in two bits, 1032 bytes a byte.
std::uint64_t MostOutputOf(std::uint64_t bits) { return MostDeflateOutput(bits / 8); }

class Realigner {
 public:
  Realigner(std::span<const std::uint8_t> compressed, std::uint32_t size, const OutputJudge& judge,
            const std::atomic<int>* runningFlag, std::uint64_t workBudget, std::uint64_t lostBytes)
      : input_(compressed), size_(size), judge_(judge), running_(runningFlag), workLeft_(workBudget),
        lostBits_(lostBytes * 8) {}

  std::optional<GappedBytes> Run() {
    if (size_ == 0 || input_.empty() || !MayGoOn() || !DecodeHead()) return std::nullopt;
    std::optional<Resume> resume = ResumeInBlock();
    if (!resume && !stopped_) resume = ResumeAtHeader();
    if (!resume) return std::nullopt;
    return Place(*resume);
  }

 private:
  void Spend(std::uint64_t cost) { workLeft_ = workLeft_ > cost ? workLeft_ - cost : 0; }

  bool MayGoOn() {
    if ((running_ && running_->load() == 0) || workLeft_ == 0) stopped_ = true;
    return !stopped_;
  }

  bool EndsTheStream(InflateStatus status, const DecodePoint& at) const {
    return status == InflateStatus::Ended && (at.bit + 7) / 8 == input_.size();
  }

  // The head's last restart point at or before output `out`.
  const DecodePoint& PointByOut(std::size_t out) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), out,
                               [](std::size_t o, const DecodePoint& p) { return o < p.out; });
    return it == points_.begin() ? points_.front() : *(it - 1);
  }

  // The head's last restart point at or before compressed bit `bit`.
  const DecodePoint& PointByBit(std::uint64_t bit) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), bit,
                               [](std::uint64_t b, const DecodePoint& p) { return b < p.bit; });
    return it == points_.begin() ? points_.front() : *(it - 1);
  }

  // Decodes as far as the output stays plausible; the damage is taken to
  // start there, or at a wiped stretch just before or after it.
  bool DecodeHead() {
    DeflateDecoder decoder(input_, head_, size_);
    const InflateStatus status = decoder.Run({}, kNoLimit, &points_, kHeadSpacing);
    const std::size_t out = decoder.at().out;
    Spend(TrialWork({}, decoder.at()));
    // A strict reader, stricter than the byte-wise check, may see a fault sooner.
    const std::size_t plausible = judge_.Clone()->Feed(head_.data(), out);
    const std::size_t good = judge_.StrictReach({head_.data(), plausible});
    if (points_.empty() || (status == InflateStatus::Ended && good == size_)) return false;
    const std::uint64_t faultBit = BitAfter(good);
    damage_ = PointByOut(good);
    SetHeadEnd(PointByOut(good > kHeadDoubt ? good - kHeadDoubt : 0));
    resumeBit_ = faultBit + kResumeDoubt;
    if (auto wiped = WipedStretch(faultBit)) {
      resumeBit_ = std::max<std::uint64_t>(faultBit, wiped->end * 8ull);
      if (wiped->begin * 8ull < faultBit) {  // the wipe broke the output: all before it holds
        damage_ = PointByBit(wiped->begin * 8ull);
        SetHeadEnd(damage_);
      }
    }
    return true;
  }

  void SetHeadEnd(const DecodePoint& point) {
    headEnd_ = point.out;
    headEndBit_ = point.bit;
  }

  // The compressed bit just past the symbol that gives output byte `out`.
  std::uint64_t BitAfter(std::size_t out) {
    DeflateDecoder decoder(input_, head_, size_);
    const DecodePoint& from = PointByOut(out);
    decoder.Run(from, out + 1);
    Spend(TrialWork(from, decoder.at()));
    return std::min<std::uint64_t>(decoder.at().bit, input_.size() * 8ull);
  }

  // A run of zero bytes that starts before, or at most kZeroSlack bytes
  // past, compressed bit `bit`. A wiped stretch decodes as one symbol
  // repeated, which may look plausible for a while: the damage starts where
  // the run does, not where the output broke.
  std::optional<ByteRange> WipedStretch(std::uint64_t bit) const {
    return FirstWipedStretch(input_, static_cast<std::size_t>(bit / 8) + kZeroSlack);
  }

  // Decodes from `from` to the stream's end with a marked window; nullopt
  // unless the stream ends in its last byte with text-like output.
  std::optional<Tail> DecodeTail(const DecodePoint& from) {
    Tail tail;
    tail.data.assign(kWindow, 0);
    tail.known.assign(kWindow, 0);
    DeflateDecoder decoder(input_, tail.data, kWindow + size_);
    decoder.MarkKnown(tail.known);
    InflateStatus status = decoder.Run(from, kWindow + kStepReach, &tail.points, 1);
    if (status == InflateStatus::Limit) status = decoder.Run(decoder.at(), kNoLimit);
    tail.end = decoder.at().out;
    Spend(TrialWork(from, decoder.at()));
    if (!EndsTheStream(status, decoder.at()) ||
        !KnownLooksLikeText(tail.data.data(), tail.known.data(), kWindow, tail.end))
      return std::nullopt;
    return tail;
  }

  static constexpr std::size_t kScratch = kWindow + kStepReach + kJoinChunk + 258;

  // Whether a decode from `from` goes on for kStepReach bytes, or to the
  // stream's end, without failing: a cheap test before a whole decode.
  bool DecodesOn(const DecodePoint& from) {
    scratch_.resize(kScratch);
    DeflateDecoder decoder(input_, scratch_, kScratch);
    const InflateStatus status = decoder.Run(from, kWindow + kStepReach);
    Spend(TrialWork(from, decoder.at()));
    return status == InflateStatus::Limit || EndsTheStream(status, decoder.at());
  }

  static constexpr std::size_t kNeverJoins = std::numeric_limits<std::size_t>::max();

  // Decodes from `from` until it falls into step with `reference`; returns
  // the index of the reference's symbol boundary where it did, kNeverJoins
  // when it goes on its own way to the stream's end or past kStepReach,
  // nullopt when it fails first.
  std::optional<std::size_t> JoinsReference(const DecodePoint& from, const Tail& reference) {
    scratch_.resize(kScratch);
    DeflateDecoder decoder(input_, scratch_, kScratch);
    DecodePoint at = from;
    for (;;) {
      trialPoints_.Clear();
      const InflateStatus status = decoder.Run(at, at.out + kJoinChunk, &trialPoints_, 1);
      Spend(TrialWork(at, decoder.at()));
      at = decoder.at();
      for (const DecodePoint& p : trialPoints_) {
        auto it = std::lower_bound(reference.points.begin(), reference.points.end(), p.bit,
                                   [](const DecodePoint& r, std::uint64_t b) { return r.bit < b; });
        if (it != reference.points.end() && it->bit == p.bit && it->storedLeft == p.storedLeft)
          return static_cast<std::size_t>(it - reference.points.begin());
      }
      const bool beyondReach = at.out >= kWindow + kStepReach;
      if (status == InflateStatus::Limit && !beyondReach && MayGoOn()) continue;
      if (EndsTheStream(status, at) || (status == InflateStatus::Limit && beyondReach)) return kNeverJoins;
      return std::nullopt;
    }
  }

  // Resumes inside the block the damage is in: of the bits right after it,
  // one starts a true symbol, so where every decode from them that reaches
  // the stream's end has fallen into step is on the true way.
  std::optional<Resume> ResumeInBlock() {
    if (!damage_.codes) return std::nullopt;  // a stored block, or a header
    const std::uint64_t last = std::min<std::uint64_t>(input_.size() * 8ull, resumeBit_ + kLongestSymbol);
    std::optional<Tail> reference;
    std::size_t inStep = 0;
    for (std::uint64_t bit = resumeBit_; bit < last; ++bit) {
      if (!MayGoOn()) return std::nullopt;
      DecodePoint from = damage_;
      from.bit = bit;
      from.out = kWindow;
      from.storedLeft = 0;
      if (!reference) {
        if (DecodesOn(from)) reference = DecodeTail(from);
        continue;
      }
      const std::optional<std::size_t> joined = JoinsReference(from, *reference);
      if (!joined) continue;
      if (*joined == kNeverJoins) return std::nullopt;  // two ways to the end: no telling which is true
      inStep = std::max(inStep, *joined);
    }
    if (!reference || stopped_) return std::nullopt;
    Resume resume;
    resume.point = reference->points[inStep];
    resume.length = reference->end - resume.point.out;
    return resume;
  }

  bool BitAt(std::uint64_t bit) const { return (input_[bit >> 3] >> (bit & 7)) & 1; }

  // Whether a dynamic block header starts at `bit`, checked as strictly as
  // rapidgzip's block finder does: a complete code length code, complete
  // literal/length and distance codes, an end-of-block code (ReadDynamic).
  bool DynamicHeaderAt(std::uint64_t bit) {
    if (BitAt(bit + 1) || !BitAt(bit + 2)) return false;
    Spend(kWorkPerHeader);
    DecodePoint from;
    from.bit = bit;
    std::vector<std::uint8_t> none;
    DeflateDecoder decoder(input_, none, 0);
    const InflateStatus status = decoder.Run(from, 0);
    return status == InflateStatus::Limit;
  }

  // Where the damage took a block header with it: the next valid dynamic
  // block header from which the stream decodes to its end.
  std::optional<Resume> ResumeAtHeader() {
    const std::uint64_t bits = input_.size() * 8ull;
    for (std::uint64_t bit = resumeBit_; bit + 17 <= bits; ++bit) {
      if (!MayGoOn()) return std::nullopt;
      if (!DynamicHeaderAt(bit)) continue;
      DecodePoint from;
      from.bit = bit;
      from.out = kWindow;
      if (!DecodesOn(from)) continue;
      std::optional<Tail> tail = DecodeTail(from);
      if (!tail) continue;
      Resume resume;
      resume.point = from;
      resume.length = tail->end - kWindow;
      return resume;
    }
    return std::nullopt;
  }

  // Decodes the rest again where it belongs, `size` less its length, so its
  // back-references into the head find their bytes; the stretch between is
  // unknown, and so is all copied from it. A stretch wider than the
  // damaged bits could give says the size is wrong.
  std::optional<GappedBytes> Place(const Resume& resume) {
    if (resume.length == 0 || resume.length > size_) return std::nullopt;
    const std::size_t tailStart = size_ - resume.length;
    const std::size_t headEnd = std::min(headEnd_, tailStart);
    if (resume.point.bit < headEndBit_ ||
        tailStart - headEnd > MostOutputOf(resume.point.bit - headEndBit_ + lostBits_))
      return std::nullopt;
    std::vector<std::uint8_t> out(tailStart, 0), known(tailStart, 0);
    std::copy_n(head_.begin(), headEnd, out.begin());
    std::fill_n(known.begin(), headEnd, std::uint8_t{1});
    DecodePoint from = resume.point;
    from.out = tailStart;
    DeflateDecoder decoder(input_, out, size_);
    decoder.MarkKnown(known);
    const InflateStatus status = decoder.Run(from, kNoLimit);
    Spend(TrialWork(from, decoder.at()));
    if (!EndsTheStream(status, decoder.at()) || decoder.at().out != size_ ||
        !KnownLooksLikeText(out.data(), known.data(), headEnd, size_) ||
        !KnownPiecesPlausible(judge_, out.data(), known.data(), headEnd, size_))
      return std::nullopt;
    GappedBytes gapped;
    for (std::size_t i = 0; i < size_; ++i) {
      if (known[i]) continue;
      out[i] = 0;
      if (!gapped.unknown.empty() && gapped.unknown.back().end == i) ++gapped.unknown.back().end;
      else gapped.unknown.push_back({i, i + 1});
    }
    if (gapped.unknown.empty()) return std::nullopt;  // it fails its CRC-32: the damage is somewhere unseen
    gapped.bytes.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size_));
    return gapped;
  }

  std::span<const std::uint8_t> input_;
  std::size_t size_;
  const OutputJudge& judge_;
  const std::atomic<int>* running_;
  std::uint64_t workLeft_;
  std::uint64_t lostBits_;
  bool stopped_ = false;
  std::vector<std::uint8_t> head_;
  RestartPoints points_;
  DecodePoint damage_;  // the head's last restart point before the damage
  std::size_t headEnd_ = 0;
  std::uint64_t headEndBit_ = 0;
  std::uint64_t resumeBit_ = 0;
  std::vector<std::uint8_t> scratch_;
  RestartPoints trialPoints_;
};

}  // namespace

std::optional<GappedBytes> RealignDeflate(std::span<const std::uint8_t> compressed, std::uint32_t size,
                                          const OutputJudge& judge, const std::atomic<int>* runningFlag,
                                          std::uint64_t workBudget, std::uint64_t lostBytes) {
  return Realigner(compressed, size, judge, runningFlag, workBudget, lostBytes).Run();
}

}  // namespace tessary
