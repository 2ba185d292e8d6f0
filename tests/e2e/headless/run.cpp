/*
 * Forks a child that sets up its own directory, output and environment before becoming the
 * program, while the parent waits and turns the exit state, resource usage and log file into a
 * Run. Setup failures in the child surface only as exit status 127. Count is a plain text search
 * that suits the captured log.
 */
#include "tests/e2e/headless/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

Run RunHeadless(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& dir, const std::vector<std::string>& env) {
  const std::filesystem::path logPath = dir / "stderr.log";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(127);
    dup2(fd, 2);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    setenv("TORVANE_PLATFORM", "headless", 1);
    for (const char* name : {"TORVANE_SCRIPT", "TORVANE_DESKTOP", "TORVANE_LOG", "TORVANE_MSGBOX",
                             "TORVANE_DEVICE_LOSS", "TORVANE_DEVICE_FAULTS"}) {
      unsetenv(name);
    }
    // Applied after the removals, so a caller can set one of those names again; putenv keeps the
    // pointer, and the strings live until execv.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Run r;
  int wstatus = 0;
  rusage usage{};
  // If fork or the wait fails, status stays -1.
  if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid) {
    // A child killed by signal 9 gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(logPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.log = ss.str();
  return r;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Stepping by one counts overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace e2e
