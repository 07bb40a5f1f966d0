/*
 * Wraps an OpenSSL EVP digest context for SHA-256: add feeds the pieces and hex finishes the hash
 * once.
 */
#include "app/services/update/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qel {

// The context is freed by EVP_MD_CTX_free; construction throws rather than leave an unusable hash.
Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), size_t(bytes.size())) != 1)
    throw std::runtime_error("SHA-256 failed");
}

QString Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
  // The 32 digest bytes become 64 lower-case hex characters.
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

}  // namespace qel
