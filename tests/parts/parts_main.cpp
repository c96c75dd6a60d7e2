/*
 * Runs the part tests with a shared GL context environment.
 */
#include <gtest/gtest.h>

#include "gl_test_support.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlContextEnvironment);
    return RUN_ALL_TESTS();
}
