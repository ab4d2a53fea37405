/*
 * Judges the reset window's input and the service's answer without widgets, giving texts and flags
 * that TFormForgotPass turns into dialogs.
 */
#include "PasswordReset.h"

#include "AccountChecks.h"

namespace tavirel {

std::optional<std::string> resetInputFault(const std::string& email) {
  if (email.empty()) return std::string("Alamat E-mail wajib diisi");
  // Unlike the registration checks, the address is not trimmed first, so blanks around it go into
  // the format check.
  if (!IsValidEmailRegEx(email)) return std::string("Format E-mail salah");
  return std::nullopt;
}

AnswerOutcome resetOutcome(const Json& answer) {
  if (jstr(answer, "code") == "200")
    return {DialogKind::Information, "Silahkan cek e-mail anda untuk langkah selanjutnya", true};
  return {DialogKind::Error, "Error : " + jstr(answer, "msg"), false};
}

}  // namespace tavirel
