#pragma once
// What a typed or pasted recipient is: a relay mailbox address, an onion
// address or the address of a wallet listening on HTTP; whether it has the
// shape of a real address; and the recipient error the send form shows.
#include <QString>

#include <functional>
#include <optional>

#include "desk_models.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The pieces of an "http(s)://" address as written: nothing is normalised,
/// so "1.2.3" stays three groups.
struct HttpParts {
    QString scheme;    ///< lower case
    QString userInfo;  ///< empty when none
    QString host;      ///< lower case, brackets of an IPv6 literal kept
    std::optional<long long> port;
    bool portSyntaxBad{false};  ///< a ":" followed by something that is no number
    QString tail;               ///< path, query and fragment
};
/// Reads "scheme://authority/tail" for the schemes http and https (any case).
std::optional<HttpParts> httpParts(const QString& text);

// isOnionAddress, onionHost and parseRecipient are the desktop layer's (desk_models.hpp).
/// A usable listener address: http or https, a host, no user part, not an
/// onion host, a port in range, four dotted groups for a numeric host.
bool httpAddressComplete(const QString& text);
/// A relay key of at least 40 Base58 characters with an optional "@domain";
/// any onion address; an HTTP address with a host.
bool recipientShaped(const Recipient& recipient);

/// The key and the domain of a relay address; the domain in lower case
/// without ":443", none when empty.
struct MuraboxParts {
    QString key;
    std::optional<QString> domain;
};
MuraboxParts muraboxParts(const QString& text);
/// Whether the typed text names the wallet's own relay address.
bool isOwnMuraboxAddress(const QString& typed, const QString& own);

enum class RecipientError { noAddress, murabox, otherNetwork, notDirect, onion, own, badHttp };
/// The error's text; an HTTP address's own problem is named after its text.
QString recipientErrorText(RecipientError error, const AppLocalizations& l10n, const QString& recipient = {});

struct RecipientCheck {
    TxMethod method{TxMethod::murabox};
    QString text;
    /// The wallet's own relay address, when known.
    std::optional<QString> ownMurabox;
    /// Sending to a paired contact's mailbox: whether that pairing can be used.
    std::optional<bool> pairingUsable;
    /// The wallet's check of a relay address of the right shape (a key and a
    /// server of this network); without one the shape decides.
    std::function<bool(const QString&)> relayValid;
    /// Whether a refused relay address belongs to the other network.
    std::function<bool(const QString&)> relayOtherChain;
};
/// The first error of the recipient field, or none.
std::optional<RecipientError> recipientError(const RecipientCheck& check);

/// What the form does with its method after the recipient changed.
struct SwitchStep {
    TxMethod method;
    bool showTag{false};
};
/// `previousLength` is the length of the text at the last check; a paste
/// (forced), a jump of 8 or more characters or a complete address switches
/// families, a few typed characters never do.
SwitchStep autoSwitch(TxMethod method, const QString& text, qsizetype previousLength, bool forced, bool tag = true);

}  // namespace korvo::app::desk::transfer
