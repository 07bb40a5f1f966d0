/*
 * Sorts a captured failure by rethrowing it and catching it by type. An aborted request counts as
 * neither a network failure nor a shown error. An HttpError is a network failure. The user-facing
 * text falls back to one generic message whenever no backend message may be shown.
 */
#include "app/services/api/api_errors.h"

#include "app/services/api/api_exceptions.h"
#include "app/services/net/http_errors.h"

namespace qel {
namespace {

// The one text shown for network failures, unknown failures and backend errors that have no usable
// message.
const char* const kGenericError = "Возникла ошибка, повторите попытку";

}  // namespace

bool isNetworkFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RequestAbortedException&) {
    return false;
  } catch (const HttpError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isRequestAborted(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RequestAbortedException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string describeApiError(const std::exception_ptr& error) {
  if (isNetworkFailure(error)) return kGenericError;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // A message that is the whole raw body is never shown, and the generic text replaces it.
    return e.message.empty() || e.bodyAsMessage ? kGenericError : e.message;
  } catch (const AuthException& e) {
    return e.message.empty() ? kGenericError : e.message;
  } catch (...) {
    return kGenericError;
  }
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace qel
