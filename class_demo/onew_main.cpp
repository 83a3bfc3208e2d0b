// class_demo: three myFirstClass objects, their sum, and a farewell from each.
#include "myFirstClass.hpp"

#include <iostream>

int main() {
    myFirstClass first;
    myFirstClass second;
    myFirstClass third;

    first.setNumber(42);
    second.setNumber(third.setNumber(12));

    std::cout << "number = " << (first.getNumber() + second.getNumber()) + third.getNumber() << std::endl;
    return 0;
}
