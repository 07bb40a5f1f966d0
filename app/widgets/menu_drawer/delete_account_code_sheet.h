// The last sheet of the account deletion: the code from the letter, sent
// with the challenge of the deletion request. The sheet stays on failure,
// so the code can be corrected and sent again; a confirmed deletion is
// reported once, also when the sheet was closed while the confirmation ran:
// the account is gone either way.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

class ApiClient;

class DeleteAccountCodeSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the menu")
  Q_PROPERTY(QString email READ email CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  // Called once the backend confirmed the deletion, with the sheet, or
  // null when it is gone by then.
  using OnDeleted = std::function<void(DeleteAccountCodeSheet* sheet)>;

  DeleteAccountCodeSheet(QString email, std::string challengeId, ApiClient& apiClient, OnDeleted onDeleted,
                         QObject* parent = nullptr);

  QString email() const { return email_; }
  QString errorText() const { return errorText_; }
  bool busy() const { return busy_; }

  // "УДАЛИТЬ" with the field's text.
  Q_INVOKABLE void confirm(const QString& typed);

  // "deleted" of the reply's "result" object when it has "result", else of
  // the reply: exactly true, not "true" or 1.
  static bool deletionConfirmed(const Json& reply);

 Q_SIGNALS:
  void errorTextChanged();
  void busyChanged();

 private:
  QCoro::Task<void> confirmDeletion(std::string code);
  void setErrorText(const QString& text);
  void setBusy(bool busy);

  QString email_;
  std::string challengeId_;
  ApiClient& apiClient_;
  OnDeleted onDeleted_;
  QString errorText_;
  bool busy_ = false;
};

}  // namespace qel
