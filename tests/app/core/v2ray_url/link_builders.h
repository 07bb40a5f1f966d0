// Links whose payload is base64, written from their readable form.
#pragma once

#include <QByteArray>

#include <string>

namespace qel::testing {

inline std::string base64(const std::string& text, bool urlSafe = false, bool pad = true) {
  QByteArray::Base64Options options = urlSafe ? QByteArray::Base64UrlEncoding
                                              : QByteArray::Base64Encoding;
  if (!pad) options |= QByteArray::OmitTrailingEquals;
  return QByteArray::fromStdString(text).toBase64(options).toStdString();
}

inline std::string vmessLink(const std::string& json) { return "vmess://" + base64(json); }

}  // namespace qel::testing
