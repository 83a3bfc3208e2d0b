// myFirstClass: what it holds, what its setter returns, and its farewells.
#include "class_demo/myFirstClass.hpp"

#include "common/capture_stdout.hpp"
#include "farewell.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

using common::CaptureStdout;

TEST(MyFirstClass, HoldsZeroUntilSetThenHoldsAndReturnsAnyInt) {
    // Declared before the objects, so destroyed after them: the farewells they print at the end of
    // the test still land in the capture, not in the test's own output.
    CaptureStdout capture;
    myFirstClass object;
    myFirstClass other;
    EXPECT_EQ(object.getNumber(), 0) << "never set";
    other.setNumber(99);
    for (const int value : {42, -7, 0, INT_MAX, INT_MIN, 12}) {
        EXPECT_EQ(object.setNumber(value), value);
        EXPECT_EQ(object.getNumber(), value);
        EXPECT_EQ(other.getNumber(), 99) << "each object holds its own number";
    }
    EXPECT_EQ(capture.text(), "") << "setting and reading write nothing";
}

TEST(MyFirstClass, SaysFarewellOncePerObjectDestroyed) {
    for (const int count : {1, 2, 5}) {
        CaptureStdout capture;
        {
            // An array, so that one delete[] runs the destructor count times. The inner block ends
            // that lifetime before the capture is read again below.
            std::unique_ptr<myFirstClass[]> objects(new myFirstClass[static_cast<std::size_t>(count)]);
            objects[0].setNumber(3);
            EXPECT_EQ(capture.text(), "") << "nothing before destruction";
        }
        // Built by repetition and compared whole: for count 2 it is two lines of 21 bytes, 42 in
        // all, so an extra or missing farewell fails.
        std::string expected;
        for (int i = 0; i < count; ++i) {
            expected += farewellLine;
        }
        EXPECT_EQ(capture.text(), expected) << count << " objects";
    }
}

}  // namespace
