// SPDX-License-Identifier: GPL-2.0-or-later
#include "salvage/carve/document_assignment.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "salvage/carve/directory_records.h"

namespace tessary {
namespace {

// Members that follow one another more than this far apart belong to
// different documents: a lost header cluster or two may lie between.
constexpr std::uint64_t kMaxGap = 64u << 10;
// How far past its last member a document without a directory is taken,
// when that member's size is not known.
constexpr std::uint64_t kStreamedSpan = 64u << 20;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
constexpr std::uint64_t kDescriptorSpan = 16;
constexpr std::size_t kPredecessorsAsked = 64;

std::uint32_t HeaderLength(const SurveyedLocal& local) {
  return static_cast<std::uint32_t>(local.dataOffset() - local.offset);
}

bool SizeUnknown(const SurveyedLocal& local) {
  return (local.flags & kDescriptorFlag) != 0 && local.compressedSize == 0;
}

std::uint64_t DataEnd(const SurveyedLocal& local) {
  return local.dataOffset() + local.compressedSize + ((local.flags & kDescriptorFlag) ? kDescriptorSpan : 0);
}

class Assignment {
 public:
  explicit Assignment(const ImageSurvey& survey) : survey_(survey), directories_(survey) {
    for (std::size_t i = 0; i < survey.locals.size(); ++i) localsByName_.emplace(survey.locals[i].name, i);
  }

  std::vector<CarvedDocument> Run(const FileSystemListing& listing) {
    for (const SurveyedEnd& end : survey_.ends) TakeDirectory(end);
    for (const FileSystemFile& file : listing.files) TakeFileSystemFile(file);
    for (std::size_t i = 0; i < survey_.locals.size(); ++i)
      if (!claimed_.count(i) && StartsDocument(i)) TakeRecords(i);
    // One document per start: of two ways of finding it, the first taken
    // stands (its directory before the file system's listing before its
    // headers alone).
    std::stable_sort(documents_.begin(), documents_.end(),
                     [](const CarvedDocument& a, const CarvedDocument& b) { return a.start < b.start; });
    documents_.erase(std::unique(documents_.begin(), documents_.end(),
                                 [](const CarvedDocument& a, const CarvedDocument& b) { return a.start == b.start; }),
                     documents_.end());
    return std::move(documents_);
  }

 private:
  std::size_t FirstLocalFrom(std::uint64_t offset) const {
    auto it = std::lower_bound(survey_.locals.begin(), survey_.locals.end(), offset,
                               [](const SurveyedLocal& l, std::uint64_t at) { return l.offset < at; });
    return static_cast<std::size_t>(it - survey_.locals.begin());
  }

  std::optional<std::size_t> LocalAt(std::uint64_t offset) const {
    const std::size_t i = FirstLocalFrom(offset);
    if (i == survey_.locals.size() || survey_.locals[i].offset != offset) return std::nullopt;
    return i;
  }

  bool Covered(std::uint64_t offset) const {
    auto it = covered_.upper_bound(offset);
    if (it == covered_.begin()) return false;
    --it;
    return offset < it->second;
  }

  // The headers in a document's pieces are its own, except those inside a
  // member's data as its directory gives it: before reassembly, a member
  // cut by fragmentation seems to run on into whatever follows its first
  // fragment, another document's perhaps, whose headers are not this one's.
  void Cover(const CarvedDocument& document) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> data;
    if (document.origin == DocumentOrigin::Directory)
      for (const PlacedMember& member : document.members)
        if (member.imageOffset) data.emplace_back(*member.imageOffset, *member.imageOffset + member.headerLength + member.compressedSize);
    const auto insideData = [&](std::uint64_t offset) {
      return std::any_of(data.begin(), data.end(), [&](const auto& span) { return offset > span.first && offset < span.second; });
    };
    for (const DocumentPiece& piece : document.pieces) {
      covered_[piece.imageOffset] = piece.imageOffset + piece.length;
      for (std::size_t i = FirstLocalFrom(piece.imageOffset);
           i < survey_.locals.size() && survey_.locals[i].offset < piece.imageOffset + piece.length; ++i)
        if (!insideData(survey_.locals[i].offset)) claimed_.insert(i);
    }
  }

