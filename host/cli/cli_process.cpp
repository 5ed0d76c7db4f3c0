/*
 * Starts child programs and finds executables on PATH. RunAndWait builds a null-terminated
 * argument array from the strings, gives the child /dev/null as stdin and a clean signal state,
 * then blocks until it ends. Every failure comes back as -1 with a message in `error`.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace cli {

int RunAndWait(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  std::vector<char*> args;
  // The strings in argv outlive the spawn call, so pointing at their buffers is enough.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child starts as programs expect: nothing blocked, SIGPIPE at its default (this program ignores it).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(started);
    return -1;
  }
  int status = 0;
  // A signal during the wait makes waitpid fail with EINTR; the loop retries, so the child is
  // still reaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "cannot wait for " + argv[0] + ": " + std::strerror(errno);
      return -1;
    }
  }
  // A child ended by a signal has no exit status to give, so it is reported as -1.
  if (!WIFEXITED(status)) {
    error = argv[0] + " did not exit normally";
    return -1;
  }
  return WEXITSTATUS(status);
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry, as in "/bin::/usr/bin", is skipped rather than taken as the current
    // folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace cli
