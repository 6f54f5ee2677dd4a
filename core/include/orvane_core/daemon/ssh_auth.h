/*
 * Defines the two halves of an SSH authentication exchange as wire values: AuthPromptKind is what
 * a server asks (a password, a key passphrase, keyboard-interactive questions, an unknown or
 * changed host key, or a banner) and AuthResponse is the answer (one secret, a list of secrets, a
 * host-key decision, or a cancellation). Each alternative is a small record or one-value wrapper
 * with its own json table, and the two variants list them under their capitalized names. Nothing
 * in these types ties an answer to the prompt it replies to.
 */
#pragma once
// What a server asks a person while it authenticates over SSH on their
// behalf, and the answers. Prompts are only read and answers only written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/record.h"

namespace orvane_core::daemon::protocol {

// One question of a keyboard-interactive request; `echo` says whether the
// answer may be shown while it is typed.
struct KiPrompt {
  std::string text;
  // false by default, so an answer is hidden while typed unless the server says otherwise.
  bool echo = false;
  static constexpr auto json_record() {
    using base::json::field;
    // Neither field has a fallback, so both must be present when a prompt is read.
    return base::json::record<KiPrompt>("KiPrompt", field("text", &KiPrompt::text), field("echo", &KiPrompt::echo));
  }
};

struct PasswordPrompt {
  std::string user;
  std::string host;
  static constexpr auto json_record() {
    using base::json::field;
    using P = PasswordPrompt;
    return base::json::record<P>("Password", field("user", &P::user), field("host", &P::host));
  }
};

struct KeyPassphrasePrompt {
  std::string key_path;
  std::string comment;
  // The answer given before for this key was refused.
  bool rejected = false;
  static constexpr auto json_record() {
    using base::json::field;
    using P = KeyPassphrasePrompt;
    // rejected alone is or_default, so a prompt read without it is a first request rather than a
    // retry.
    return base::json::record<P>("KeyPassphrase", field("key_path", &P::key_path), field("comment", &P::comment),
                                 field("rejected", &P::rejected).or_default());
  }
};

struct KeyboardInteractivePrompt {
  std::string name;
  std::string instructions;
  // Has no fallback; its length sets how many strings the matching SecretsAnswer carries, as with
  // two prompts where value[0] answers prompts[0] and value[1] answers prompts[1].
  std::vector<KiPrompt> prompts;
  // A stored answer was refused.
  bool stored_rejected = false;
  static constexpr auto json_record() {
    using base::json::field;
    using P = KeyboardInteractivePrompt;
    return base::json::record<P>("KeyboardInteractive", field("name", &P::name),
                                 field("instructions", &P::instructions), field("prompts", &P::prompts),
                                 field("stored_rejected", &P::stored_rejected).or_default());
  }
};

struct HostKeyUnknownPrompt {
  std::string host;
  // 0 when unset; with host it names the endpoint whose key was offered.
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint_sha256;
  // Another name under which the same key is already known.
  std::optional<std::string> previously_known_as;
  static constexpr auto json_record() {
    using base::json::field;
    using P = HostKeyUnknownPrompt;
    // previously_known_as is the only field with a fallback; the other four must be present.
    return base::json::record<P>("HostKeyUnknown", field("host", &P::host), field("port", &P::port),
                                 field("algorithm", &P::algorithm), field("fingerprint_sha256", &P::fingerprint_sha256),
                                 field("previously_known_as", &P::previously_known_as).or_default());
  }
};

struct HostKeyChangedPrompt {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint_sha256;
  // Together with fingerprint_sha256 lets a person compare the stored key with the one now
  // offered; all five fields of this prompt lack a fallback.
  std::string old_fingerprint_sha256;
  static constexpr auto json_record() {
    using base::json::field;
    using P = HostKeyChangedPrompt;
    return base::json::record<P>("HostKeyChanged", field("host", &P::host), field("port", &P::port),
                                 field("algorithm", &P::algorithm), field("fingerprint_sha256", &P::fingerprint_sha256),
                                 field("old_fingerprint_sha256", &P::old_fingerprint_sha256));
  }
};

struct BannerPrompt {
  std::string text;
  static constexpr auto json_record() {
    // The banner text is shown as given; this prompt expects no data in reply.
    return base::json::record<BannerPrompt>("Banner", base::json::field("text", &BannerPrompt::text));
  }
};

struct AuthPromptKind {
  using Password = PasswordPrompt;
  using KeyPassphrase = KeyPassphrasePrompt;
  using KeyboardInteractive = KeyboardInteractivePrompt;
  using HostKeyUnknown = HostKeyUnknownPrompt;
  using HostKeyChanged = HostKeyChangedPrompt;
  using Banner = BannerPrompt;
  // std::variant starts on its first alternative, so a default AuthPromptKind is a Password prompt
  // with empty user and host.
  std::variant<Password, KeyPassphrase, KeyboardInteractive, HostKeyUnknown, HostKeyChanged, Banner> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<AuthPromptKind>(
        "AuthPromptKind", &AuthPromptKind::kind, alt<Password>("Password"), alt<KeyPassphrase>("KeyPassphrase"),
        alt<KeyboardInteractive>("KeyboardInteractive"), alt<HostKeyUnknown>("HostKeyUnknown"),
        alt<HostKeyChanged>("HostKeyChanged"), alt<Banner>("Banner"));
  }
};

struct SecretAnswer {
  static constexpr bool json_newtype = true;
  // The one-string wrapper keeps a single secret a distinct type from the list in SecretsAnswer
  // inside the AuthResponse variant.
  std::string value;
};

// The answers to a keyboard-interactive request, in the order of its prompts.
struct SecretsAnswer {
  static constexpr bool json_newtype = true;
  std::vector<std::string> value;
};

struct HostKeyDecisionAnswer {
  // Both false by default, so an answer built without setting them declines the key and stores
  // nothing.
  bool accept = false;
  bool remember = false;
  static constexpr auto json_record() {
    using base::json::field;
    using A = HostKeyDecisionAnswer;
    return base::json::record<A>("HostKeyDecision", field("accept", &A::accept), field("remember", &A::remember));
  }
};

// Carries no data; choosing it is the whole answer.
struct CancelledAnswer {};

struct AuthResponse {
  using Secret = SecretAnswer;
  using Secrets = SecretsAnswer;
  using HostKeyDecision = HostKeyDecisionAnswer;
  using Cancelled = CancelledAnswer;
  // A default AuthResponse holds Secret with an empty value, the first alternative.
  std::variant<Secret, Secrets, HostKeyDecision, Cancelled> kind;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<AuthResponse>("AuthResponse", &AuthResponse::kind, alt<Secret>("Secret"),
                                              alt<Secrets>("Secrets"), alt<HostKeyDecision>("HostKeyDecision"),
                                              alt<Cancelled>("Cancelled"));
  }
};

}  // namespace orvane_core::daemon::protocol
