/*
 * Composes the prompt's message once, at construction, and maps the two buttons to the injected
 * actions. `required_` decides whether the sheet closes after an update and whether a skip is
 * recorded.
 */
#include "app/widgets/update_prompt/update_prompt_model.h"

namespace qel {

UpdatePromptModel::UpdatePromptModel(bool required, std::optional<std::string> version,
                                     std::optional<std::string> summary, Actions actions,
                                     QObject* parent)
    : QObject(parent),
      required_(required),
      message_(updateMessage(version, summary)),
      actions_(std::move(actions)) {}

// Example: version "2.1" with no summary gives "Доступна новая версия 2.1. Обновись, чтобы
// получить последние улучшения."
QString UpdatePromptModel::updateMessage(const std::optional<std::string>& version,
                                         const std::optional<std::string>& summary) {
  QString text = version ? QStringLiteral("Доступна новая версия ") +
                               QString::fromStdString(*version) + QLatin1Char('.')
                         : QStringLiteral("Доступна новая версия приложения.");
  text += QLatin1Char(' ');
  text += summary ? QString::fromStdString(*summary)
                  : QStringLiteral("Обновись, чтобы получить последние улучшения.");
  return text;
}

bool UpdatePromptModel::update() {
  // The link opens even when the update is required. The false return then keeps a required sheet
  // open.
  if (actions_.openLink) actions_.openLink();
  return !required_;
}

void UpdatePromptModel::later() {
  // A required update never records a skip, and an empty action is skipped too.
  if (!required_ && actions_.skipVersion) actions_.skipVersion();
}

RouteSpec updatePromptRoute(std::unique_ptr<UpdatePromptModel> model) {
  // Read before the model is moved into the spec. A required prompt is made non-dismissible.
  const bool required = model->required();
  return RouteSpec::sheet(
      QStringLiteral("update-prompt"),
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/update_prompt/UpdatePromptSheet.qml")),
      std::move(model), !required);
}

}  // namespace qel
