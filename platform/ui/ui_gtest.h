// GoogleTest fixture for tests of user-interface code: scripted popups, and a
// popup without a scripted answer or an answer left unused fails the test.
// Header only: include it from test programs.
#pragma once

#include "platform/ui/ui_test_harness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uitest {
// A picture of the screen reads as its size in a failure message.
inline void PrintTo(const ShownPixels& shown, std::ostream* out)
{
    *out << shown.width << "x" << shown.height << " pixels";
}
} // namespace uitest

class UiHarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitUserInterface(0, nullptr);
        uitest::StartScript();
        uitest::OnUnansweredPopup([](const std::string& what) { ADD_FAILURE() << what; });
    }

    void TearDown() override
    {
        ProcessSystemEvents();
        EXPECT_EQ(uitest::PendingAnswers(), 0) << "scripted popup answers were not used";
        uitest::StopScript();
    }
};
