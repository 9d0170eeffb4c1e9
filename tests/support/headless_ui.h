// The user-interface layer as the dialog tests drive it: headless, panels
// loaded by name from the program directory, and a popup that nobody
// scripted an answer for failing the test instead of waiting for a user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"

namespace testing_support {

inline void StartHeadlessUi()
{
    InitUserInterface(0, nullptr);
    uitest::StartScript();
    uitest::OnUnansweredPopup([](const std::string& what) { ADD_FAILURE() << what; });
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
}

} // namespace testing_support
