#pragma once
// Where a secret for an SSH profile is kept: the settings only name an entry
// of a keychain outside the file, never the secret itself.

#include <array>
#include <string>

#include "orvane_core/base/record.h"
#include "orvane_core/core/lenient.h"

namespace orvane_core::core::keychain {

enum class CredentialKind { Password, KeyPassphrase };

constexpr auto json_enum(CredentialKind) {
  using base::json::EnumEntry;
  return base::json::unit_enum<CredentialKind>(
      "CredentialKind", std::array{
                            EnumEntry<CredentialKind>{CredentialKind::Password, "password"},
                            EnumEntry<CredentialKind>{CredentialKind::KeyPassphrase, "key-passphrase"},
                        });
}

struct CredentialRef {
  CredentialKind kind = CredentialKind::Password;
  std::string account;

  friend bool operator==(const CredentialRef&, const CredentialRef&) = default;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<CredentialRef>(
        "CredentialRef",
        field("kind", &CredentialRef::kind).or_default().reads_with(config::de_lenient<CredentialKind>),
        field("account", &CredentialRef::account).or_default());
  }
};

}  // namespace orvane_core::core::keychain
