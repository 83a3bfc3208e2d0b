// myFirstClass: holds one int, set through setNumber and read through
// getNumber, and says goodbye when it is destroyed.
#pragma once

#include <iostream>

class myFirstClass {
public:
    myFirstClass() = default;
    myFirstClass(const myFirstClass&) = delete;
    myFirstClass& operator=(const myFirstClass&) = delete;

    ~myFirstClass() { std::cout << "ほな, ばいなら" << std::endl; }

    // Stores value and returns what is now held.
    int setNumber(int value) {
        number = value;
        return number;
    }

    int getNumber() const { return number; }

private:
    int number = 0;
};
