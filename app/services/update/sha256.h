// SHA-256 over data that comes in pieces. OpenSSL's, which uses the
// processor's SHA instructions: an installer is hashed twice before it runs,
// and Qt's own implementation would take longer than its download.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

namespace qel {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(QByteArrayView bytes);
  // Lower-case hexadecimal; the hash is finished after this.
  QString hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

}  // namespace qel
