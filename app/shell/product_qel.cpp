/*
 * Holds the auth provider; the default constructor makes a new one.
 */
#include "app/shell/product_qel.h"

namespace qel {

ProductQel::ProductQel() : ProductQel(std::make_unique<QelAuthProvider>()) {}

ProductQel::ProductQel(std::unique_ptr<QelAuthProvider> authProvider)
    : authProvider_(std::move(authProvider)) {}

}  // namespace qel
