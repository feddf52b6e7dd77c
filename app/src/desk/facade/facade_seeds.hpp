#pragma once
// The contacts the application brings into every wallet and the maker's
// signed public manifest that may move them: the seed records in the
// wallet's meta record (changed under one lock), the download of the
// manifest at most once a run, the stored copy checked again at each open,
// and the onion routes an accepted manifest gives the application and the
// open wallet's session.
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade_context.hpp"
#include "facade_receiving.hpp"
#include "history/wallet_history.hpp"
#include "manifest/onion_directory.hpp"
#include "manifest/public_manifest.hpp"
#include "manifest/signed_manifest.hpp"

namespace korvo::app::desk::facade {

class FacadeSeeds {
  public:
    FacadeSeeds(FacadeContext& context, FacadeReceiving& receiving);
    FacadeSeeds(const FacadeSeeds&) = delete;
    FacadeSeeds& operator=(const FacadeSeeds&) = delete;

    /// Brings the seed contacts into the open wallet; never fails (logs). The first call of a run
    /// also starts the manifest's download.
    QCoro::Task<void> seedContacts();
    /// The seed records of a meta key: seed id to record.
    QCoro::Task<nlohmann::ordered_json> seedRecords(QString key);
    /// Marks the seed of a deleted contact deleted, so it is never added again.
    QCoro::Task<void> forgetSeedOf(QString contactId);
    /// Runs seed-record work once no other seed work runs.
    QCoro::Task<void> seedLocked(std::function<QCoro::Task<void>()> work);

    /// Downloads the maker's public manifest unless a copy is fresh or a try was made lately;
    /// an accepted one gives the onion routes and the seed contacts. Never fails (logs).
    QCoro::Task<void> refreshWebSeeds();
    /// The download of the public manifest: the body of a 200 answer, else none.
    static QCoro::Task<std::optional<QString>> fetchSeeds(QUrl uri);
    /// Replaces the download (tests).
    static inline std::function<QCoro::Task<std::optional<QString>>(QUrl)> seedFetch;
    /// The application's onion routes; unset, the facade keeps its own.
    platform::OnionDirectory& onionDirectory();
    void setOnionDirectory(std::shared_ptr<platform::OnionDirectory> onions) { onions_ = std::move(onions); }
    /// The maker's signing keys; without them no public manifest is taken.
    void setKeyring(std::optional<platform::Keyring> keyring) { keyring_ = std::move(keyring); }
    /// Takes the maker's keyring that the configuration names: the public
    /// manifest is checked against the same keys as the update manifests.
    void takeConfiguredKeyring();
    const std::optional<platform::Keyring>& keyring() const { return keyring_; }
    /// Hands the routes in force to a session; never fails (logs).
    void applyOnions(const core::SessionPtr& session);

  private:
    QCoro::Task<void> applySeeds(std::vector<history::SeedContact> seeds);
    /// The seeds of the stored manifest when it passes its check again; adopts its routes.
    QCoro::Task<std::optional<std::vector<history::SeedContact>>> cachedWebSeeds();
    /// The key ids the update manifest's state revokes.
    QCoro::Task<QSet<QString>> updateRevoked();
    /// Takes an accepted manifest's routes for the application and the open wallet.
    void adoptManifest(const platform::TesselPublic& manifest);

    FacadeContext& c_;
    FacadeReceiving& receiving_;
    std::shared_ptr<platform::OnionDirectory> onions_;
    std::optional<platform::Keyring> keyring_;
    std::optional<std::vector<history::SeedContact>> webSeeds_;
    bool seedsApplied_{false};

    /// Detached work of this part holds a weak token of it and stops when the part is gone.
    std::shared_ptr<int> life_{std::make_shared<int>(0)};
};

}  // namespace korvo::app::desk::facade
