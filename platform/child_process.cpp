// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/posix_io.h"

extern char** environ;

namespace tessary {
namespace {

// The file actions that give the child /dev/null for stdin and stderr and
// the pipe's write end for stdout.
class ChildStreams {
 public:
  explicit ChildStreams(int outputFd) {
    made_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = made_ && ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
          ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO) == 0 &&
          ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  }
  ~ChildStreams() {
    if (made_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool made_ = false;
  bool ok_ = false;
};

// The child starts with no signal blocked and SIGPIPE at its default, even
// when this process ignores it, so that a program whose output is no longer
// read ends rather than writing on into a broken pipe.
class ChildSignals {
 public:
  ChildSignals() {
    made_ = ::posix_spawnattr_init(&attributes_) == 0;
    sigset_t none, brokenPipe;
    sigemptyset(&none);
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ok_ = made_ && ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &brokenPipe) == 0 &&
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~ChildSignals() {
    if (made_) ::posix_spawnattr_destroy(&attributes_);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool made_ = false;
  bool ok_ = false;
};

// Reads `fd` to its end or until `maxOutput` bytes; true when cut short.
bool ReadUpTo(int fd, std::size_t maxOutput, std::string& output) {
  char buffer[65536];
  while (output.size() < maxOutput) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    std::size_t room = maxOutput - output.size();
    output.append(buffer, std::min(static_cast<std::size_t>(got), room));
    if (static_cast<std::size_t>(got) > room) return true;
  }
  // Exactly at the cap: cut only if anything follows.
  char probe;
  ssize_t got;
  do got = ::read(fd, &probe, 1);
  while (got < 0 && errno == EINTR);
  return got > 0;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, std::size_t maxOutput) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) return run;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return run;
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);

  ChildStreams streams(writeEnd.get());
  ChildSignals signals;
  if (!streams.ok() || !signals.ok()) return run;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], streams.get(), signals.get(), args.data(), environ) != 0) return run;
  run.started = true;
  writeEnd.reset();
  run.outputCut = ReadUpTo(readEnd.get(), maxOutput, run.output);
  readEnd.reset();  // a program still writing now gets a broken pipe and ends
  run.exitStatus = WaitFor(pid);
  return run;
}

}  // namespace tessary
