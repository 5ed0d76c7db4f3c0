// The local imagery service's throw-away certificate: one self-signed EC certificate that the service
// presents and that the HTTP kit trusts as its CA file. It names the real hosts the plug-in asks, so TLS
// checks stay on while connect-to sends the traffic to loopback.
#pragma once
#include <string>

namespace imagery {

// Makes `folder`/cert.pem and `folder`/key.pem, or keeps them while the certificate is valid for another
// hour and matches the key. The folder must exist. Not for two processes at once on one folder (the caller
// locks). False with `error` set when the files cannot be made.
bool EnsureTestCertificate(const std::string& folder, std::string& error);

// True when `folder` holds a certificate that EnsureTestCertificate would keep. Only reads, so it needs no
// lock and no right to write.
bool TestCertificateIsGood(const std::string& folder);

}  // namespace imagery
