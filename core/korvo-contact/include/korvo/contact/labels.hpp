#pragma once
// Every fixed label and limit of the contact formats and contact keys. The
// labels are mixed into hashes, key derivations and signatures; they are the
// same in every wallet that must read another's envelopes, so they never
// change once a wallet exists (a golden test pins what they derive).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo::contact::labels {

// Envelopes.
inline constexpr std::string_view kSeal = "mura-seal/1";               // HPKE info prefix
inline constexpr std::string_view kSealSignature = "mura-seal-sig/1";  // envelope signatures
inline constexpr std::string_view kFixedHint = "mura-hint-fixed/1";
inline constexpr std::string_view kReplyHint = "mura-hint-reply/1";
inline constexpr std::string_view kPrivateSlot = "mura-private/1";  // HPKE psk identifier
inline constexpr std::string_view kPrivateReply = "mura-private-reply/1";

// Cards.
inline constexpr std::string_view kCard = "mura-card/1";

// Pairing words.
inline constexpr std::string_view kPairingWords = "mura-pair-words/1";
inline constexpr std::string_view kWordsInvite = "invite";
inline constexpr std::string_view kWordsMailbox = "mailbox";

// Pairing mailboxes (the box sub-label is the contact keys' one).
inline constexpr std::string_view kPairingMailbox = "mura-pair-mailbox/1";
inline constexpr std::string_view kFrom = "from";

// Pairing messages, short authentication words, key checks.
inline constexpr std::string_view kPairingHint = "mura-pair-id/1";
inline constexpr std::string_view kCommit = "mura-pair-commit/1";
inline constexpr std::string_view kChannel = "mura-private-channel/1";
inline constexpr std::string_view kSas = "mura-pair-sas/1";
inline constexpr std::string_view kPrivateSas = "mura-private-sas/1";
inline constexpr std::string_view kFound = "mura-keycheck-found-sign/1";
inline constexpr std::string_view kRestored = "mura-keycheck-restored-sign/1";
inline constexpr std::string_view kKeyCheck = "mura-keycheck-slot/1";

// Contact keys.
inline constexpr std::string_view kContact = "mura-contact/1";
inline constexpr std::string_view kPrivateKeys = "mura-private-keys/1";
inline constexpr std::string_view kRoot = "root";
inline constexpr std::string_view kEncryption = "enc";
inline constexpr std::string_view kSignature = "sig";
inline constexpr std::string_view kHint = "hint";
inline constexpr std::string_view kBox = "box";
inline constexpr std::string_view kReply = "reply";
inline constexpr std::string_view kPrivateEncryption = "private-enc";
inline constexpr std::string_view kPrivateSignature = "private-sig";
inline constexpr std::string_view kPrivateHint = "private-hint";
inline constexpr std::string_view kPrivateBox = "private-box";

static_assert(kSeal.size() == 11 && kSealSignature.size() == 15 && kFixedHint.size() == 17 && kReplyHint.size() == 17 &&
              kPrivateSlot.size() == 14 && kPrivateReply.size() == 20);
static_assert(kCard.size() == 11);
static_assert(kPairingWords.size() == 17 && kWordsInvite.size() == 6 && kWordsMailbox.size() == 7);
static_assert(kPairingMailbox.size() == 19 && kFrom.size() == 4);
static_assert(kPairingHint.size() == 14 && kCommit.size() == 18 && kChannel.size() == 22 && kSas.size() == 15 &&
              kPrivateSas.size() == 18 && kFound.size() == 26 && kRestored.size() == 29 && kKeyCheck.size() == 20);
static_assert(kContact.size() == 14 && kPrivateKeys.size() == 19 && kRoot.size() == 4 && kEncryption.size() == 3 &&
              kSignature.size() == 3 && kHint.size() == 4 && kBox.size() == 3 && kReply.size() == 5 &&
              kPrivateEncryption.size() == 11 && kPrivateSignature.size() == 11 && kPrivateHint.size() == 12 &&
              kPrivateBox.size() == 11);

}  // namespace korvo::contact::labels

namespace korvo::contact::limits {

/// The longest armour text read.
inline constexpr std::size_t kArmour = 98'304;
/// Armour framing around the payload text: "BEGINMURASEALED." and ".ENDMURASEALED.".
inline constexpr std::size_t kArmourFraming = 16 + 15;
/// The largest envelope: the largest whose armour the reader takes, so that
/// whatever one wallet seals, another reads in every form (sealing refuses
/// anything bigger at the sender).
inline constexpr std::size_t kEnvelope = (kArmour - kArmourFraming) / 4 * 3 - 4;
static_assert(kEnvelope == 73'700);
/// Cards and invite bodies.
inline constexpr std::size_t kRecord = 1024;
/// Envelopes carried in pairing links.
inline constexpr std::size_t kLinkEnvelope = 4096;
/// The envelope header.
inline constexpr std::size_t kHeader = 48;
/// Texts of sealed invites posted to a rendezvous mailbox.
inline constexpr std::size_t kSealedInviteText = 4096;

}  // namespace korvo::contact::limits
