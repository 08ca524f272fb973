// The run's one AI consent question: a stored answer answers at once, otherwise the question is
// asked once for everybody waiting, and the answer is stored before anybody hears it.

#include "state/editor/ai_consent_gate.h"
#include "state/settings/preference_notifiers.h"
#include "core/utils/clock.h"

#include "support/await.h"
#include "support/memory_preferences_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qn {
namespace {

struct GateCase {
    const char* name;
    // What is stored before ("" for nothing).
    const char* stored;
    // ask(): asked whatever is stored (the settings' switch); else ensure().
    bool force;
    // The dialog's answer when it is asked.
    bool accept;
    bool asked;
    bool result;
    // What is stored after.
    const char* after;
};

class AiConsentGateAnswers : public ::testing::TestWithParam<GateCase> {};

TEST_P(AiConsentGateAnswers, AStoredAnswerAnswersElseTheQuestionIsAskedAndItsAnswerStored) {
    const GateCase& c = GetParam();
    auto store = std::make_shared<test::MemoryPreferencesStore>();
    if (c.stored[0] != '\0') {
        store->values.insert(QString::fromLatin1(AiConsentNotifier::kKey), QString::fromLatin1(c.stored));
    }
    AiConsentNotifier consent(store);
    AiConsentGate gate(&consent);
    QSignalSpy requested(&gate, &AiConsentGate::consentRequested);
    QCoro::Task<bool> pending = c.force ? gate.ask() : gate.ensure();
    EXPECT_EQ(requested.count(), c.asked ? 1 : 0);
    EXPECT_EQ(gate.asking(), c.asked);
    if (c.asked) {
        gate.answer(c.accept);
    }
    EXPECT_EQ(test::awaitTask(std::move(pending)), c.result);
    EXPECT_FALSE(gate.asking());
    EXPECT_EQ(store->values.value(QString::fromLatin1(AiConsentNotifier::kKey)), QString::fromLatin1(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AiConsentGateAnswers,
    ::testing::Values(GateCase{"grantedBefore", "granted", false, false, false, true, "granted"},
                      GateCase{"deniedBefore", "denied", false, true, false, false, "denied"},
                      GateCase{"neverAskedAccept", "", false, true, true, true, "granted"},
                      GateCase{"neverAskedDecline", "", false, false, true, false, "denied"},
                      GateCase{"unreadableCountsAsNeverAsked", "maybe", false, true, true, true, "granted"},
                      GateCase{"switchOnAfterRefusal", "denied", true, true, true, true, "granted"},
                      GateCase{"switchOnDeclinedAgain", "denied", true, false, true, false, "denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AiConsentGateTest, AskersWhileTheQuestionIsOpenShareItAndItsStoredAnswer) {
    auto store = std::make_shared<test::MemoryPreferencesStore>();
    AiConsentNotifier consent(store);
    AiConsentGate gate(&consent);
    QSignalSpy requested(&gate, &AiConsentGate::consentRequested);
    QCoro::Task<bool> first = gate.ensure();
    QCoro::Task<bool> second = gate.ensure();
    QCoro::Task<bool> third = gate.ask();
    EXPECT_EQ(requested.count(), 1);
    gate.answer(true);
    // A second answer to the same question changes nothing.
    gate.answer(false);
    EXPECT_TRUE(test::awaitTask(std::move(first)));
    EXPECT_TRUE(test::awaitTask(std::move(second)));
    EXPECT_TRUE(test::awaitTask(std::move(third)));
    EXPECT_EQ(consent.status(), AiConsentStatus::granted);
    EXPECT_EQ(requested.count(), 1);
}

// The run ends with the question open (the window is gone, or the gate itself): its askers are
// cancelled, nothing is stored, and no question is asked any more.
struct GateEndCase {
    const char* name;
    bool destroy;
};

class AiConsentGateEnd : public ::testing::TestWithParam<GateEndCase> {};

TEST_P(AiConsentGateEnd, AnOpenQuestionEndsWithTheRunAndStoresNothing) {
    auto store = std::make_shared<test::MemoryPreferencesStore>();
    AiConsentNotifier consent(store);
    auto gate = std::make_unique<AiConsentGate>(&consent);
    QCoro::Task<bool> first = gate->ensure();
    QCoro::Task<bool> second = gate->ensure();
    if (GetParam().destroy) {
        gate.reset();
    } else {
        gate->stop();
    }
    EXPECT_THROW(test::awaitTask(std::move(first)), OperationCancelled);
    EXPECT_THROW(test::awaitTask(std::move(second)), OperationCancelled);
    if (gate) {
        QSignalSpy requested(gate.get(), &AiConsentGate::consentRequested);
        EXPECT_THROW(test::awaitTask(gate->ensure()), OperationCancelled);
        EXPECT_EQ(requested.count(), 0);
    }
    EXPECT_EQ(consent.status(), AiConsentStatus::notAsked);
    EXPECT_FALSE(store->values.contains(QString::fromLatin1(AiConsentNotifier::kKey)));
}

INSTANTIATE_TEST_SUITE_P(Ends, AiConsentGateEnd,
                         ::testing::Values(GateEndCase{"stopped", false}, GateEndCase{"destroyed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AiConsentGateTest, AnAnswerWithoutAQuestionIsIgnored) {
    auto store = std::make_shared<test::MemoryPreferencesStore>();
    AiConsentNotifier consent(store);
    AiConsentGate gate(&consent);
    gate.answer(true);
    EXPECT_EQ(consent.status(), AiConsentStatus::notAsked);
    EXPECT_FALSE(gate.asking());
}

} // namespace
} // namespace qn