  void CoverPieces(const std::vector<DocumentPiece>& pieces) {
    CarvedDocument document;
    document.pieces = pieces;
    Cover(document);
  }

  static std::vector<DocumentPiece> PiecesOf(const FileSystemFile& file) {
    std::vector<DocumentPiece> pieces;
    std::uint64_t at = 0;
    for (const FileExtent& extent : file.extents) {
      pieces.push_back({at, extent.offset, extent.length});
      at += extent.length;
    }
    return MergedPieces(pieces);
  }

  // A live file's block list is the file system's own record of where its
  // bytes lie. A deleted one's may only be guessed (FAT forgets the chain of
  // a deleted file), so where the carve found the same document from its
  // central directory, that stands, learns the file's name and keeps the
  // block list as another reading, for the CRC-32s to decide between.
  void TakeFileSystemFile(const FileSystemFile& file) {
    if (file.extents.empty() || !LocalAt(file.extents.front().offset)) return;
    auto carved = std::find_if(documents_.begin(), documents_.end(), [&](const CarvedDocument& d) {
      return d.start == file.extents.front().offset;
    });
    if (carved != documents_.end() && file.deleted) {
      carved->fileSystemName = file.name;
      carved->deleted = true;
      carved->fileSystemPieces = PiecesOf(file);
      CoverPieces(carved->fileSystemPieces);  // its headers are this document's, whichever reading stands
      return;
    }
    if (carved == documents_.end() && Covered(file.extents.front().offset)) return;
    if (carved != documents_.end()) documents_.erase(carved);
    CarvedDocument document;
    document.origin = DocumentOrigin::FileSystem;
    document.fileSystemName = file.name;
    document.deleted = file.deleted;
    document.start = file.extents.front().offset;
    document.pieces = PiecesOf(file);
    PlaceMembersInPieces(document);
    ForgetDirectoriesInside(document);
    Cover(document);
    documents_.push_back(std::move(document));
  }

  // A directory whose end record lies in a file the file system lists is
  // that file's, however little of it the carve could place (a directory
  // that was itself cut in two by fragmentation).
  void ForgetDirectoriesInside(const CarvedDocument& file) {
    const auto inside = [&](std::uint64_t offset) {
      return std::any_of(file.pieces.begin(), file.pieces.end(), [&](const DocumentPiece& p) {
        return offset >= p.imageOffset && offset < p.imageOffset + p.length;
      });
    };
    std::erase_if(documents_, [&](const CarvedDocument& d) {
      const DocumentPiece& last = d.pieces.back();
      return d.origin == DocumentOrigin::Directory && inside(last.imageOffset + last.length - 1);
    });
  }

  // The members whose local headers lie in the document's pieces, in file order.
  void PlaceMembersInPieces(CarvedDocument& document) {
    for (const DocumentPiece& piece : document.pieces) {
      auto it = std::lower_bound(survey_.locals.begin(), survey_.locals.end(), piece.imageOffset,
                                 [](const SurveyedLocal& l, std::uint64_t at) { return l.offset < at; });
      for (; it != survey_.locals.end() && it->offset < piece.imageOffset + piece.length; ++it) {
        if (it->name == "mimetype" && !it->mediaType.empty() && document.mediaType.empty())
          document.mediaType = it->mediaType;
        document.members.push_back({it->name, it->method, it->crc32, it->compressedSize,
                                    piece.fileOffset + (it->offset - piece.imageOffset), it->offset, HeaderLength(*it)});
      }
    }
  }

  // Whether a header away from where the directory puts it is the one it
  // lists: its CRC-32 and size are the record's. Names alone would take
  // another document's thumbnail for this one's.
  static bool HeaderAgrees(const SurveyedLocal& local, const SurveyedDirectoryRecord& record) {
    return local.crc32 == record.crc32 && local.compressedSize == record.compressedSize;
  }

