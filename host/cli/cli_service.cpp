/*
 * Runs the imagery service inside this process for one run. Start makes or reuses a test
 * certificate under the cache folder, with a file lock around making it, and starts the service.
 * It then exports the service's address and the certificate through environment variables. A
 * request observer, run on the service's threads, records two things under the mutex: the distinct
 * plain-HTTP tiles answered with 200, and the panorama ids the catalogue lacks. TilesServed and
 * UnknownPanoramas read those sets. The destructor also runs Stop.
 */
#include "cli_service.h"

#include <cstdlib>
#include <filesystem>

#include "catalogue.h"
#include "cli_lock.h"
#include "imagery_service.h"
#include "test_certificate.h"

namespace cli {

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // An empty XDG_CACHE_HOME counts as unset and falls back to HOME.
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/orvanta";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/orvanta";
  return "";
}

LocalService::LocalService() = default;

LocalService::~LocalService() { Stop(); }

bool LocalService::Start(const std::string& cacheFolder, std::string& error) {
  const std::string caFolder = cacheFolder + "/test-ca";
  std::error_code ec;
  std::filesystem::create_directories(caFolder, ec);
  if (ec) {
    error = "cannot make " + caFolder + ": " + ec.message();
    return false;
  }
  // The lock only when the certificate is to be made, so that a cache folder that cannot be written still
  // serves a good one.
  if (!imagery::TestCertificateIsGood(caFolder)) {
    // Two runs that find no certificate must not both write one: the key of one and the certificate of
    // the other would not match. The second finds the first's and keeps it.
    FileLock lock;
    // The lock is released when `lock` leaves scope, after the certificate is written; a failure
    // in either step gets the same prefix.
    if (!lock.Take(cacheFolder + "/test-ca.lock", nullptr, error) || !imagery::EnsureTestCertificate(caFolder, error)) {
      error = "cannot make the local service's certificate: " + error;
      return false;
    }
  }

  const std::string cert = caFolder + "/cert.pem";
  service_ = std::make_unique<imagery::Service>(cert, caFolder + "/key.pem");
  const std::string tiles = cacheFolder + "/tiles";
  if (std::filesystem::exists(tiles, ec) && !std::filesystem::is_directory(tiles, ec)) {
    notes_.push_back(tiles + " is not a folder, so no tile is kept: every tile is rendered afresh");
  } else {
    service_->SetTileFolder(tiles);
  }
  service_->SetRequestObserver([this](const imagery::RequestRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record.panoId.empty() && imagery::FindCatalogueEntry(record.panoId) == nullptr)
      unknown_.insert(record.panoId);
    // Keyed by host plus target, so a tile fetched twice counts once.
    if (!record.https && record.status == 200) tiles_.insert(record.host + record.target);
  });
  if (!service_->Start()) {
    // Dropped so that Description says not running and Stop does nothing.
    service_.reset();
    error = "the local imagery service did not start (no free port on 127.0.0.1, or a bad certificate in " +
            caFolder + ")";
    return false;
  }
  // The overwrite flag of 1 replaces any value already in the environment with this service's.
  setenv("ORVANTA_KIT_CONNECT_TO", service_->ConnectToSpec().c_str(), 1);
  setenv("ORVANTA_KIT_CA_FILE", cert.c_str(), 1);
  return true;
}

int64_t LocalService::TilesServed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(tiles_.size());
}

std::vector<std::string> LocalService::UnknownPanoramas() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<std::string>(unknown_.begin(), unknown_.end());
}

std::vector<std::string> LocalService::TestPanoramas() {
  std::vector<std::string> ids;
  for (const imagery::CatalogueEntry& entry : imagery::Catalogue())
    if (entry.id.rfind("test-", 0) == 0) ids.push_back(entry.id);
  return ids;
}

void LocalService::Stop() {
  if (service_) service_->Stop();
}

const std::vector<std::string>& LocalService::Notes() const { return notes_; }

std::string LocalService::Description() const {
  if (!service_) return "local imagery service: not running";
  return "local imagery service on 127.0.0.1 (http " + std::to_string(service_->HttpPort()) + ", https " +
         std::to_string(service_->HttpsPort()) + ")";
}

}  // namespace cli
