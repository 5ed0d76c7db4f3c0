// imagery_service --cert FILE --key FILE [--http-port N] [--https-port N] [--port-file FILE] [--log FILE]
//                 [--lifetime SECONDS]
// Serves the synthetic panoramas on 127.0.0.1 until SIGTERM/SIGINT or the lifetime runs out, so a server a
// script forgot still ends by itself.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "imagery_service.h"

namespace {

// The signal handler only stores this flag; main polls it every 50 ms, so Stop runs on the main
// thread rather than inside the handler.
volatile sig_atomic_t gStopRequested = 0;

void OnSignal(int) { gStopRequested = 1; }

// Exit status 2 marks a command-line mistake, distinct from 1 for a failure to start or write; the
// executable test expects 2 when --cert is missing.
int Usage(const char* problem) {
  std::cerr << "imagery_service: " << problem << "\n"
            << "usage: imagery_service --cert FILE --key FILE [--http-port N] [--https-port N] [--port-file FILE]\n"
            << "                       [--log FILE] [--lifetime SECONDS]\n";
  return 2;
}

// Accepts only whole decimal text inside [low, high]: "80" passes, while "80x" fails because end
// stops at 'x', and "" fails. A strtol overflow to LONG_MAX lands above every high used here, so
// it is rejected too.
bool ParseNumber(const std::string& text, long low, long high, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

// UTC with milliseconds, such as 2000-01-02T03:04:05.234Z; the millisecond part is the total since
// the epoch modulo 1000, so 1234 ms past a second gives ".234".
std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
  return text;
}

// Readers poll for the file, so they must never see it half written.
bool WritePortFile(const std::string& path, const std::string& line) {
  // The temp file sits beside the target so that rename stays within one file system and swaps the
  // whole file in at once.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << line << '\n';
    // A temp file that failed to open also fails here, so nothing is renamed over the target.
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key, portFile, logPath;
  long httpPort = 0, httpsPort = 0, lifetime = 3600;
  // Every option takes a value, so the loop consumes pairs, and a trailing option with no value is
  // a usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    const std::string value = argv[++i];
    if (arg == "--cert") {
      cert = value;
    } else if (arg == "--key") {
      key = value;
    } else if (arg == "--port-file") {
      portFile = value;
    } else if (arg == "--log") {
      logPath = value;
    } else if (arg == "--http-port") {
      if (!ParseNumber(value, 0, 65535, httpPort)) return Usage("bad --http-port");
    } else if (arg == "--https-port") {
      if (!ParseNumber(value, 0, 65535, httpsPort)) return Usage("bad --https-port");
    } else if (arg == "--lifetime") {
      // Zero is refused, so the server always has a finite lifetime; the upper bound is 30 days.
      if (!ParseNumber(value, 1, 30L * 24 * 3600, lifetime)) return Usage("bad --lifetime");
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (cert.empty() || key.empty()) return Usage("--cert and --key are required");

  // Installed before Start, so a signal that arrives during startup still makes the loop below
  // exit at once.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  imagery::Service service(cert, key);
  service.SetPorts(static_cast<int>(httpPort), static_cast<int>(httpsPort));

  // log and logMutex are declared after service and so are destroyed before it; every path that
  // started the service calls Stop first, which joins the serving threads that use them through
  // the observer.
  std::ofstream log;
  std::mutex logMutex;
  if (!logPath.empty()) {
    log.open(logPath, std::ios::app);
    if (!log) {
      std::cerr << "imagery_service: cannot open log " << logPath << "\n";
      return 1;
    }
    // Serving threads may call this several at once, hence the mutex; endl flushes each line so
    // readers see it immediately, and an empty Host becomes "-" to keep the fields
    // space-separated.
    service.SetRequestObserver([&log, &logMutex](const imagery::RequestRecord& r) {
      std::lock_guard<std::mutex> lock(logMutex);
      log << Timestamp() << ' ' << (r.https ? "https" : "http") << ' ' << r.status << ' '
          << (r.host.empty() ? "-" : r.host) << ' ' << r.target << std::endl;
    });
  }

  if (!service.Start()) {
    std::cerr << "imagery_service: cannot start (ports in use or certificate/key unusable)\n";
    return 1;
  }
  // Read after Start, so a requested port of 0 reports the port actually bound; the same line goes
  // to the port file and to stdout.
  const std::string ports =
      "http=" + std::to_string(service.HttpPort()) + " https=" + std::to_string(service.HttpsPort());
  if (!portFile.empty() && !WritePortFile(portFile, ports)) {
    std::cerr << "imagery_service: cannot write " << portFile << "\n";
    service.Stop();
    return 1;
  }
  std::cout << ports << std::endl;

  // steady_clock keeps wall-clock changes from shortening or stretching the lifetime, and the 50
  // ms poll bounds how late a signal takes effect.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  while (!gStopRequested && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  service.Stop();
  return 0;
}
