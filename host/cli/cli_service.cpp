#include "cli_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "cli_process.h"
#include "imagery_service.h"

namespace cli {
namespace {

// Two runs that find no certificate must not both write one: the key of one and the certificate of the
// other would not match.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/orvanta";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/orvanta";
  return "";
}

LocalService::LocalService() = default;

LocalService::~LocalService() { Stop(); }

bool LocalService::Start(const std::string& sourceFolder, const std::string& cacheFolder, std::string& error) {
  const std::string caFolder = cacheFolder + "/test-ca";
  std::error_code ec;
  std::filesystem::create_directories(caFolder, ec);
  if (ec) {
    error = "cannot make " + caFolder + ": " + ec.message();
    return false;
  }
  {
    FolderLock lock(cacheFolder + "/test-ca.lock");
    const int status = RunAndWait({sourceFolder + "/scripts/make-test-ca", caFolder}, error);
    if (status != 0) {
      if (status > 0) error = "scripts/make-test-ca failed (exit status " + std::to_string(status) + ")";
      error = "cannot make the local service's certificate: " + error;
      return false;
    }
  }

  const std::string cert = caFolder + "/cert.pem";
  service_ = std::make_unique<imagery::Service>(cert, caFolder + "/key.pem");
  service_->SetRequestObserver([this](const imagery::RequestRecord& record) {
    if (record.https || record.status != 200) return;
    std::lock_guard<std::mutex> lock(tilesMutex_);
    tiles_.insert(record.host + record.target);
  });
  if (!service_->Start()) {
    service_.reset();
    error = "the local imagery service did not start (no free port on 127.0.0.1, or a bad certificate in " +
            caFolder + ")";
    return false;
  }
  setenv("ORVANTA_KIT_CONNECT_TO", service_->ConnectToSpec().c_str(), 1);
  setenv("ORVANTA_KIT_CA_FILE", cert.c_str(), 1);
  return true;
}

int64_t LocalService::TilesServed() const {
  std::lock_guard<std::mutex> lock(tilesMutex_);
  return static_cast<int64_t>(tiles_.size());
}

void LocalService::Stop() {
  if (service_) service_->Stop();
}

std::string LocalService::Description() const {
  if (!service_) return "local imagery service: not running";
  return "local imagery service on 127.0.0.1 (http " + std::to_string(service_->HttpPort()) + ", https " +
         std::to_string(service_->HttpsPort()) + ")";
}

}  // namespace cli
