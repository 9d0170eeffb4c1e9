// GoogleTest fixture for tests of user-interface code: scripted popups, and a
// popup without a scripted answer or an answer left unused fails the test.
// Header only: include it from test programs.
#pragma once

#include "platform/ui/ui_test_harness.h"

#include <gtest/gtest.h>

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
