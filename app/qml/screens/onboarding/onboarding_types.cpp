#include "onboarding_types.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>

namespace korvo::app::desk::onboarding {
namespace {
QByteArray digestOf(const QString& text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }
}  // namespace

OnbClipboard::OnbClipboard(QObject* parent) : QObject(parent) {
    clear_.setSingleShot(true);
    connect(&clear_, &QTimer::timeout, this, [this] {
        auto* cb = QGuiApplication::clipboard();
        if (cb && digestOf(cb->text()) == digest_) cb->clear();
        digest_.clear();
    });
}

QString OnbClipboard::text() const {
    auto* cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}

bool OnbClipboard::copySecret(const QString& text) {
    auto* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    cb->setText(text);
    if (cb->text() != text) return false;
    // Only a digest is kept to recognise the copy later, never the phrase.
    digest_ = digestOf(text);
    clear_.start(kClearAfterMs);
    return true;
}

QString OnbInfo::version() const { return QCoreApplication::applicationVersion(); }

}  // namespace korvo::app::desk::onboarding
