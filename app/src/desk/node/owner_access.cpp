/*
 * Holds the state behind the owner secret dialog and passes a secret on to the node access.
 * Opening the dialog resets that state for one address. The text then arrives typed or from a
 * picked file, and adding it waits for the node's check, which ends in a finished signal or an
 * error text. A run number ties each wait to its opening.
 */
#include "owner_access.hpp"

#include <QFile>
#include <QTextStream>

#include "node_views.hpp"

namespace korvo::app::desk {

// An unset HOME and an empty one both give none. The folder is not checked for existence.
std::optional<QString> muraDataFolder(const QString& chain) {
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) return std::nullopt;
    return QString::fromLocal8Bit(home) + QStringLiteral("/.mura/") +
           (chain == QLatin1String("zevadev") ? QStringLiteral("zeva") : QStringLiteral("main"));
}

// A file whose first line is blank gives an empty result even when later lines hold text.
QString secretFileLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&f);
    return in.readLine().trimmed();
}

OwnerAccessModel::OwnerAccessModel(QObject* parent) : QObject(parent) {}

void OwnerAccessModel::setTexts(const AppLocalizations* texts) {
    texts_ = texts;
    emit changed();
}

void OwnerAccessModel::setPrefs(SettingsPrefsController* prefs) {
    prefs_ = prefs;
    emit changed();
}

// Falls back to the installed preferences also once the given ones are destroyed; callers check
// the result for null.
SettingsPrefsController* OwnerAccessModel::prefs() const {
    return prefs_ ? prefs_.data() : SettingsPrefsController::installed();
}

QString OwnerAccessModel::title() const { return l10n().deskOwnDlgTitle(ownAddress(address_)); }

// Without preferences the warning stays. The tick alone does not lift it: the address counts as
// seen once addNow has stored it.
bool OwnerAccessModel::plainWarning() const {
    if (!ownerSecretPlainOnLan(address_)) return false;
    const SettingsPrefsController* p = prefs();
    return !(p && p->prefs().plainHttpSeen.contains(address_));
}

bool OwnerAccessModel::offerPick() const { return isThisComputerNode(address_); }

void OwnerAccessModel::setDontWarnAgain(bool on) {
    if (on == dontWarn_) return;
    dontWarn_ = on;
    emit changed();
}

void OwnerAccessModel::open(const QString& address) {
    // Makes an addNow still waiting for the previous opening drop its answer, so busy can be reset
    // here.
    ++run_;
    address_ = address;
    busy_ = false;
    error_.clear();
    fileName_.clear();
    dontWarn_ = false;
    emit changed();
}

void OwnerAccessModel::edited() {
    if (error_.isEmpty() && fileName_.isEmpty()) return;
    error_.clear();
    fileName_.clear();
    emit changed();
}

void OwnerAccessModel::add(const QString& text) { addNow(text); }

QCoro::Task<void> OwnerAccessModel::addNow(QString text) {
    QPointer<DeskNodeApi> node = node_;
    if (busy_ || !node || text.trimmed().isEmpty()) co_return;
    QPointer<OwnerAccessModel> self(this);
    const int run = run_;
    const QString address = address_;
    busy_ = true;
    error_.clear();
    emit changed();
    // Handed over as typed: the node access takes its first line.
    auto adding = node->addOwnerSecret(address, std::move(text));
    const auto check = co_await std::move(adding);
    // The dialog may be gone or opened again after the wait; self is tested first because run_ is
    // a member.
    if (!self || run != run_) co_return;
    // The tick is kept whatever the node said.
    if (dontWarn_) {
        if (SettingsPrefsController* p = prefs()) {
            SettingsPrefs next = p->prefs();
            next.plainHttpSeen.insert(address);
            p->set(std::move(next));
        }
    }
    busy_ = false;
    const AppLocalizations& l = l10n();
    if (!check) {
        error_ = check.error().text(l);
        emit changed();
        co_return;
    }
    switch (*check) {
        case OwnerCheck::ok:
            emit changed();
            emit finished(true);
            break;
        // No answer still closes the dialog as added, with a warning toast; a refusal keeps it
        // open with the error.
        case OwnerCheck::noAnswer:
            emit changed();
            emit toast(QStringLiteral("warn"), l.deskOwnDlgNoAnswer(), QString());
            emit finished(true);
            break;
        case OwnerCheck::refused:
            error_ = l.deskOwnDlgRefused();
            emit changed();
            break;
    }
}

void OwnerAccessModel::picked(const QString& path) {
    if (path.isEmpty()) return;
    const QString line = secretFileLine(path);
    if (line.isEmpty()) {
        error_ = l10n().deskOwnDlgFileEmpty();
        fileName_.clear();
        emit changed();
        return;
    }
    fileName_ = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    error_.clear();
    emit fill(line);
    emit changed();
}

}  // namespace korvo::app::desk
