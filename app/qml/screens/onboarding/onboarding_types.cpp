/*
 * Backs two QML singletons by forwarding to Qt and to the shared phrase clipboard.
 */
#include "onboarding_types.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "phrase_clipboard.hpp"

namespace korvo::app::desk::onboarding {

QString OnbClipboard::text() const {
    auto* cb = QGuiApplication::clipboard();
    // A null clipboard object reads as empty text.
    return cb ? cb->text() : QString();
}

bool OnbClipboard::copySecret(const QString& text) { return transfer::sharedPhraseClipboard().copy(text); }

QString OnbInfo::version() const { return QCoreApplication::applicationVersion(); }

}  // namespace korvo::app::desk::onboarding
