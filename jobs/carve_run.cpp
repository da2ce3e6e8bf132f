// SPDX-License-Identifier: GPL-2.0-or-later
#include "jobs/carve_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <vector>

#include "platform/posix_io.h"
#include "salvage/carve/document_assignment.h"
#include "salvage/carve/file_system_files.h"
#include "salvage/carve/fragment_reassembly.h"
#include "salvage/carve/image_survey.h"

namespace tessary {
namespace {

// Carves documents out of a disk image or block device and writes each one to a file of its own.
// CarveSource surveys the image while a second thread lists the file system, joins both results
// into documents, and then takes them one at a time: reassemble, choose the better reading, name,
// write. The descriptor and the length measured at the start are shared by these steps. Clearing
// the running flag ends the loop between documents, and what was already written stays in the
// result.
constexpr std::size_t kMostTitleBytes = 64;
constexpr std::size_t kMostMetaBytes = 1u << 20;
constexpr std::size_t kCopyBuffer = 1u << 20;

// A title made fit for a file name: no separators, controls or characters
// other desktops refuse, no dots or spaces at its ends, and cut short
// without splitting a UTF-8 sequence.
std::string SafeTitle(const std::string& title) {
  std::string safe;
  for (unsigned char c : title) {
    const bool refused = c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
    safe += refused ? '_' : static_cast<char>(c);
  }
  const auto trimmed = [](char c) { return c == ' ' || c == '.' || c == '_'; };
  while (!safe.empty() && trimmed(safe.back())) safe.pop_back();
  std::size_t first = 0;
  while (first < safe.size() && trimmed(safe[first])) ++first;
  safe.erase(0, first);
  if (safe.size() > kMostTitleBytes) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx). A three-byte character at bytes 63 to
    // 65 makes the cut move from 64 to 63, which drops it whole.
    std::size_t cut = kMostTitleBytes;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  return safe;
}

std::optional<std::uint64_t> SourceLength(int fd, const std::string& source, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = source + ": " + SystemErrorText(errno);
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  if (!S_ISBLK(st.st_mode)) {
    error = source + " is neither a disk image file nor a block device";
    return std::nullopt;
  }
  // For a block device st_size does not give the capacity, so the end offset is used instead. This
  // moves the file position, which WriteDocument does not depend on because it reads with pread.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    error = source + ": " + SystemErrorText(errno);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(end);
}

bool WriteDocument(const CarvedDocument& document, int source, std::uint64_t length, const std::string& path,
                   std::vector<unsigned char>& buffer) {
  // O_EXCL makes an existing file at this path a failure instead of overwriting it.
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) return false;
  for (const DocumentPiece& piece : document.pieces) {
    for (std::uint64_t done = 0; done < piece.length;) {
      const std::uint64_t at = piece.imageOffset + done;
      // A piece that runs past the end of the source is cut there without counting as a failure:
      // with a length of 1000, a piece of 300 bytes at 900 gives 100 bytes.
      if (at >= length) break;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({piece.length - done, buffer.size(), length - at}));
      const ssize_t got = ::pread(source, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0 || !WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) return false;
      // Advances by what was read, not by what was asked for, so a short read is continued on the
      // next turn.
      done += static_cast<std::uint64_t>(got);
    }
  }
  return true;
}

// Where the file system keeps a block list for the deleted file the carve
// found, the reading under which more members prove whole stands.
void TakeTheBetterReading(CarvedDocument& document, int fd, std::uint64_t length) {
  if (document.fileSystemPieces.empty()) return;
  // On a tie the carve's own pieces stay.
  if (ProvenMembers(document, document.fileSystemPieces, fd, length) > ProvenMembers(document, document.pieces, fd, length)) {
    document.pieces = document.fileSystemPieces;
    document.origin = DocumentOrigin::FileSystem;
  }
  document.fileSystemPieces.clear();
}

}  // namespace

CarveResult CarveSource(const std::string& source, const std::string& folder, const std::atomic<int>& runningFlag,
                        const std::function<void(const CarveProgress&)>& progress) {
  CarveResult result;
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which
  // SourceLength then refuses.
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    result.error = source + ": " + SystemErrorText(errno);
    return result;
  }
  const std::optional<std::uint64_t> length = SourceLength(fd.get(), source, result.error);
  if (!length) return result;
  // The file system's tools read little of the image: they run beside the survey.
  auto listed = std::async(std::launch::async, [&] { return ListDocumentFiles(source, runningFlag); });
  const ImageSurvey survey = SurveyImage(fd.get(), *length, runningFlag, [&](std::uint64_t read, std::size_t starts) {
    if (progress) progress({read, *length, starts});
  });
  // Waits for the listing thread, since the assignment needs both results.
  const FileSystemListing listing = listed.get();
  result.fileSystem = listing.type;
  std::vector<CarvedDocument> documents = AssignDocuments(survey, listing);
  // Each partition's file system has a cluster size of its own.
  const std::uint32_t imageClusterSize = survey.clusterSize ? survey.clusterSize : InferredClusterSize(documents);
  std::vector<unsigned char> buffer(kCopyBuffer);
  for (CarvedDocument& document : documents) {
    if (runningFlag.load() == 0) break;
    if (document.origin != DocumentOrigin::FileSystem) {
      // A block size listed for this offset wins; zero falls back to the size for the whole image.
      const std::uint32_t listed = BlockSizeAt(listing, document.start);
      ReassembleFragments(document, fd.get(), *length, listed ? listed : imageClusterSize, runningFlag);
    }
    // Must come before the type, the metadata and the copy, which all work from the pieces chosen
    // here.
    TakeTheBetterReading(document, fd.get(), *length);
    CarvedFile file;
    const DocumentType type = CarvedDocumentType(document, fd.get(), *length);
    file.kind = KindName(type.kind);
    if (auto meta = MemberText(document, "meta.xml", fd.get(), *length, kMostMetaBytes)) file.facts = FactsFromMeta(*meta);
    const std::string title = SafeTitle(file.facts.title);
    // The start offset keeps documents with equal titles apart: "Plan: A" found at 4096 is named
    // "4096_Plan_ A" plus the extension.
    file.path = folder + "/" + std::to_string(document.start) + "_" + (title.empty() ? file.kind : title) + ExtensionOf(type);
    file.document = std::move(document);
    if (!WriteDocument(file.document, fd.get(), *length, file.path, buffer)) {
      // A failed write ends the loop, but the files finished before it remain in the result.
      result.error = file.path + ": " + SystemErrorText(errno);
      break;
    }
    result.files.push_back(std::move(file));
    if (progress) progress({*length, *length, result.files.size()});
  }
  result.stopped = survey.stopped || runningFlag.load() == 0;
  result.recordsCapped = survey.recordsCapped;
  result.unreadableBytes = survey.unreadableBytes;
  return result;
}

}  // namespace tessary