  // A streamed member's header holds no CRC-32: the descriptor right after
  // the data it would have must hold the record's.
  bool DescriptorAgrees(const SurveyedLocal& local, const SurveyedDirectoryRecord& record) const {
    if (!(local.flags & kDescriptorFlag)) return false;
    const std::uint64_t descriptorAt = local.dataOffset() + record.compressedSize;
    auto it = std::lower_bound(survey_.descriptors.begin(), survey_.descriptors.end(), descriptorAt,
                               [](const SurveyedDescriptor& d, std::uint64_t at) { return d.offset < at; });
    return it != survey_.descriptors.end() && it->offset == descriptorAt && it->crc32 == record.crc32 &&
           it->compressedSize == record.compressedSize;
  }

  // The unclaimed headers with the record's name that `agrees`.
  template <typename Agreement>
  std::vector<std::size_t> Agreeing(const SurveyedDirectoryRecord& record, Agreement agrees) const {
    std::vector<std::size_t> found;
    auto [from, to] = localsByName_.equal_range(record.name);
    for (auto it = from; it != to; ++it)
      if (!claimed_.count(it->second) && agrees(survey_.locals[it->second])) found.push_back(it->second);
    return found;
  }

  // How far the fragment holding this header lies from where the directory puts it.
  std::int64_t ShiftOf(std::size_t local, const SurveyedDirectoryRecord& record) const {
    return static_cast<std::int64_t>(survey_.locals[local].offset) - record.localOffset;
  }

  // Of several copies of the same bytes (every drawing's mimetype is the
  // same), the one in the fragment that most of the other records' headers
  // place too; then the one nearest where the directory puts it.
  std::optional<std::size_t> Likeliest(const std::vector<std::size_t>& candidates, const SurveyedDirectoryRecord& record,
                                       std::uint64_t expected, const std::map<std::int64_t, int>& votes) const {
    std::optional<std::size_t> best;
    int bestVotes = 0;
    std::uint64_t bestDistance = 0;
    for (std::size_t candidate : candidates) {
      const auto vote = votes.find(ShiftOf(candidate, record));
      const int count = vote == votes.end() ? 0 : vote->second;
      const std::uint64_t at = survey_.locals[candidate].offset;
      const std::uint64_t distance = at > expected ? at - expected : expected - at;
      if (!best || count > bestVotes || (count == bestVotes && distance < bestDistance))
        best = candidate, bestVotes = count, bestDistance = distance;
    }
    return best;
  }

  std::optional<std::size_t> NamedAt(const SurveyedDirectoryRecord& record, std::int64_t at) const {
    if (at < 0) return std::nullopt;
    const auto local = LocalAt(static_cast<std::uint64_t>(at));
    if (!local || survey_.locals[*local].name != record.name || claimed_.count(*local)) return std::nullopt;
    return local;
  }

