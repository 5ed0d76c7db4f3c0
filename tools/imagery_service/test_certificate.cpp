/*
 * Creates or reuses a self-signed P-256 certificate and its key in a folder. StillGood reads both
 * PEM files and accepts them only when the certificate stays valid for more than another hour and
 * matches the key. EnsureTestCertificate returns early in that case; otherwise it builds a fresh
 * v3 certificate valid for two days, with the subject alternative names and CA:TRUE, and signs it
 * with SHA-256. It then writes the key and the certificate through WritePem's temp-and-rename.
 * OpenSSL errors are either drained into the error text or cleared, so none linger on the thread's
 * error queue for later calls.
 */
#include "test_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace imagery {
namespace {

// Two days; with the one-hour margin in kKeptWhileValidFor, a kept certificate is replaced once
// less than an hour of it remains.
constexpr long kValidSeconds = 2L * 24 * 3600;
constexpr long kKeptWhileValidFor = 3600;
constexpr const char* kSubject = "Orvanta test service";
// In OpenSSL's subjectAltName configuration syntax; the wildcard entries cover every host one
// label under those domains.
constexpr const char* kNames =
    "DNS:localhost,DNS:cbk0.google.com,DNS:*.googleusercontent.com,DNS:*.test.example,IP:127.0.0.1";

// Turns an OpenSSL free function into a unique_ptr deleter, so each object is freed on every
// return path.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Reports only the oldest queued error and then clears the rest, so a later call never picks up a
// stale one; with nothing queued it returns `what` alone.
std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

// Any file that cannot be opened or parsed gives false, which leads to regeneration. X509_cmp_time
// > 0 means notAfter lies beyond now plus an hour, so a certificate expiring in 30 minutes is
// rejected.
bool StillGood(const std::string& certPath, const std::string& keyPath) {
  Bio certIn(BIO_new_file(certPath.c_str(), "r"));
  Bio keyIn(BIO_new_file(keyPath.c_str(), "r"));
  if (!certIn || !keyIn) {
    ERR_clear_error();
    return false;
  }
  Cert cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
  Key key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
  time_t soon = time(nullptr) + kKeptWhileValidFor;
  const bool good = cert && key && X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) > 0 &&
                    X509_check_private_key(cert.get(), key.get()) == 1;
  ERR_clear_error();
  return good;
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  // Without a config database, the value strings cannot refer to config sections; the certificate
  // serves as both issuer and subject because it is self-signed.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Written beside the target and renamed over it, so no reader sees half a file.
bool WritePem(const std::string& path, mode_t mode, const std::function<bool(BIO*)>& write, std::string& error) {
  // The process id keeps the temp names of different processes apart.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  {
    Bio out(BIO_new_file(temp.c_str(), "w"));
    // chmod runs while the file is still empty, so the key bytes only ever land in a file with the
    // requested mode.
    if (!out || ::chmod(temp.c_str(), mode) != 0 || !write(out.get()) || BIO_flush(out.get()) != 1) {
      error = OpenSslError("cannot write " + temp);
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path;
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool TestCertificateIsGood(const std::string& folder) { return StillGood(folder + "/cert.pem", folder + "/key.pem"); }

bool EnsureTestCertificate(const std::string& folder, std::string& error) {
  const std::string certPath = folder + "/cert.pem";
  const std::string keyPath = folder + "/key.pem";
  if (StillGood(certPath, keyPath)) return true;

  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  if (!key || !cert) {
    error = OpenSslError("cannot make a key");
    return false;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Version value 2 means X.509 v3, which extensions require. The serial comes from the current
  // time, notBefore is set 60 s back, and the issuer name is the subject name.
  const bool made =
      X509_set_version(cert.get(), 2) == 1 &&
      ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), static_cast<int64_t>(time(nullptr))) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds) != nullptr &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kSubject), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1 &&
      AddExtension(cert.get(), NID_subject_alt_name, kNames) &&
      AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!made) {
    error = OpenSslError("cannot make the certificate");
    return false;
  }
  // The key first: a certificate is only ever found beside the key it was made for.
  return WritePem(
             keyPath, 0600,
             [&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; },
             error) &&
         WritePem(certPath, 0644, [&](BIO* out) { return PEM_write_bio_X509(out, cert.get()) == 1; }, error);
}

}  // namespace imagery
