/*
 * Holds a confirmation sheet's texts and runs its confirm callback at most once, guarded by
 * confirmed_.
 */
#include "app/widgets/menu_drawer/menu_confirm_sheet.h"

namespace qel {

MenuConfirmSheet::MenuConfirmSheet(Texts texts, std::function<void()> onConfirm, QObject* parent)
    : QObject(parent), texts_(std::move(texts)), onConfirm_(std::move(onConfirm)) {}

void MenuConfirmSheet::confirm() {
  if (confirmed_) return;
  confirmed_ = true;
  if (onConfirm_) onConfirm_();
}

}  // namespace qel