  // The local headers the records name: where the directory's offsets put
  // them, or a copy whose own CRC-32 and size agree, in the fragment most
  // of the others are found in. Each header placed so tells how far its
  // fragment of the document lies from where the directory puts it, and
  // the members whose headers hold no CRC-32 are looked for in those
  // fragments first; only then, anywhere, by the descriptor after their data.
  std::vector<std::optional<std::size_t>> HeadersFor(const std::vector<const SurveyedDirectoryRecord*>& records,
                                                     std::uint64_t naiveStart) const {
    std::vector<std::optional<std::size_t>> headers(records.size());
    std::vector<std::vector<std::size_t>> candidates(records.size());
    std::map<std::int64_t, int> votes;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const SurveyedDirectoryRecord& record = *records[i];
      headers[i] = NamedAt(record, static_cast<std::int64_t>(naiveStart + record.localOffset));
      if (!headers[i]) candidates[i] = Agreeing(record, [&](const SurveyedLocal& l) { return HeaderAgrees(l, record); });
      if (headers[i]) candidates[i] = {*headers[i]};
      std::set<std::int64_t> shifts;
      for (std::size_t candidate : candidates[i]) shifts.insert(ShiftOf(candidate, record));
      for (std::int64_t shift : shifts) ++votes[shift];
    }
    std::set<std::int64_t> shifts;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!headers[i]) headers[i] = Likeliest(candidates[i], *records[i], naiveStart + records[i]->localOffset, votes);
      if (headers[i]) shifts.insert(ShiftOf(*headers[i], *records[i]));
    }
    for (std::size_t i = 0; i < records.size(); ++i)
      for (auto shift = shifts.begin(); !headers[i] && shift != shifts.end(); ++shift)
        headers[i] = NamedAt(*records[i], *shift + records[i]->localOffset);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (!headers[i])
        headers[i] = Likeliest(Agreeing(*records[i], [&](const SurveyedLocal& l) { return DescriptorAgrees(l, *records[i]); }),
                               *records[i], naiveStart + records[i]->localOffset, votes);
    return headers;
  }

  void TakeDirectory(const SurveyedEnd& end) {
    if (Covered(end.offset)) return;
    const DirectoryFound directory = directories_.Of(end);
    const std::vector<const SurveyedDirectoryRecord*>& records = directory.records;
    // Where the directory's offsets put the document: its start as far
    // before the directory's first byte as the directory says it lies.
    const std::uint64_t directoryAt = directory.pieces.front().imageOffset;
    if (records.empty() || directoryAt < end.directoryOffset) return;
    const std::uint64_t naiveStart = directoryAt - end.directoryOffset;
    CarvedDocument document;
    document.origin = DocumentOrigin::Directory;
    const std::vector<std::optional<std::size_t>> headers = HeadersFor(records, naiveStart);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const SurveyedDirectoryRecord& record = *records[i];
      PlacedMember member{record.name, record.method, record.crc32, record.compressedSize, record.localOffset, {}, 0};
      if (headers[i]) {
        const SurveyedLocal& local = survey_.locals[*headers[i]];
        member.imageOffset = local.offset;
        member.headerLength = HeaderLength(local);
        if (!local.mediaType.empty()) document.mediaType = local.mediaType;
      }
      document.members.push_back(std::move(member));
    }
    std::stable_sort(document.members.begin(), document.members.end(),
                     [](const PlacedMember& a, const PlacedMember& b) { return a.fileOffset < b.fileOffset; });
    document.pieces = DirectoryPieces(document.members, naiveStart, end.directoryOffset, directory.pieces);
    document.start = document.pieces.front().imageOffset;
    // A second end record of one archive (a copy, or a directory written twice) finds the same document.
    const bool known = std::any_of(documents_.begin(), documents_.end(),
                                   [&](const CarvedDocument& d) { return d.start == document.start; });
    if (known) return;
    Cover(document);
    documents_.push_back(std::move(document));
  }

  // Each member's stretch of the file where its header was found, the
  // directory where it lies, and the rest where the directory's offsets put it.
  static std::vector<DocumentPiece> DirectoryPieces(const std::vector<PlacedMember>& members, std::uint64_t naiveStart,
                                                    std::uint64_t directoryOffset,
                                                    const std::vector<DocumentPiece>& directory) {
    std::vector<DocumentPiece> pieces;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const PlacedMember& member = members[i];
      if (member.fileOffset < at || member.fileOffset >= directoryOffset) continue;
      if (member.fileOffset > at) pieces.push_back({at, naiveStart + at, member.fileOffset - at});
      const std::uint64_t next = i + 1 < members.size() ? std::min<std::uint64_t>(members[i + 1].fileOffset, directoryOffset)
                                                        : directoryOffset;
      const std::uint64_t length = std::max(next, member.fileOffset) - member.fileOffset;
      pieces.push_back({member.fileOffset, member.imageOffset.value_or(naiveStart + member.fileOffset), length});
      at = member.fileOffset + length;
    }
    if (directoryOffset > at) pieces.push_back({at, naiveStart + at, directoryOffset - at});
    pieces.insert(pieces.end(), directory.begin(), directory.end());
    return MergedPieces(pieces);
  }

  // Where a streamed member's data ends: at the first descriptor after it
  // that counts its bytes.
  std::optional<std::uint64_t> StreamedEnd(const SurveyedLocal& local) const {
    const std::uint64_t from = local.dataOffset();
    auto it = std::lower_bound(survey_.descriptors.begin(), survey_.descriptors.end(), from,
                               [](const SurveyedDescriptor& d, std::uint64_t at) { return d.offset < at; });
    for (; it != survey_.descriptors.end() && it->offset - from <= kStreamedSpan; ++it)
      if (it->offset - from == it->compressedSize) return it->offset + kDescriptorSpan;
    return std::nullopt;
  }

  // Where the member's record ends: its data by the sizes its header gives,
  // or up to the descriptor that counts it; nullopt when neither tells.
  std::optional<std::uint64_t> RecordEnd(const SurveyedLocal& local) const {
    if (SizeUnknown(local)) return StreamedEnd(local);
    return DataEnd(local);
  }

  // The next member continues this one where it starts right after it, or
  // a lost header cluster or two after it.
  bool Continues(const SurveyedLocal& before, const SurveyedLocal& next) const {
    if (next.offset <= before.offset) return false;
    const std::optional<std::uint64_t> end = RecordEnd(before);
    if (!end) return next.offset - before.offset <= kMaxGap;
    return next.offset >= *end - std::min<std::uint64_t>(*end, kDescriptorSpan) && next.offset <= *end + kMaxGap;
  }

  // Whether a member before the one at `i` continues into it; only the
  // nearest few are asked, as an image dense with headers would take long.
  bool Continued(std::size_t i) const {
    for (std::size_t j = i; j-- > 0 && i - j <= kPredecessorsAsked;) {
      if (survey_.locals[j].offset + kStreamedSpan < survey_.locals[i].offset) break;
      if (!claimed_.count(j) && Continues(survey_.locals[j], survey_.locals[i])) return true;
    }
    return false;
  }

  // The last member of the run of members that continue one another from `first`.
  std::size_t ChainEnd(std::size_t first) const {
    std::size_t last = first;
    for (std::size_t i = first + 1; i < survey_.locals.size(); ++i) {
      const SurveyedLocal& local = survey_.locals[i];
      if (claimed_.count(i) || NamesOpenDocument(local)) break;
      if (!Continues(survey_.locals[last], local)) break;
      last = i;
    }
    return last;
  }

  // A document starts at a mimetype member naming an OpenDocument type;
  // where that is gone, at the first of a run of members, one of them a
  // part every package has.
  bool StartsDocument(std::size_t i) const {
    if (NamesOpenDocument(survey_.locals[i])) return true;
    if (Continued(i)) return false;
    static const std::set<std::string, std::less<>> kHeads = {"META-INF/manifest.xml", "content.xml", "styles.xml"};
    const std::size_t last = ChainEnd(i);
    for (std::size_t j = i; j <= last; ++j)
      if (kHeads.count(survey_.locals[j].name)) return true;
    return false;
  }

  void TakeRecords(std::size_t first) {
    CarvedDocument document;
    document.origin = DocumentOrigin::Records;
    document.start = survey_.locals[first].offset;
    document.mediaType = survey_.locals[first].mediaType;
    const std::size_t last = ChainEnd(first);
    const SurveyedLocal& tail = survey_.locals[last];
    const std::uint64_t tailEnd = RecordEnd(tail).value_or(tail.dataOffset() + kStreamedSpan);
    std::uint64_t end = tailEnd;
    if (last + 1 < survey_.locals.size()) end = std::min(end, std::max(survey_.locals[last + 1].offset, tailEnd));
    end = std::min(end, survey_.length);
    const auto next = covered_.upper_bound(document.start);
    if (next != covered_.end()) end = std::min(end, next->first);
    if (end <= document.start) return;
    document.pieces.push_back({0, document.start, end - document.start});
    PlaceMembersInPieces(document);
    Cover(document);
    documents_.push_back(std::move(document));
  }

  const ImageSurvey& survey_;
  const DirectoryRecords directories_;
  std::multimap<std::string_view, std::size_t> localsByName_;
  std::set<std::size_t> claimed_;
  std::map<std::uint64_t, std::uint64_t> covered_;  // image stretches documents hold: start -> end
  std::vector<CarvedDocument> documents_;
};

}  // namespace

std::vector<CarvedDocument> AssignDocuments(const ImageSurvey& survey, const FileSystemListing& listing) {
  return Assignment(survey).Run(listing);
}

}  // namespace tessary
