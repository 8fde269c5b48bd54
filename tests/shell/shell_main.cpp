// The shell tests run with kvo's application object on the offscreen platform, so no display is
// needed. Listing the tests needs no application at all.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/kvo_application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kvo::KvoApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
