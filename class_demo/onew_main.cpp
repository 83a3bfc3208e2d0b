// class_demo: three myFirstClass objects, their sum, and a farewell from each.
#include "common/standard_output.hpp"
#include "myFirstClass.hpp"

#include <iostream>

int main() {
    common::CheckedStandardOutput console("class_demo");
    {
        myFirstClass first;
        myFirstClass second;
        myFirstClass third;

        first.setNumber(42);
        second.setNumber(third.setNumber(12));

        std::cout << "number = " << (first.getNumber() + second.getNumber()) + third.getNumber() << std::endl;
    }  // the three farewells are written here
    return console.finish();
}
