/*
 * Asks PAM whether a password is that of the configured user, or of the process's effective user
 * when none is set. Both public methods resolve the name, start a PAM transaction and turn its
 * status into their answer; check() also authenticates, during which PAM calls converse() back
 * with its prompts. The Conversation carries the password and the answered flag into that
 * callback, and Session ends the transaction on every return path.
 */
#include "platform/desktop/OwnerAuthenticator.h"

#include "platform/desktop/LocalAuthentication.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvale::platform {

namespace {

std::string processUserName() {
  // The strings in entry point into this buffer, so the name is copied out before the buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

struct Conversation {
  const SecretText* password = nullptr;  // none: the availability probe, which answers nothing
  bool answered = false;
};

void freeResponses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i)
    if (responses[i].resp != nullptr) {
      ::explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
      std::free(responses[i].resp);
    }
  std::free(responses);
}

// Answers the one hidden prompt (the password) once; any other question ends the conversation.
int converse(int count, const pam_message** messages, pam_response** out, void* data) {
  auto& conversation = *static_cast<Conversation*>(data);
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  // Zeroed, so replies not yet filled have a null resp, which freeResponses relies on when it
  // stops halfway. On success the array and its strings pass to PAM, which releases them with
  // free(); hence calloc and strndup.
  auto* responses = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (responses == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        if (conversation.password == nullptr || conversation.answered) {
          freeResponses(responses, count);
          return PAM_CONV_ERR;
        }
        responses[i].resp = ::strndup(conversation.password->c_str(), conversation.password->size());
        if (responses[i].resp == nullptr) {
          freeResponses(responses, count);
          return PAM_BUF_ERR;
        }
        conversation.answered = true;
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;  // nothing to answer; the app shows its own texts
      default:
        freeResponses(responses, count);
        return PAM_CONV_ERR;
    }
  }
  *out = responses;
  return PAM_SUCCESS;
}

struct Session {
  pam_handle_t* handle = nullptr;
  // The last PAM status, kept up to date by the callers because pam_end hands it to the modules'
  // cleanup.
  int status = PAM_SUCCESS;
  ~Session() {
    if (handle != nullptr) ::pam_end(handle, status);
  }
};

}  // namespace

bool OwnerAuthenticator::available() const {
  const std::string name = user.empty() ? processUserName() : user;
  if (name.empty()) return false;
  Conversation conversation;
  pam_conv conv{&converse, &conversation};
  Session session;
  session.status = ::pam_start(service.c_str(), name.c_str(), &conv, &session.handle);
  return session.status == PAM_SUCCESS;
}

OwnerAuthenticator::Result OwnerAuthenticator::check(const SecretText& password) const {
  const std::string name = user.empty() ? processUserName() : user;
  if (name.empty()) return Result::unavailable;
  // Declared before the session, so it is destroyed after pam_end and outlives any use PAM makes
  // of its pointer.
  Conversation conversation{&password};
  pam_conv conv{&converse, &conversation};
  Session session;
  session.status = ::pam_start(service.c_str(), name.c_str(), &conv, &session.handle);
  if (session.status != PAM_SUCCESS) return Result::unavailable;
  // An account with an empty password is refused rather than let in without a check.
  session.status = ::pam_authenticate(session.handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  switch (session.status) {
    case PAM_SUCCESS: return Result::accepted;
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_ABORT:
    case PAM_SYSTEM_ERR:
    case PAM_BUF_ERR: return Result::unavailable;
    // A wrong password, an unknown user and too many tries all end here, without telling the
    // caller which it was.
    default: return Result::rejected;
  }
}

}  // namespace orvale::platform
