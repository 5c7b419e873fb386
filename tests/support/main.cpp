/*
 * Runs a program's tests with their application data in a scratch folder.
 */
#include <gmock/gmock.h>

#include "support/scratch.h"

int main(int argc, char** argv) {
    const ScratchAppData appData;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
