#pragma once
// The one classifier for text that reaches the wallet from outside by a
// paste or a scan: slate text, animated-QR frames, pairing links, payment
// codes, bare addresses. It refuses or trims whatever could mislead the
// user: control and direction-changing characters, over-long values,
// malformed escapes.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "desk_models.hpp"
#include "desk_settings.hpp"
#include "desk_wallet_api.hpp"
#include "text/untrusted_text.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

enum class UnknownReason { notMura, badAddress };
enum class AddressVerdict { valid, otherChain, invalid };
enum class MethodHint { murabox, direct };
enum class RequestProblem { amountInvalid, amountTooLarge, tooLong };

inline constexpr int codeMessageMax = 264;
inline constexpr int codeLabelMax = 64;

struct SlateText {
    QString text;
};
struct SlateFrames {
    QString line;
};
struct PairingLink {
    QString link;
};
struct PaymentRequest {
    Recipient recipient;
    std::optional<std::int64_t> amount;
    std::optional<QString> message;
    std::optional<QString> label;
    std::optional<MethodHint> methodHint;
    std::optional<Recipient> direct;
    std::vector<RequestProblem> problems;
    /// The recipient the form fills in, given which methods are on.
    Recipient recipientFor(const std::function<bool(MethodKind)>& isOn) const;
};
struct ScannedAddress {
    Recipient recipient;
};
struct WrongNetwork {
    Recipient recipient;
};
struct UnknownCode {
    QString line;
    UnknownReason reason{UnknownReason::notMura};
};
using ScannedCode =
    std::variant<SlateText, SlateFrames, PairingLink, PaymentRequest, ScannedAddress, WrongNetwork, UnknownCode>;

using AddressCheck = std::function<AddressVerdict(const Recipient&)>;

ScannedCode classifyScan(const QString& text, const AddressCheck& check);
/// The recipient check of a wallet: a complete direct address, an onion and a
/// relay address the wallet takes, a relay address of another network. With
/// no wallet every well-shaped address passes.
AddressCheck deskScanCheck(const DeskWalletApi* api);
/// A scanned or pasted code read with that wallet's recipient check.
ScannedCode deskClassify(const DeskWalletApi* api, const QString& text);
/// A code of this coin or slate text, as opposed to ordinary typing.
bool looksLikeCode(const QString& text);
/// The cleaner of untrusted texts (the platform's).
using text::cleanUntrustedText;
/// The text without invisible characters, cut to 80 code points and "…".
QString scanPreview(const QString& text);
/// "host:port" or "host" of a direct address.
QString directHostOf(const QString& address);
/// The host when it tells more than the address itself, else none.
std::optional<QString> directHostBesideOf(const QString& address);
QStringList requestProblemLines(const AppLocalizations& l10n, const std::vector<RequestProblem>& problems);
std::pair<std::optional<std::int64_t>, std::optional<RequestProblem>> parseUriAmount(const QString& text);

}  // namespace korvo::app::desk::transfer
