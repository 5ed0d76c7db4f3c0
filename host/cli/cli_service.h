// The local imagery service for one run of orvanta_host: in-process, on free loopback ports, with the
// HTTP kit pointed at it through the environment.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace imagery {
class Service;
}

namespace cli {

// $XDG_CACHE_HOME/orvanta or ~/.cache/orvanta; "" when neither is set.
std::string CacheFolder();

class LocalService {
 public:
  LocalService();
  ~LocalService();  // stops the service
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Makes (or reuses) the certificate in the cache folder, starts the service with its rendered tiles kept
  // there too, and sets ORVANTA_KIT_CONNECT_TO and ORVANTA_KIT_CA_FILE. Call before the plug-in's first
  // capture.
  bool Start(const std::string& cacheFolder, std::string& error);
  // Ends every answer in progress, so a capture still running fails at once. Idempotent.
  void Stop();

  std::string Description() const;
  // What a person should know of how the service runs (its tile cache unusable, say); after Start.
  const std::vector<std::string>& Notes() const;
  // Distinct tiles answered with 200 over plain HTTP: the tile downloads. The probes of user content go
  // over HTTPS, and the zoom test asks for the first tile the capture then fetches again.
  int64_t TilesServed() const;
  // The panoramas asked for that the service does not have, in order of their names.
  std::vector<std::string> UnknownPanoramas() const;
  // What the service has besides the examples: its test panoramas, by id.
  static std::vector<std::string> TestPanoramas();

 private:
  std::unique_ptr<imagery::Service> service_;
  mutable std::mutex mutex_;  // the service's serving threads add, the GUI thread reads
  std::set<std::string> tiles_;
  std::set<std::string> unknown_;
  std::vector<std::string> notes_;
};

}  // namespace cli
