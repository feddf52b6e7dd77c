#include <QtTest>
class OnboardingModelsTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(OnboardingModelsTest)
#include "onboarding_models_test.moc"
